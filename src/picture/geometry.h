// Frame buffer geometry, shared by the frames of the decoded-picture buffer and the
// SAO work frame, and the sizes of the per-picture maps. Everything is sized once,
// for the largest picture (Wmax x Hmax, the creation maxima rounded up to 32).
#pragma once
#include <cstddef>

#include "common/mm.h"
#include "common/types.h"

// Padding around every plane: motion compensation reads this far outside the
// picture without clipping.
constexpr u32 FRAME_PAD_X = 64;
constexpr u32 FRAME_PAD_Y = 80;
constexpr u32 FRAME_PAD_X_C = FRAME_PAD_X / 2;
constexpr u32 FRAME_PAD_Y_C = FRAME_PAD_Y / 2;

struct svac3_frame_geometry {
    u64 luma_area;   // S = (Wmax + 128) x (Hmax + 160)
    u64 block_size;  // Y, Cb and Cr of one frame: 3 S / 2, aligned
    u32 max_line;    // Wmax + 128: the longest luma line any picture can have
};

struct svac3_map_sizes {
    u64 n4;    // 4x4 luma units of the largest picture
    u64 rows;  // CTU rows
    u64 ctus;
};

constexpr u64 align_up_u64(u64 v, u64 a) { return (v + a - 1) / a * a; }

constexpr svac3_frame_geometry frame_geometry(u32 max_width, u32 max_height, u32 align)
{
    const u64 area = ((u64)max_width + 2 * FRAME_PAD_X) * ((u64)max_height + 2 * FRAME_PAD_Y);
    return {area, align_up_u64(3 * area / 2, align), max_width + 2 * FRAME_PAD_X};
}

constexpr svac3_map_sizes map_sizes(u32 max_width, u32 max_height)
{
    const u64 area = (u64)max_width * max_height;
    return {area / 16, max_height / 32u, area / 1024};
}

// Bytes of one plane's line buffer: per CTU row, the longest line of the plane and one
// sample before it.
constexpr u64 line_buf_bytes(u32 max_width, u32 max_height, bool chroma)
{
    const u64 line = (u64)max_width + 2 * FRAME_PAD_X;
    return ((chroma ? line / 2 : line) + 1) * map_sizes(max_width, max_height).rows;
}

// Sample (0, 0) of a plane whose lines are stride bytes apart. Signed pointer-sized
// arithmetic: callers step back from it by whole lines.
inline u8 *plane_origin(u8 *plane, u32 stride, u32 pad_y, u32 pad_x)
{
    return plane + (ptrdiff_t)pad_y * (ptrdiff_t)stride + (ptrdiff_t)pad_x;
}

// A block of the block manager sized in 64 bits. A size beyond the manager's count
// fails like a refused allocation (the success flag is cleared).
void *svac3_alloc_block(SVAC3D_MM *mm, u32 align, u64 size);

// Chroma prediction into samples, SSE4.1 forms of slots 56-59.
#include "simd/inter_mc_sse4.h"
#include "simd/inter_sse4.h"

// Every kernel returns at once on an empty block, the copy too, whatever its width.
void EighthPelUnWP00Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32, i32)
{
    if (w <= 0 || h <= 0) return;
    mc::with_width(w, [&](auto width) { mc::copy_rows(dst, dst_stride, src, src_stride, width, h); });
}

void EighthPelUnWPx0Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32)
{
    if (w <= 0 || h <= 0) return;
    const ptrdiff_t ss = src_stride;
    const mc::SampleSink<true> out{dst, dst_stride};
    const mc::ChromaTaps &t = mc::CHROMA_TAPS[fx - 1];
    mc::with_width(w, [&](auto width) {
        for (i32 y = 0; y < h; y++) mc::chroma_h_row(src + y * ss, width, t, out, y);
    });
}

// Any height: an odd last row is made alone, not with one below the block.
void EighthPelUnWP0ySse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32, i32 fy)
{
    if (w <= 0 || h <= 0) return;
    const mc::SampleSink<true> out{dst, dst_stride};
    const mc::ChromaTaps &t = mc::CHROMA_TAPS[fy - 1];
    mc::with_width(w, [&](auto width) { mc::chroma_v_block(src, src_stride, width, h, t, out); });
}

// ((S >> 6) + 32) >> 6 of the vertical sums S is (S + 2048) >> 12.
void EighthPelUnWPxySse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy)
{
    if (w <= 0 || h <= 0) return;
    const mc::SampleSink<false> out{dst, dst_stride};
    const mc::ChromaTaps &tx = mc::CHROMA_TAPS[fx - 1], &ty = mc::CHROMA_TAPS[fy - 1];
    mc::with_width(w, [&](auto width) { mc::chroma_hv_block<12, 2048>(src, src_stride, width, h, tx, ty, out); });
}

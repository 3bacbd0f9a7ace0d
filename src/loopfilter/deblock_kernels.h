// Deblocking of one short piece of a block edge, in place (portable forms).
// q0 addresses the first sample past the edge on the first line; luma filters
// 4 lines, chroma 2. Vertical edges: lines are rows, p samples lie to the left.
// Horizontal edges: lines are columns, p samples lie above.
#pragma once
#include "common/kernel_table.h"
#include "common/types.h"

void deblock_filter_luma_ver(u8 *q0, i32 stride, i32 beta, i32 alpha);
void deblock_filter_luma_hor(u8 *q0, i32 stride, i32 beta, i32 alpha);
void deblock_filter_chroma_ver(u8 *q0, i32 stride, i32 beta, i32 alpha);
void deblock_filter_chroma_hor(u8 *q0, i32 stride, i32 beta, i32 alpha);

// Slots 100-103: the portable kernels, then the SSE4.1 twins of the two luma
// slots (src/simd).
void svac3d_fill_portable_deblock(SVAC3D_FXN_TABLE *t);
void SVAC3D_InitDbFxn(SVAC3D_FXN_TABLE *t, u32 cpu_flags);

// Sample adaptive offset of one block of one component (portable forms).
#pragma once
#include "common/kernel_table.h"
#include "common/types.h"
#include "loopfilter/sao_param.h"

// Band offset, in place.
i32 sao_band_filter_curr_blk(u8 *blk, i32 stride, svac3_sao_param *param, i32 w, i32 h, i32 comp);
// Edge offset: reads only src (the pre-SAO copy, readable one sample around the
// block on every side whose border flag is clear) and writes only dst.
// border: left, top, right, bottom picture-border flags.
i32 sao_edge_filter_curr_blk(u8 *dst, const u8 *src, i32 stride, svac3_sao_param *param, const u32 *border,
                             i32 w, i32 h, i32 comp);

// Slots 0-1: the portable kernels, then their SSE4.1 twins (src/simd).
void svac3d_fill_portable_sao(SVAC3D_FXN_TABLE *t);
void SVAC3D_InitSaoFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);

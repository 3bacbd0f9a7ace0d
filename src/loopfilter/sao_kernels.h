// Sample adaptive offset of one block of one component (portable forms).
#pragma once
#include "common/types.h"
#include "loopfilter/sao_param.h"

// Band offset, in place.
i32 sao_band_filter_curr_blk(u8 *blk, i32 stride, svac3_sao_param *param, i32 w, i32 h, i32 comp);
// Edge offset: reads only src (the pre-SAO copy, readable one sample around the
// block on every side whose border flag is clear) and writes only dst.
// border: left, top, right, bottom picture-border flags.
i32 sao_edge_filter_curr_blk(u8 *dst, const u8 *src, i32 stride, svac3_sao_param *param, const u32 *border,
                             i32 w, i32 h, i32 comp);

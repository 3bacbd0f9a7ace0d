// What the CTU drivers call of inter prediction and the loop filters.
#pragma once
#include "common/types.h"

struct svac3_ctu;

// Predicts inter or skip CU cu_idx into the picture and adds its residual; always 0.
u32 inter_pred(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 cu_idx, u32 coef_off, u32 tu_first);
// Strengths of the left and top edges of the CU at luma (x0, y0), into bs_ver and bs_hor.
void get_boundary_strength_skip(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x0, u32 y0, u32 size, u8 *bs_ver,
                                u8 *bs_hor);
// Deblocks the CTU at (x, y) in place, by the strengths of the two arrays.
u32 deblock_filter(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x, u32 y, u8 *bs_ver, u8 *bs_hor);
// Applies SAO to the CTU whose top-left luma sample is (x, y); ctu is the CTU just
// deblocked, read for its size only. Always 0.
u32 sao_filter(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x, u32 y);

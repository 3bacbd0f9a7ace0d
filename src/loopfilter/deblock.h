// Deblocking of a CTU: the boundary strengths of its CU edges and the edge filters
// applied over them.
#pragma once
#include "common/types.h"

struct svac3d_dec_obj;
struct svac3_ctu;

// Strengths of the left and top edges of the CU at luma (x0, y0), into bs_ver and bs_hor.
void get_boundary_strength_skip(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x0, u32 y0, u32 size, u8 *bs_ver,
                                u8 *bs_hor);
// Deblocks the CTU at (x, y) in place, by the strengths of the two arrays.
u32 deblock_filter(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x, u32 y, u8 *bs_ver, u8 *bs_hor);

// Deblocking of a CTU: the boundary strengths of its CU edges and the edge filters
// applied over them.
#pragma once
#include "common/types.h"
#include "loopfilter/boundary_strength.h"

struct svac3d_dec_obj;
struct svac3_ctu;
struct svac3_pic_header;
struct svac3_rec_frame_status;
struct SVAC3D_FXN_TABLE;

// Strengths of the left and top edges of the CU at luma (x0, y0), into bs_ver and bs_hor.
void get_boundary_strength_skip(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x0, u32 y0, u32 size, u8 *bs_ver,
                                u8 *bs_hor);
// Deblocks the CTU at (x, y) in place, by the strengths of the two arrays. Always 0.
u32 deblock_filter(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x, u32 y, u8 *bs_ver, u8 *bs_hor);

// Thresholds of one edge segment, as the edge kernels take them.
struct DbThresholds {
    i32 beta;
    i32 alpha;
};
// From the luma QPs on the two sides of a segment and the picture's offsets. Any
// offset gives the index its sum would give after clipping to 0..63.
DbThresholds luma_thresholds(i32 qp_p, i32 qp_q, i32 alpha_offset, i32 beta_offset);
// The same for a chroma plane whose picture QP offset is qp_offset: each side's luma
// QP is mapped to a chroma QP first.
DbThresholds chroma_thresholds(i32 qp_p, i32 qp_q, i32 qp_offset, i32 alpha_offset, i32 beta_offset);

// Deblocks the CTU at luma (x, y) of the open picture of rs, vertical edges before
// horizontal ones. Unless the CTU ends the row, the horizontal edges over its last 4
// luma columns (8 for chroma) wait for the next CTU, which filters them from the row's
// db_saved_bs entries after its own vertical edges.
void deblock_ctu(const SVAC3D_FXN_TABLE &kt, svac3_rec_frame_status &rs, const svac3_pic_header &ph,
                 const svac3_ctu &ctu, u32 x, u32 y, const u8 *bs_ver, const u8 *bs_hor);

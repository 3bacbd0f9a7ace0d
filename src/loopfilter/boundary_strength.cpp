/*
 * Decides for the top and left edges of a coding unit whether each 4-sample segment gets strength
 * 1 or 0. A segment gets 1 if either side is intra or has coefficients; otherwise the motion
 * records of both sides are compared. Results go into two per-CTU arrays, one for vertical and one
 * for horizontal edges, and edges that are not judged leave their entries untouched.
 */
#include "loopfilter/boundary_strength.h"

#include <cstdlib>

#include "dec_obj.h"
#include "inter/mv_store.h"
#include "loopfilter/deblock.h"
#include "parse/ctu.h"
#include "picture/frame_status.h"

namespace {

bool far_apart(const i16 *a, const i16 *b)
{
    // A difference of exactly 3 still counts as close; one component reaching 4 is enough to be
    // far.
    return std::abs((i32)a[0] - (i32)b[0]) > 3 || std::abs((i32)a[1] - (i32)b[1]) > 3;
}

// An intra unit, or coefficients in its luma unit or its 8x8 chroma area.
bool coded_side(const svac3_rec_frame_status &rs, u32 x, u32 y)
{
    // The 4x4 maps have w4 entries per row and the chroma map half as many. With w4 = 480,
    // position (24, 8) is unit 966 and chroma entry 243.
    const u64 w4 = rs.frame_width_in_4x4;
    const u64 unit = (y >> 2) * w4 + (x >> 2);
    return rs.ipm_map[unit] != -1 || rs.luma_cbf_map[unit] != 0 ||
           rs.chroma_cbf_map[(y >> 3) * (w4 / 2) + (x >> 3)] != 0;
}

} // namespace

u8 cal_boundary_strength(const MvInfo *cur, const MvInfo *nb)
{
    const u32 n_cur = cur->iListUsed[0] + cur->iListUsed[1];
    const u32 n_nb = nb->iListUsed[0] + nb->iListUsed[1];
    if (n_cur != n_nb) return 1;
    if (n_cur == 2) {
        // Pairwise first: two records whose lists both name one frame never compare crosswise.
        if (cur->iRefFrmIdx[0] == nb->iRefFrmIdx[0] && cur->iRefFrmIdx[1] == nb->iRefFrmIdx[1])
            return far_apart(cur->iMv[0], nb->iMv[0]) || far_apart(cur->iMv[1], nb->iMv[1]);
        // The same two frames may sit in opposite lists, so each vector is compared with the one
        // that refers to the same frame.
        if (cur->iRefFrmIdx[0] == nb->iRefFrmIdx[1] && cur->iRefFrmIdx[1] == nb->iRefFrmIdx[0])
            return far_apart(cur->iMv[0], nb->iMv[1]) || far_apart(cur->iMv[1], nb->iMv[0]);
        return 1;
    }
    // With one list in use on each side, the lists themselves may differ; what has to match is the
    // frame referred to.
    const int lc = cur->iListUsed[0] ? 0 : 1;
    const int ln = nb->iListUsed[0] ? 0 : 1;
    if (cur->iRefFrmIdx[lc] != nb->iRefFrmIdx[ln]) return 1;
    return far_apart(cur->iMv[lc], nb->iMv[ln]);
}

void cu_boundary_strength(const svac3_rec_frame_status &rs, const svac3_ctu &ctu, u32 cross_patch_filter_flag,
                          u32 x0, u32 y0, u32 size, u8 *bs_ver, u8 *bs_hor)
{
    const u32 n = ctu.CtbSizeY;
    const u32 s = ctu.CtbLog2SizeY - 2;
    const bool closed = cross_patch_filter_flag == 0;
    // Edges are judged only on the 8-sample grid and not on the picture border. With cross-patch
    // filtering off, an edge that is also a patch border is skipped.
    const bool top = y0 != 0 && y0 % 8 == 0 && !(closed && ctu.upPatchEdge && y0 % n == 0);
    const bool left = x0 != 0 && x0 % 8 == 0 && !(closed && ctu.leftPatchEdge && x0 % n == 0);
    if (!top && !left) return;

    // The CU's own side is judged once, at its top-left unit, for every segment.
    const bool cur_coded = coded_side(rs, x0, y0);
    const u32 row = (u32)ctu.ry;
    // Positions in 4x4 units inside the CTU. At (72, 80) in a 64-sample CTU with origin (64, 64)
    // they are 2 and 4, giving entry 66 in bs_hor and 36 in bs_ver.
    const u32 x4 = (x0 - ctu.xCtb) >> 2;
    const u32 y4 = (y0 - ctu.yCtb) >> 2;
    const auto strength = [&](u32 xc, u32 yc, u32 xn, u32 yn, u32 nb_row) -> u8 {
        if (cur_coded || coded_side(rs, xn, yn)) return 1;
        return cal_boundary_strength(&mv_info_at(rs, n, row, xc, yc), &mv_info_at(rs, n, nb_row, xn, yn));
    };
    if (top) {
        // Above the CTU's top row the records belong to the CTU row above.
        const u32 nb_row = y0 == ctu.yCtb ? row - 1 : row;
        u8 *out = bs_hor + (y4 << s) + x4;
        for (u32 j = 0; 4 * j < size; j++) out[j] = strength(x0 + 4 * j, y0, x0 + 4 * j, y0 - 1, nb_row);
    }
    if (left) {
        // Vertical edges are stored column by column, so the segments of one edge are adjacent
        // here as well.
        u8 *out = bs_ver + (x4 << s) + y4;
        // The left neighbour lies in the same CTU row even when it belongs to the previous CTU, so
        // row needs no adjustment.
        for (u32 j = 0; 4 * j < size; j++) out[j] = strength(x0, y0 + 4 * j, x0 - 1, y0 + 4 * j, row);
    }
}

void get_boundary_strength_skip(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x0, u32 y0, u32 size, u8 *bs_ver,
                                u8 *bs_hor)
{
    cu_boundary_strength(ctx->rec_frame_status, *ctu, ctx->sqh.cross_patch_filter_flag, x0, y0, size, bs_ver, bs_hor);
}

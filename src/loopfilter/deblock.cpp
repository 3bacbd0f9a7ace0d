#include "loopfilter/deblock.h"

#include <algorithm>

#include "dec_obj.h"
#include "common/kernel_table.h"
#include "parse/ctu.h"
#include "parse/ctu_parse.h"
#include "picture/frame_status.h"

namespace {

constexpr u8 alpha_table[64] = {0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  1,  1,
                                1,  1,  1,  1,  1,  2,  2,  2,  2,  2,  2,  3,  3,  3,  3,  4,
                                4,  4,  5,  5,  6,  6,  7,  7,  8,  9,  10, 10, 11, 12, 13, 15,
                                16, 17, 19, 21, 23, 25, 27, 29, 32, 35, 38, 41, 45, 49, 54, 59};
constexpr u8 beta_table[64] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  1,
                               1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  2,  2,  3,  3,  3,  3,
                               4,  4,  5,  5,  5,  6,  6,  7,  8,  8,  9,  10, 11, 12, 13, 14,
                               15, 16, 17, 18, 19, 20, 21, 22, 23, 23, 24, 24, 25, 25, 26, 27};

// The offsets are raw se(v) values (0x7FFFFFFF after an exhausted code): the sum is
// formed in 64 bits so that it cannot overflow before the clip.
i32 table_index(i32 v, i32 offset)
{
    return (i32)std::clamp<i64>((i64)v + offset, 0, 63);
}

DbThresholds thresholds(i32 q, i32 alpha_offset, i32 beta_offset)
{
    return {beta_table[table_index(q, beta_offset)], alpha_table[table_index(q, alpha_offset)]};
}

i32 chroma_qp(i32 qp, i32 offset) { return (u8)chroma_qp_map[table_index(qp, offset)]; }

constexpr u32 MAX_WINDOW_SIDE = 64 / 4 + 2;

// Luma QPs of the CTU's 4x4 units and of the two unit columns left of it and rows above
// it: every edge reads its two sides from here instead of the picture-wide map.
struct QpWindow {
    i8 qp[MAX_WINDOW_SIDE * MAX_WINDOW_SIDE] = {};
    i32 x0;  // luma position of unit (0, 0): signed, it lies outside the picture at x = 0 or y = 0
    i32 y0;
    i32 row_len;

    i8 &at(u32 x, u32 y) { return qp[(((i32)y - y0) >> 2) * row_len + (((i32)x - x0) >> 2)]; }
};

} // namespace

DbThresholds luma_thresholds(i32 qp_p, i32 qp_q, i32 alpha_offset, i32 beta_offset)
{
    return thresholds((qp_p + qp_q + 1) >> 1, alpha_offset, beta_offset);
}

DbThresholds chroma_thresholds(i32 qp_p, i32 qp_q, i32 qp_offset, i32 alpha_offset, i32 beta_offset)
{
    return thresholds((chroma_qp(qp_p, qp_offset) + chroma_qp(qp_q, qp_offset) + 1) >> 1, alpha_offset,
                      beta_offset);
}

void deblock_ctu(const SVAC3D_FXN_TABLE &kt, svac3_rec_frame_status &rs, const svac3_pic_header &ph,
                 const svac3_ctu &ctu, u32 x, u32 y, const u8 *bs_ver, const u8 *bs_hor)
{
    const u32 n = ctu.CtbSizeY;
    const u32 s = ctu.CtbLog2SizeY - 2;
    const u32 w = rs.frame_width;
    const u32 x_end = std::min(x + n, w);
    const u32 y_end = std::min(y + n, rs.frame_height);
    const i32 ao = ph.lf_alpha_offset;
    const i32 bo = ph.lf_beta_offset;
    const i32 c_off[3] = {0, ph.pic_cb_qp_offset, ph.pic_cr_qp_offset};

    QpWindow win;
    win.x0 = (i32)x - 8;
    win.y0 = (i32)y - 8;
    win.row_len = (i32)(n / 4) + 2;
    for (u32 uy = y ? y - 8 : 0; uy < y_end; uy += 4) {
        const i8 *src = rs.qp_map + (u64)(uy >> 2) * rs.frame_width_in_4x4;
        for (u32 ux = x ? x - 8 : 0; ux < x_end; ux += 4) win.at(ux, uy) = src[ux >> 2];
    }

    u8 *const *org = rs.cur_frm->plane_org;
    const i32 ls = (i32)rs.frame_stride;
    const i32 cs = (i32)rs.frame_stride_c;
    const auto luma = [&](u32 a, u32 b) { return org[0] + (ptrdiff_t)b * ls + a; };
    const auto chroma = [&](int c, u32 a, u32 b) { return org[c] + (ptrdiff_t)(b / 2) * cs + a / 2; };
    // P unit (xp, yp) and Q unit (xq, yq) of a luma segment with q0 at luma (xq, yq).
    const auto luma_edge = [&](DeblockKernel k, u32 xp, u32 yp, u32 xq, u32 yq) {
        const DbThresholds t = luma_thresholds(win.at(xp, yp), win.at(xq, yq), ao, bo);
        k(luma(xq, yq), ls, t.beta, t.alpha);
    };
    // Cb, then Cr, each with its own thresholds, q0 at the chroma sample of luma (xq, yq).
    const auto chroma_edge = [&](DeblockKernel k, u32 xp, u32 yp, u32 xq, u32 yq) {
        for (int c = 1; c <= 2; c++) {
            const DbThresholds t = chroma_thresholds(win.at(xp, yp), win.at(xq, yq), c_off[c], ao, bo);
            k(chroma(c, xq, yq), cs, t.beta, t.alpha);
        }
    };

    // Vertical edges; the picture's left border is none.
    for (u32 r = 0; y + r < y_end; r += 4)
        for (u32 xe = x ? x : 8; xe < x_end; xe += 8)
            if (bs_ver[(((xe - x) >> 2) << s) + (r >> 2)]) luma_edge(kt.DbLumaVerFxn, xe - 4, y + r, xe, y + r);
    // Chroma edges lie on the 16-sample luma grid; each half takes its 4-row luma segment.
    for (u32 r = 0; y + r < y_end; r += 8)
        for (u32 xe = x ? x : 16; xe < x_end; xe += 16)
            for (u32 k = 0; k < 2; k++)
                if (bs_ver[(((xe - x) >> 2) << s) + (r >> 2) + k])
                    chroma_edge(kt.DbChromaVerFxn, xe - 4, y + r + 4 * k, xe, y + r + 4 * k);

    // Horizontal edges over the last columns wait until the vertical edge of the next
    // CTU, which changes their samples, has been filtered.
    const bool row_end = x + n >= w;
    const u32 x_end_l = row_end ? x_end : x + n - 4;
    const u32 x_end_c = row_end ? x_end : x + n - 8;
    u8 *saved = rs.db_saved_bs + (u64)(u32)ctu.ry * DB_SAVED_BS_BYTES;
    for (u32 r = y ? 0 : 8; y + r < y_end; r += 8) {
        const u32 ye = y + r;
        if (x && saved[2 * (r / 4) + 1]) luma_edge(kt.DbLumaHorFxn, x - 4, ye - 4, x - 4, ye);
        for (u32 xs = x; xs < x_end_l; xs += 4)
            if (bs_hor[((r >> 2) << s) + ((xs - x) >> 2)]) luma_edge(kt.DbLumaHorFxn, xs, ye - 4, xs, ye);
    }
    for (u32 r = y ? 0 : 16; y + r < y_end; r += 16) {
        const u32 ye = y + r;
        if (x) {
            for (u32 k = 0; k < 2; k++)
                if (saved[2 * (r / 4) + k]) chroma_edge(kt.DbChromaHorFxn, x - 8 + 4 * k, ye - 4, x - 8 + 4 * k, ye);
        }
        for (u32 xs = x; xs < x_end_c; xs += 8)
            for (u32 k = 0; k < 2; k++)
                if (bs_hor[((r >> 2) << s) + ((xs - x) >> 2) + k])
                    chroma_edge(kt.DbChromaHorFxn, xs + 4 * k, ye - 4, xs + 4 * k, ye);
    }

    // Written by every CTU, the last of a row too; the first CTU of a row never reads it.
    for (u32 i = 0; i < n / 4; i++) {
        saved[2 * i] = bs_hor[(i << s) + n / 4 - 2];
        saved[2 * i + 1] = bs_hor[(i << s) + n / 4 - 1];
    }
}

u32 deblock_filter(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x, u32 y, u8 *bs_ver, u8 *bs_hor)
{
    deblock_ctu(ctx->FxnTable, ctx->rec_frame_status, ctx->pic_header, *ctu, x, y, bs_ver, bs_hor);
    return 0;
}

#include "loopfilter/sao.h"

#include <algorithm>

#include "common/kernel_table.h"
#include "common/log.h"
#include "dec_obj.h"
#include "loopfilter/sao_param.h"
#include "picture/dpb.h"
#include "picture/frame_status.h"

namespace {

constexpr i32 SHIFT = 4;  // the window lies this far up and left of the CTU, in every plane

// A part's candidate samples, relative to the CTU's first sample: its boundary column
// over rows [col_y0, col_y1), its boundary row over columns [row_x0, row_x1), and the
// corner where they cross.
struct PartLines {
    i32 col, col_y0, col_y1;
    i32 row, row_x0, row_x1;
};

struct Restorer {
    u8 *pic;
    const u8 *src;
    ptrdiff_t stride;
    u32 cls;
    // Picture edges the CTU touches, and its extent: a sample there whose class looks
    // across the edge has no neighbour and is left as the edge kernel wrote it.
    bool left, top, right, bottom;
    i32 w, h;

    void put(i32 x, i32 y) const
    {
        const bool across_columns = cls != SAO_EO_90;
        const bool across_rows = cls != SAO_EO_0;
        if (across_columns && ((left && x == 0) || (right && x == w - 1))) return;
        if (across_rows && ((top && y == 0) || (bottom && y == h - 1))) return;
        const ptrdiff_t at = (ptrdiff_t)y * stride + x;
        pic[at] = src[at];
    }

    // v, h_edge: the boundary column, row separates patches; corner_135, corner_45:
    // the corner's diagonal comparison does.
    void part(const PartLines &p, u32 v, u32 h_edge, bool corner_135, bool corner_45) const
    {
        switch (cls) {
        case SAO_EO_0:
            if (v)
                for (i32 y = p.col_y0; y < p.col_y1; y++) put(p.col, y);
            break;
        case SAO_EO_90:
            if (h_edge)
                for (i32 x = p.row_x0; x < p.row_x1; x++) put(x, p.row);
            break;
        case SAO_EO_135:
        case SAO_EO_45:
            if (v)
                for (i32 y = p.col_y0; y < p.col_y1; y++)
                    if (y != p.row) put(p.col, y);
            if (h_edge)
                for (i32 x = p.row_x0; x < p.row_x1; x++)
                    if (x != p.col) put(x, p.row);
            if (cls == SAO_EO_135 ? corner_135 : corner_45) put(p.col, p.row);
            break;
        default:
            break;
        }
    }
};

// The top and left parts never reach the CTU's bottom, right edge; the top-left part
// neither: their edge tests take an extent no sample reaches.
constexpr i32 NO_EXTENT = 1 << 30;

Restorer restorer(u8 *pic, const u8 *src, i32 stride, u32 eo_class, const SaoEdgeInfo *info, i32 w, i32 h)
{
    Restorer r{pic, src, stride, eo_class, false, false, false, false, w, h};
    if (info) {
        r.left = info->iLeftBorder != 0;
        r.top = info->iTopBorder != 0;
        r.right = info->iRightBorder != 0;
        r.bottom = info->iBottomBorder != 0;
    }
    return r;
}

// Width of the current and top parts, height of the current and left parts.
i32 part_width(const SaoEdgeInfo &info, i32 w) { return info.iRightBorder ? w : w - SHIFT; }
i32 part_height(const SaoEdgeInfo &info, i32 h) { return info.iBottomBorder ? h : h - SHIFT; }

} // namespace

void sao_restore_curr_blk(u8 *pic, const u8 *src, i32 stride, u32 eo_class, const SaoEdgeInfo &info, u32 v,
                          u32 h_edge, u32 k, i32 w, i32 h)
{
    const PartLines p{0, 0, part_height(info, h), 0, 0, part_width(info, w)};
    restorer(pic, src, stride, eo_class, &info, w, h).part(p, v, h_edge, k != 0, v || h_edge);
}

void sao_restore_top_blk(u8 *pic, const u8 *src, i32 stride, u32 eo_class, const SaoEdgeInfo &info, u32 v,
                         u32 h_edge, u32 k, i32 w)
{
    const PartLines p{0, -SHIFT, 0, -1, 0, part_width(info, w)};
    restorer(pic, src, stride, eo_class, &info, w, NO_EXTENT).part(p, v, h_edge, v || h_edge, k != 0);
}

void sao_restore_left_blk(u8 *pic, const u8 *src, i32 stride, u32 eo_class, const SaoEdgeInfo &info, u32 v,
                          u32 h_edge, u32 k, i32 h)
{
    const PartLines p{-1, 0, part_height(info, h), 0, -SHIFT, 0};
    restorer(pic, src, stride, eo_class, &info, NO_EXTENT, h).part(p, v, h_edge, v || h_edge, k != 0);
}

void sao_restore_top_left_blk(u8 *pic, const u8 *src, i32 stride, u32 eo_class, u32 v, u32 h_edge, u32 k)
{
    const PartLines p{-1, -SHIFT, 0, -1, -SHIFT, 0};
    restorer(pic, src, stride, eo_class, nullptr, NO_EXTENT, NO_EXTENT).part(p, v, h_edge, (k & 2) != 0, (k & 1) != 0);
}

void sao_restore_window(u8 *pic, const u8 *src, i32 stride, u32 eo_class, const SaoEdgeInfo &info, i32 w, i32 h)
{
    for (u32 i = 0; i < info.iPartNum; i++) {
        const u32 k = info.iPartKind[i];
        const u32 v = info.iVerPatchEdge[k], he = info.iHorPatchEdge[k], c = info.iCornerPatchEdge[k];
        switch (k) {
        case SAO_PART_CURR: sao_restore_curr_blk(pic, src, stride, eo_class, info, v, he, c, w, h); break;
        case SAO_PART_TOP: sao_restore_top_blk(pic, src, stride, eo_class, info, v, he, c, w); break;
        case SAO_PART_LEFT: sao_restore_left_blk(pic, src, stride, eo_class, info, v, he, c, h); break;
        default: sao_restore_top_left_blk(pic, src, stride, eo_class, v, he, c); break;
        }
    }
}

SaoEdgeInfo sao_edge_info(const svac3_rec_frame_status &rs, u32 rx, u32 ry, bool cross_patch)
{
    SaoEdgeInfo e{};
    e.iLeftBorder = rx == 0;
    e.iTopBorder = ry == 0;
    e.iRightBorder = rx + 1 == rs.frame_width_in_lcu;
    e.iBottomBorder = ry + 1 == rs.frame_height_in_lcu;
    const bool left = !e.iLeftBorder, top = !e.iTopBorder;
    e.iPartKind[e.iPartNum++] = SAO_PART_CURR;
    if (left) e.iPartKind[e.iPartNum++] = SAO_PART_LEFT;
    if (top) e.iPartKind[e.iPartNum++] = SAO_PART_TOP;
    if (left && top) e.iPartKind[e.iPartNum++] = SAO_PART_TOP_LEFT;
    if (cross_patch) return e;

    const u64 w = rs.frame_width_in_lcu;
    const u8 *p = rs.patch_map + (u64)ry * w + rx;
    const u8 pc = p[0];
    if (left) e.iVerPatchEdge[SAO_PART_CURR] = e.iVerPatchEdge[SAO_PART_LEFT] = p[-1] != pc;
    if (top) e.iHorPatchEdge[SAO_PART_CURR] = e.iHorPatchEdge[SAO_PART_TOP] = p[-(ptrdiff_t)w] != pc;
    if (left && top) {
        const u8 pl = p[-1], pa = p[-(ptrdiff_t)w], pal = p[-(ptrdiff_t)w - 1];
        e.iVerPatchEdge[SAO_PART_TOP] = e.iVerPatchEdge[SAO_PART_TOP_LEFT] = pa != pal;
        e.iHorPatchEdge[SAO_PART_LEFT] = e.iHorPatchEdge[SAO_PART_TOP_LEFT] = pl != pal;
        e.iCornerPatchEdge[SAO_PART_CURR] = pc != pal;
        e.iCornerPatchEdge[SAO_PART_TOP] = e.iCornerPatchEdge[SAO_PART_LEFT] = pl != pa;
        e.iCornerPatchEdge[SAO_PART_TOP_LEFT] = 2u * (pc != pal) + !(pa == pal && pl == pal);
    }
    return e;
}

void sao_note_patch(svac3_rec_frame_status &rs, const svac3_patch_header &ph)
{
    u8 bits = 0;
    for (int c = 0; c < 3; c++)
        if (ph.patch_sao_enable[c]) bits |= (u8)(1u << c);
    rs.patch_sao_map[(u8)ph.patch_idx] = bits;
}

bool sao_patch_enabled(const svac3_rec_frame_status &rs, u32 rx, u32 ry)
{
    return rs.patch_sao_map[rs.patch_map[(u64)ry * rs.frame_width_in_lcu + rx]] != 0;
}

void sao_ctu(const SVAC3D_FXN_TABLE &kt, svac3_rec_frame_status &rs, u32 ctb_log2, bool cross_patch, u32 rx,
             u32 ry)
{
    svac3_sao_param *param = &rs.sao_param_map[(u64)ry * rs.frame_width_in_lcu + rx];
    // A patch that enables no component parsed every mode as off; its CTUs still copy
    // their areas, which the next patch's first row reads.
    const bool enabled = sao_patch_enabled(rs, rx, ry);
    const SaoEdgeInfo info = sao_edge_info(rs, rx, ry, cross_patch);
    const u32 border[4] = {info.iLeftBorder, info.iTopBorder, info.iRightBorder, info.iBottomBorder};
    const i32 x0 = info.iLeftBorder ? 0 : -SHIFT;
    const i32 y0 = info.iTopBorder ? 0 : -SHIFT;

    for (int c = 0; c < 3; c++) {
        const u32 s = c ? 1 : 0;
        const u32 xc = (rx << ctb_log2) >> s, yc = (ry << ctb_log2) >> s;
        const u32 size = (1u << ctb_log2) >> s;
        const i32 w = (i32)std::min((rs.frame_width >> s) - xc, size);
        const i32 h = (i32)std::min((rs.frame_height >> s) - yc, size);
        const i32 stride = (i32)(c ? rs.frame_stride_c : rs.frame_stride);
        u8 *pic = rs.cur_frm->plane_org[c] + (ptrdiff_t)yc * stride + xc;
        u8 *src = rs.sao_src_org[c] + (ptrdiff_t)yc * stride + xc;

        // The edge kernels of this CTU and of the CTUs right of and below it read this
        // copy; the CTUs above and to the left made theirs before.
        (void)kt.MemCopy2d2dFxn(pic, src, w, h, stride);
        if (!enabled) continue;

        const ptrdiff_t win = (ptrdiff_t)y0 * stride + x0;
        const i32 win_w = w + SHIFT * (i32)info.iRightBorder - SHIFT * (i32)info.iLeftBorder;
        const i32 win_h = h + SHIFT * (i32)info.iBottomBorder - SHIFT * (i32)info.iTopBorder;
        u8 &mode = param->sao_mode[c];
        if (mode == SAO_MODE_EO) {
            (void)kt.SaoEdgeFxn(pic + win, src + win, stride, param, border, win_w, win_h, c);
            mode = SAO_MODE_EO_DONE;
        } else if (mode == SAO_MODE_BO) {
            (void)kt.SaoBandFxn(pic + win, stride, param, win_w, win_h, c);
            mode = SAO_MODE_BO_DONE;
        }
        if (mode == SAO_MODE_EO_DONE) sao_restore_window(pic, src, stride, param->eo_class[c], info, w, h);
    }
}

u32 sao_filter(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x, u32 y)
{
    svac3_rec_frame_status &rs = ctx->rec_frame_status;
    const u32 rx = x >> ctu->CtbLog2SizeY, ry = y >> ctu->CtbLog2SizeY;
    if (ctx->bit_depth_internal != 8 && sao_patch_enabled(rs, rx, ry)) {
        SVAC3D_LOG(ctx, SVAC3D_LOG_ERROR, "[%s %d] assert: %s\n", "GetEdgeInfo", 401, "ctx->bit_depth_internal == 8");
        SVAC3D_LOG(ctx, SVAC3D_LOG_ERROR, "[%s %d] assert: %s\n", "SaoFilterAdapt", 900,
                   "ctx->bit_depth_internal == 8");
    }
    sao_ctu(ctx->FxnTable, rs, ctu->CtbLog2SizeY, ctx->sqh.cross_patch_filter_flag != 0, rx, ry);
    return SVAC3D_OK;
}

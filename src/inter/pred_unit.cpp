#include "inter/pred_unit.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "dec_obj.h"
#include "inter/mv_pred.h"
#include "inter/mv_store.h"
#include "parse/ctu.h"
#include "picture/dpb.h"
#include "picture/frame_status.h"
#include "picture/geometry.h"

namespace {

// Stands for a mid-grey reference frame with margins, of any size: every kernel turns
// flat input into the same flat output, so the block is read at one place whatever
// the vector. The block origin leaves room for the widest filter window of a 32x32
// block on every side. Read-only, so any number of rows may read it at once.
constexpr i32 GREY_STRIDE = 48;
constexpr i32 GREY_ORIGIN = 8;
constexpr std::array<u8, GREY_STRIDE * GREY_STRIDE> kGrey = [] {
    std::array<u8, GREY_STRIDE * GREY_STRIDE> a{};
    a.fill(128);
    return a;
}();

const u8 *grey_block() { return kGrey.data() + GREY_ORIGIN * GREY_STRIDE + GREY_ORIGIN; }

// Reference sample (x, y) of a plane whose buffer starts at buf, laid out with the
// open picture's line length.
const u8 *ref_sample(const u8 *buf, i32 stride, u32 pad_y, u32 pad_x, i64 x, i64 y)
{
    return buf + (ptrdiff_t)(pad_y + y) * stride + (ptrdiff_t)(pad_x + x);
}

void chroma_pred(const SVAC3D_FXN_TABLE &t, const svac3_rec_frame_status &rs, const u8 *ref_cb, const u8 *ref_cr,
                 i32 mvx, i32 mvy, u32 xc, u32 yc, u32 wc, u32 hc)
{
    const i32 s = (i32)rs.frame_stride_c;
    const ptrdiff_t dst_at = (ptrdiff_t)yc * s + xc;
    const i64 sx = (i64)xc + (mvx >> 3), sy = (i64)yc + (mvy >> 3);
    const u8 *src[2] = {ref_cb, ref_cr};
    for (int c = 0; c < 2; c++)
        chroma_mc(t, rs.cur_frm->plane_org[1 + c] + dst_at, s, ref_sample(src[c], s, FRAME_PAD_Y_C, FRAME_PAD_X_C, sx, sy),
                  s, mvx & 7, mvy & 7, (i32)wc, (i32)hc);
}

} // namespace

InterEnv inter_env(const svac3d_dec_obj *ctx)
{
    return {&ctx->FxnTable, dec_log(ctx), ctx->pb_frm, std::min<i32>(ctx->max_dpb, MAX_PB_SIZE),
            ctx->sqh.encoding_precision};
}

const svac3_frm *mc_reference(const InterEnv &env, const svac3_frm *cur, u32 idx)
{
    if (!env.frames || idx >= (u32)std::max<i32>(env.frame_count, 0)) return nullptr;
    const svac3_frm *f = &env.frames[idx];
    if (!f->plane_buf[0] || !f->plane_buf[1] || !f->plane_buf[2]) return nullptr;
    // Compared by buffer: a worker's copy of the frame records names the same planes.
    if (cur && f->plane_buf[0] == cur->plane_buf[0]) return nullptr;
    return f->decoded == 1 ? f : nullptr;
}

i32 mc_clip_mv(i32 mv, u32 size, u32 pos)
{
    const i64 hi = ((i64)size - pos) * 4 + 28, lo = (-39 - (i64)pos) * 4;
    return (i32)std::max<i64>(std::min<i64>(mv, hi), lo);
}

void luma_mc(const SVAC3D_FXN_TABLE &t, u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 fx, i32 fy,
             i32 w, i32 h)
{
    t.QuarterPelUnWpFxn[kt_luma_mc_idx(fx, fy)](dst, dst_stride, src, src_stride, w, h);
}

void chroma_mc(const SVAC3D_FXN_TABLE &t, u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 fx, i32 fy,
               i32 w, i32 h)
{
    t.EighthPelUnWpFxn[kt_chroma_mc_idx(fx, fy)](dst, dst_stride, src, src_stride, w, h, fx, fy);
}

void pred_unit(const InterEnv &env, svac3_rec_frame_status &rs, const svac3_ctu &ctu, const CuInfo &cu, u32 x, u32 y,
               u32 w, u32 h)
{
    svac3_frm *cur = rs.cur_frm;
    if (!cur) return;
    const PuInfo &pu = cu.stPuInfo[0];
    // The record is built whole: fields it does not set stay zero even when the pool
    // still holds records of a picture that ended before its last patch.
    MvInfo rec{};
    if (pu.iMrgFlag == 0) {
        rec.iListUsed[0] = 1;
        rec.iRefIdx[0] = (i8)(u8)pu.iRefIdx[0];
        amvp_predict(rs, ctu, x, y, w, rec);
        for (int c = 0; c < 2; c++)
            rec.iMv[0][c] = (i16)std::clamp<i64>((i64)rec.iMv[0][c] + pu.iMvd[0][c], -32768, 32767);
    } else {
        merge_motion(rs, ctu, env.log, pu.iMrgIdx, x, y, w, h, rec);
    }
    rec.iRefFrmIdx[0] = (u8)list_ref_frm_idx(cur->ref_list[0], rec.iRefIdx[0]);
    rec.iRefFrmIdx[1] = (u8)list_ref_frm_idx(cur->ref_list[1], rec.iRefIdx[1]);
    (void)mv_info_append(rs, ctu.CtbSizeY, (u32)ctu.ry, x, y, w, h, rec);

    // The record keeps the vector as derived; only the compensation is clipped.
    const i32 mvx = mc_clip_mv(rec.iMv[0][0], rs.frame_width, x);
    const i32 mvy = mc_clip_mv(rec.iMv[0][1], rs.frame_height, y);
    const SVAC3D_FXN_TABLE &t = *env.kernels;
    const i32 s = (i32)rs.frame_stride, sc = (i32)rs.frame_stride_c;
    u8 *dst = cur->plane_org[0] + (ptrdiff_t)y * s + x;
    const svac3_frm *ref = mc_reference(env, cur, rec.iRefFrmIdx[0]);
    if (ref) {
        const u8 *src = ref_sample(ref->plane_buf[0], s, FRAME_PAD_Y, FRAME_PAD_X, (i64)x + (mvx >> 2), (i64)y + (mvy >> 2));
        luma_mc(t, dst, s, src, s, mvx & 3, mvy & 3, (i32)w, (i32)h);
        chroma_pred(t, rs, ref->plane_buf[1], ref->plane_buf[2], mvx, mvy, x / 2, y / 2, w / 2, h / 2);
        return;
    }
    // No finished picture to read (the picture itself when the buffer held none): a
    // grey one, the same on one thread and on many, never the rows being written.
    if (std::atomic_ref<u32>(cur->no_ref_logged).exchange(1, std::memory_order_relaxed) == 0)
        SVAC3D_LOG(&env.log, SVAC3D_LOG_ERROR, "%s: picture %d has no decoded reference at list-0 index %d, predicted from grey\n",
                   "PredUnit", cur->poi, (int)rec.iRefIdx[0]);
    luma_mc(t, dst, s, grey_block(), GREY_STRIDE, mvx & 3, mvy & 3, (i32)w, (i32)h);
    const ptrdiff_t dst_c = (ptrdiff_t)(y / 2) * sc + x / 2;
    for (int c = 1; c < 3; c++)
        chroma_mc(t, cur->plane_org[c] + dst_c, sc, grey_block(), GREY_STRIDE, mvx & 7, mvy & 7, (i32)(w / 2),
                  (i32)(h / 2));
}

void PredUnit(svac3d_dec_obj *ctx, svac3_ctu *ctu, const CuInfo *cu, u32 x, u32 y, u32 w, u32 h)
{
    pred_unit(inter_env(ctx), ctx->rec_frame_status, *ctu, *cu, x, y, w, h);
}

void ChromaPredUnWp(svac3d_dec_obj *ctx, const u8 *refCb, const u8 *refCr, const i16 *mv, u32 xc, u32 yc, u32 wc,
                    u32 hc)
{
    chroma_pred(ctx->FxnTable, ctx->rec_frame_status, refCb, refCr, mv[0], mv[1], xc, yc, wc, hc);
}

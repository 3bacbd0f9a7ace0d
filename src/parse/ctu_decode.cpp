/*
 * Takes one parsed CTU through reconstruction and then through the loop filters, checking its CU
 * and TU records before either stage uses them. decode_ctu walks the CUs with running coefficient
 * and TU offsets, then saves the bottom sample rows; filter_ctu collects edge strengths, deblocks,
 * and runs SAO on CTUs that lag behind. The rows must be saved before deblocking, which changes
 * the same picture in place. A failed check or a bad running offset is returned to the caller,
 * while failed sample copies and border fills are only logged.
 */
#include "parse/ctu_decode.h"

#include <atomic>

#include "common/log.h"
#include "common/secmem.h"
#include "dec_obj.h"
#include "inter/inter_pred.h"
#include "intra/intra_rec.h"
#include "loopfilter/deblock.h"
#include "loopfilter/sao.h"
#include "parse/observer.h"
#include "picture/geometry.h"

// A plain u32, so decode_ctu updates it through std::atomic_ref; a direct increment would race
// when several threads decode at once.
u32 g_total_dec_cu_idx = 0;

namespace {

constexpr u32 CHECK_MAX_QP = 63;
constexpr u32 BS_ENTRIES = 256;

u32 check_failed(svac3d_log_sink log, int line, const char *cond)
{
    SVAC3D_LOG(&log, SVAC3D_LOG_ERROR, "[%s %d] Assert Warning: condition %s not match.\n", "check_ctu", line, cond);
    return SVAC3D_ERR_CTU;
}

// A size field wider than any block gives a value that fails every size condition,
// instead of a shift past the width.
u64 side_of(u8 log2) { return log2 < 32 ? (u64)1 << log2 : (u64)1 << 32; }

u32 cu_side(const CuInfo &cu) { return 1u << cu.iLog2CuSize; }

// The bottom sample row of one plane of the CTU into its line buffer (size bytes),
// sample x at x + 1.
u32 copy_line(const svac3_rec_frame_status &rs, u64 size, u32 plane, u32 x, u32 y, u32 n, u32 stride, u32 row)
{
    // Each CTU row owns stride + 1 entries, and the samples are shifted right by one, so entry 0
    // of a slot is not written here. With stride 2000, row 1 and x 64 the copy starts at 2001 + 64
    // + 1 = 2066.
    const u64 at = ((u64)stride + 1) * row + x + 1;
    const u8 *src = rs.cur_frm->plane_org[plane] + (ptrdiff_t)y * (ptrdiff_t)stride + x;
    return (u32)sec_memcpy(rs.line_pix_buf[plane] + at, at < size ? size - at : 0, src, n);
}

void copy_line_pix_for_intra(svac3d_dec_obj *ctx, const svac3_ctu *ctu)
{
    const svac3_rec_frame_status &rs = ctx->rec_frame_status;
    const u64 size_y = line_buf_bytes(ctx->max_width, ctx->max_height, false);
    const u64 size_c = line_buf_bytes(ctx->max_width, ctx->max_height, true);
    const u32 s = ctu->CtbSizeY;
    const u32 sc = ctu->CtbWidthC;
    const u32 row = (u32)ctu->ry;
    u32 r = copy_line(rs, size_y, 0, ctu->xCtb, ctu->yCtb + s - 1, s, rs.frame_stride, row);
    for (u32 c = 1; r == 0 && c < 3; c++)
        r = copy_line(rs, size_c, c, ctu->xCtb / 2, ctu->yCtb / 2 + sc - 1, sc, rs.frame_stride_c, row);
    if (r != 0) SVAC3D_LOG(ctx, SVAC3D_LOG_ERROR, "%s check  err, ret = 0x%x\n", "copy_line_pix_for_intra", r);
}

// Pads one plane's rows with their first and last samples; a failed fill ends the plane.
void extend_rows(svac3d_log_sink log, u8 *org, u32 stride, u32 width, u32 pad, u32 first, u32 n)
{
    for (u32 y = first; y < first + n; y++) {
        u8 *row = org + (ptrdiff_t)y * (ptrdiff_t)stride;
        // Both fills take their value from a picture sample and write only beside the picture, so
        // padding a row twice gives the same result. The plane must have pad bytes on both sides
        // of each row.
        if (sec_memset(row - pad, pad, row[0], pad) != 0) {
            SVAC3D_LOG(&log, SVAC3D_LOG_ERROR, "[%s %d] sec func failed!\n", "pix_extend_border_lcu", 1099);
            return;
        }
        if (sec_memset(row + width, pad, row[width - 1], pad) != 0) {
            SVAC3D_LOG(&log, SVAC3D_LOG_ERROR, "[%s %d] sec func failed!\n", "pix_extend_border_lcu", 1101);
            return;
        }
    }
}

void sao_at(const svac3_observer *obs, svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x, u32 y)
{
    if (obs && obs->sao) obs->sao(obs->user, x, y);
    (void)sao_filter(ctx, ctu, x, y);
}

} // namespace

u32 check_ctu(svac3d_dec_obj *ctx, svac3_ctu *ctu)
{
    const svac3_seq_header &sqh = ctx->sqh;
    const svac3d_log_sink log = dec_log(ctx);
    // The count is bounded first because the loop below indexes cuInfo with it.
    if (!(ctu->iCUIdx > 0)) return check_failed(log, 896, "ctu->iCUIdx > 0");
    if (!(ctu->iCUIdx <= MAX_CU_NUM_IN_LCU)) return check_failed(log, 897, "ctu->iCUIdx <= MAX_CU_NUM_IN_LCU");
    if (!((u32)ctu->rx < sqh.pic_width_in_lcu)) return check_failed(log, 898, "ctu->rx < ctx->sqh.pic_width_in_lcu");
    if (!((u32)ctu->ry < sqh.pic_height_in_lcu))
        return check_failed(log, 899, "ctu->ry < ctx->sqh.pic_height_in_lcu");

    u64 ctu_area = 0;
    u64 cu_area_with_tu = 0;
    u64 tu_records = 0;
    for (u32 i = 0; i < ctu->iCUIdx; i++) {
        const CuInfo *pcu = &ctu->cuInfo[i];
        const u64 cu_size = side_of(pcu->iLog2CuSize);
        const u64 x0 = pcu->x0;
        const u64 y0 = pcu->y0;
        if (!(cu_size >= 0x8 && cu_size <= MAX_CTB_SIZE))
            return check_failed(log, 907, "cu_size >= 0x8 && cu_size <= MAX_CTB_SIZE");
        if (!(x0 >= ctu->xCtb && y0 >= ctu->yCtb))
            return check_failed(log, 908, "pcu->x0 >= ctu->xCtb && pcu->y0 >= ctu->yCtb");
        if (!(x0 + cu_size <= (u64)ctu->xCtb + ctu->CtbSizeY))
            return check_failed(log, 909, "pcu->x0 + cu_size <= ctu->xCtb + ctu->CtbSizeY");
        if (!(y0 + cu_size <= (u64)ctu->yCtb + ctu->CtbSizeY))
            return check_failed(log, 910, "pcu->y0 + cu_size <= ctu->yCtb + ctu->CtbSizeY");
        if (!(x0 / MAX_CTB_SIZE < sqh.pic_width_in_lcu))
            return check_failed(log, 911, "pcu->x0 / MAX_CTB_SIZE < ctx->sqh.pic_width_in_lcu");
        if (!(y0 / MAX_CTB_SIZE < sqh.pic_height_in_lcu))
            return check_failed(log, 912, "pcu->y0 / MAX_CTB_SIZE < ctx->sqh.pic_height_in_lcu");
        if (!(intra_pred_check_mode(pcu) == SVAC3D_OK))
            return check_failed(log, 913, "intra_pred_check_mode(pcu) == SVAC3D_OK");
        // Unsigned bytes: a negative QP fails.
        if (!((u8)pcu->iQPLuma <= CHECK_MAX_QP))
            return check_failed(log, 915, "pcu->iQPLuma >= 0 && pcu->iQPLuma <= MAX_QP");
        if (!((u8)pcu->iQpCb <= CHECK_MAX_QP)) return check_failed(log, 916, "pcu->iQpCb >= 0 && pcu->iQpCb <= MAX_QP");
        if (!((u8)pcu->iQpCr <= CHECK_MAX_QP)) return check_failed(log, 917, "pcu->iQpCr >= 0 && pcu->iQpCr <= MAX_QP");
        if (!(pcu->iTUIdx <= MAX_TU_NUM_IN_LCU)) return check_failed(log, 918, "pcu->iTUIdx <= MAX_TU_NUM_IN_LCU");
        ctu_area += cu_size * cu_size;
        if (pcu->iTUIdx != 0) cu_area_with_tu += cu_size * cu_size;
        tu_records += pcu->iTUIdx;
    }

    // CUs that claim more TU records than the CTU holds cannot be covered by them; the
    // sum is not read past the array.
    u64 tu_area = 0;
    if (tu_records <= MAX_TU_NUM_IN_LCU) {
        for (u32 i = 0; i < tu_records; i++) {
            const u64 side = side_of(ctu->tuInfo[i].iLog2TuSize);
            tu_area += side * side;
        }
    }
    // A 16x16 CU split into four 8x8 TUs adds 256 to both sums; a CU without TU records adds to
    // neither.
    if (!(tu_records <= MAX_TU_NUM_IN_LCU && tu_area == cu_area_with_tu))
        return check_failed(log, 932, "(toatal_tu_area_in_ctu == tmp_cu_area)");
    if (!(ctu_area <= MAX_CTB_SIZE * MAX_CTB_SIZE))
        return check_failed(log, 933, "ctu_area <= MAX_CTB_SIZE * MAX_CTB_SIZE");
    return SVAC3D_OK;
}

u32 decode_ctu(svac3d_dec_obj *ctx, svac3_ctu *ctu)
{
    // Loaded once, so the whole CTU reports to the same record. The parsed callback runs before
    // the check and therefore also sees CTUs that are then refused.
    const svac3_observer *obs = current_observer();
    if (obs && obs->parsed) obs->parsed(obs->user, ctx, ctu);
    if (check_ctu(ctx, ctu) != SVAC3D_OK) return SVAC3D_ERR_CTU;
    u32 coef_off = 0;
    u32 tu_first = 0;
    for (u32 i = 0; i < ctu->iCUIdx; i++) {
        // Tested before each CU but the first, and not after the last: four 16x16 CUs start at 0,
        // 256, 512 and 768, and the final 1024 is fine because no CU follows. Returning here
        // leaves the earlier CUs in the picture and skips the line copy.
        if (i > 0 && (coef_off > 1023 || tu_first > 255)) return (u32)-1;
        const CuInfo &cu = ctu->cuInfo[i];
        const bool inter = cu.iPredMode == MODE_INTER || cu.iPredMode == MODE_SKIP;
        const bool run = !obs || !obs->reconstruct || obs->reconstruct(obs->user, i, coef_off, tu_first, inter);
        if (run && inter)
            (void)inter_pred(ctx, ctu, i, coef_off, tu_first);
        else if (run)
            intra_pred(ctx, ctu, i, coef_off, tu_first);
        // The offsets advance even when the observer skipped this CU, because later CUs find their
        // TU records and coefficients by them. A 16x16 CU moves coef_off by 256 whether or not it
        // has TUs.
        tu_first += cu.iTUIdx;
        coef_off += cu_side(cu) * cu_side(cu);
        std::atomic_ref<u32>(g_total_dec_cu_idx).fetch_add(1, std::memory_order_relaxed);
    }
    copy_line_pix_for_intra(ctx, ctu);
    return SVAC3D_OK;
}

u32 filter_ctu(svac3d_dec_obj *ctx, svac3_ctu *ctu)
{
    // Zeroed because deblock_filter is called even when the picture disables the loop filter; it
    // then gets strength 0 for every entry.
    u8 bs_ver[BS_ENTRIES] = {};
    u8 bs_hor[BS_ENTRIES] = {};
    if (check_ctu(ctx, ctu) != SVAC3D_OK) return SVAC3D_ERR_CTU;
    const svac3_observer *obs = current_observer();

    if (ctx->pps.loop_filter_disable_flag == 0) {
        for (u32 i = 0; i < ctu->iCUIdx; i++) {
            const CuInfo &cu = ctu->cuInfo[i];
            if (obs && obs->strength) obs->strength(obs->user, cu.x0, cu.y0, cu_side(cu));
            get_boundary_strength_skip(ctx, ctu, cu.x0, cu.y0, cu_side(cu), bs_ver, bs_hor);
        }
    }
    const u32 x = ctu->xCtb;
    const u32 y = ctu->yCtb;
    if (obs && obs->deblock) obs->deblock(obs->user, x, y);
    (void)deblock_filter(ctx, ctu, x, y, bs_ver, bs_hor);

    // Written as sums: a picture 16 rows high is lower than one CTU.
    const u32 s = ctu->CtbSizeY;
    const bool last_col = x + s >= ctx->rec_frame_status.frame_width;
    const bool last_row = y + s >= ctx->rec_frame_status.frame_height;
    const bool pool = ctx->thread_mode == SVAC3D_MULTI_THREAD;
    // Deblocking a CTU can still change samples of its left and upper neighbours, so SAO runs on
    // the CTU up and to the left. The last column and row have no later CTU to do this for them
    // and catch up below. In a 96x64 picture with 32x32 CTUs, the CTU at (64, 32) filters (32, 0),
    // (64, 0), (32, 32) and (64, 32). Each CTU gets SAO once if this runs for all of them,
    // neighbours to the left and above first.
    if (x > 0 && y > 0) sao_at(obs, ctx, ctu, x - s, y - s);
    if (last_col && y > 0) {
        sao_at(obs, ctx, ctu, x, y - s);
        // Padding trails SAO by one more CTU row: at y 64 with s 32 it covers rows 0 to 31. The
        // test on ry keeps y - 2 * s from wrapping below 0.
        if (pool && ctu->ry > 1) extern_frame_left_right(ctx, s, y - 2 * s);
    }
    if (last_row) {
        if (x > 0) sao_at(obs, ctx, ctu, x - s, y);
        if (last_col) {
            sao_at(obs, ctx, ctu, x, y);
            if (pool && ctu->ry > 0) extern_frame_left_right(ctx, s, y - s);
        }
    }
    return SVAC3D_OK;
}

void extern_frame_left_right(svac3d_dec_obj *ctx, u32 n, u32 y)
{
    const svac3_rec_frame_status &rs = ctx->rec_frame_status;
    const svac3d_log_sink log = dec_log(ctx);
    svac3_frm *frm = rs.cur_frm;
    // With a width of 0, width - 1 would wrap and the right-hand fill would read far outside the
    // row.
    if (!frm || rs.frame_width == 0) return;
    extend_rows(log, frm->plane_org[0], rs.frame_stride, rs.frame_width, FRAME_PAD_X, y, n);
    for (int c = 1; c < 3; c++)
        extend_rows(log, frm->plane_org[c], rs.frame_stride_c, rs.frame_width / 2, FRAME_PAD_X_C, y / 2, n / 2);
}

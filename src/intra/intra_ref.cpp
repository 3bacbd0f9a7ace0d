#include "intra/intra_ref.h"

#include <algorithm>

#include "common/log.h"
#include "common/secmem.h"
#include "dec_obj.h"
#include "intra/ipred.h"

void intra_get_neighbor_avail(svac3d_dec_obj *ctx, const svac3_ctu *ctu, u32 x, u32 y, u32 size, NbAvail *out)
{
    const svac3_rec_frame_status &fs = ctx->rec_frame_status;
    const u32 *ord = fs.decode_order_map;
    const size_t w4 = fs.frame_width_in_4x4;
    const u32 s = ctu->CtbSizeY, u = ctu->log2Unit;
    const u32 xin = x & (s - 1), yin = y & (s - 1);
    const u32 ux = x >> u, uy = y >> u, us = size >> u;
    const u32 cur = ord[uy * w4 + ux];

    const bool t = ctu->upAvail || yin != 0;
    const bool l = ctu->leftAvail || xin != 0;
    const bool tr0 = xin + size == s ? yin == 0 && ctu->upRightAvail : t;
    // Each chain stops before its map index is formed: l is 0 at x = 0 and tr0 at
    // y = 0, where the unit left of or above the block would lie outside the map.
    out->bl = l && uy + us < (ctu->yBound >> u) && ord[(uy + us) * w4 + ux - 1] < cur;
    out->l = l;
    out->tl = ((x | y) & (s - 1)) == 0 ? ctu->upLeftAvail != 0 : l && t;
    out->t = t;
    out->tr = tr0 && ux + us < (ctu->xBound >> u) && ord[(uy - 1) * w4 + ux + us] < cur;
}

namespace {

constexpr u32 MAX_REF = 2 * 32;  // 2N entries for the largest block
constexpr int REF_LEAD = 3;      // entries -3 .. -1

void log_ref_failure(svac3d_log_sink log, int line)
{
    SVAC3D_LOG(&log, SVAC3D_LOG_ERROR, "[%s %d] sec func failed!\n", "get_ref_pixel", line);
}

// Samples of the continuation past the block's end (ext luma samples from pos),
// cut at the picture edge.
u32 continuation(u32 pos, u32 ext, u32 limit, u32 c)
{
    return (std::min(pos + 2 * ext, limit) - (pos + ext)) >> c;
}

// Fills top[-3 .. 2n - 1] and left[-3 .. 2n - 1]. Returns false after a failed
// bounded copy or fill; the arrays are then used as they stand.
bool get_ref_pixel(const svac3_rec_frame_status &fs, svac3d_log_sink log, const svac3_ctu *ctu, u32 x, u32 y, u32 n,
                   u32 comp, const NbAvail *av, u32 stride, const u8 *dst, u8 *top, u8 *left)
{
    const u32 c = comp ? 1 : 0, ext = n << c, n2 = 2 * n;
    const ptrdiff_t pitch = (ptrdiff_t)stride;
    const u32 top_count = av->tr ? n + continuation(x, ext, fs.frame_width, c) : av->t ? n : 0;
    const u32 left_count = av->bl ? n + continuation(y, ext, fs.frame_height, c) : av->l ? n : 0;

    // On a CTU's top edge the row above is the previous CTU row's line, saved before
    // filtering. Addressed only when read: CTU row 0 has no line above it.
    const u8 *top_src = nullptr;
    if (top_count > 0 || av->tl) {
        if ((y & (ctu->CtbSizeY - 1)) == 0)
            top_src = fs.line_pix_buf[comp] + (pitch + 1) * (ptrdiff_t)(ctu->ry - 1) + 1 + (x >> c);
        else
            top_src = dst - pitch;
    }

    if (top_count > 0) {
        if (sec_memcpy(top, n2, top_src, top_count) != 0) {
            log_ref_failure(log, 684);
            return false;
        }
        if (top_count < n2 && sec_memset(top + top_count, n2 - top_count, top_src[top_count - 1], n2 - top_count)) {
            log_ref_failure(log, 687);
            return false;
        }
    } else if (sec_memset(top, n2, 128, n2) != 0) {
        log_ref_failure(log, 690);
        return false;
    }

    if (left_count > 0) {
        // The count never passes 2n with flags of a real neighbourhood; the bound
        // keeps the array safe from any other.
        const u32 rows = std::min(left_count, n2);
        const u8 *src = dst - 1;
        for (u32 k = 0; k < rows; k++) left[k] = src[(ptrdiff_t)k * pitch];
        std::fill(left + rows, left + n2, left[rows - 1]);
    } else if (sec_memset(left, n2, 128, n2) != 0) {
        log_ref_failure(log, 698);
        return false;
    }

    const u8 corner = av->tl ? top_src[-1] : top_count ? top[0] : left_count ? left[0] : 128;
    top[-1] = left[-1] = corner;
    left[-2] = top[0];
    top[-2] = left[0];
    top[-3] = left[1];
    left[-3] = top[1];
    return true;
}

void predict(const svac3d_dec_obj *ctx, const svac3_ctu *ctu, u32 x, u32 y, u32 log2n, u32 comp, u32 mode,
             const NbAvail *av, u32 stride, u8 *dst)
{
    u8 top_buf[REF_LEAD + MAX_REF] = {}, left_buf[REF_LEAD + MAX_REF] = {};
    u8 *top = top_buf + REF_LEAD, *left = left_buf + REF_LEAD;
    (void)get_ref_pixel(ctx->rec_frame_status, dec_log(ctx), ctu, x, y, 1u << log2n, comp, av, stride, dst, top, left);
    intra_pred_by_mode(&ctx->FxnTable, comp, mode, log2n, top, left, av->l, av->t, stride, dst);
}

} // namespace

void intra_pred_block(svac3d_dec_obj *ctx, const svac3_ctu *ctu, u32 x, u32 y, u32 log2n, u32 comp, u32 mode,
                      const NbAvail *avail, u32 stride, u8 *dst)
{
    predict(ctx, ctu, x, y, log2n, comp, mode, avail, stride, dst);
}

void intra_pred_block4x4(svac3d_dec_obj *ctx, const svac3_ctu *ctu, u32 x, u32 y, u32 comp, u32 mode,
                         const NbAvail *avail, u32 stride, u8 *dst)
{
    predict(ctx, ctu, x, y, 2, comp, mode, avail, stride, dst);
}

/*
 * Owns the per-picture maps that parsing, prediction and filtering share. InitFrame allocates them
 * once for the largest picture, while the two reset functions clear just the part the current
 * picture uses. Because InitFrame zeroes the whole record, the picture's dimensions have to be set
 * after it and before init_rec_frame_status_on_first_patch; with dimensions of 0 nothing would be
 * cleared.
 */
#include "picture/frame_status.h"

#include "common/log.h"
#include "common/secmem.h"
#include "dec_obj.h"
#include "loopfilter/sao_param.h"
#include "picture/geometry.h"

namespace {

u32 fill_failed(svac3d_log_sink log, const char *func, int line)
{
    SVAC3D_LOG(&log, SVAC3D_LOG_ERROR, "[%s %d] sec func failed!\n", func, line);
    return (u32)-1;
}

} // namespace

void InitFrame(svac3d_dec_obj *dec)
{
    svac3_rec_frame_status *rs = &dec->rec_frame_status;
    if (sec_memset(rs, sizeof *rs, 0, sizeof *rs) != 0) {
        (void)fill_failed(dec_log(dec), "InitFrame", 27);
        return;
    }
    const svac3_map_sizes m = map_sizes(dec->max_width, dec->max_height);
    const svac3_frame_geometry g = frame_geometry(dec->max_width, dec->max_height, dec->mem_align);
    auto block = [dec](u64 size) { return svac3_alloc_block(&dec->mm, dec->mem_align, size); };

    // Not tested one by one: the block manager's flag stays cleared after a failure.
    rs->mv_info_pool = (MvInfo *)block(m.n4 * sizeof(MvInfo));
    rs->max_4x4_num = (u32)m.n4;
    rs->ipm_map = (i8 *)block(m.n4);
    rs->luma_cbf_map = (u8 *)block(m.n4);
    // One entry covers four luma units, that is 8x8 luma samples.
    rs->chroma_cbf_map = (u8 *)block(m.n4 / 4);
    rs->qp_map = (i8 *)block(m.n4);
    rs->mv_idx_map = (u32 *)block(m.n4 * sizeof(u32));
    rs->mv_info_num = (u32 *)block(m.rows * sizeof(u32));
    rs->decode_order_map = (u32 *)block(m.n4 * sizeof(u32));
    rs->log2w_map = (u8 *)block(m.n4);
    rs->log2h_map = (u8 *)block(m.n4);
    rs->db_saved_bs = (u8 *)block(DB_SAVED_BS_BYTES * m.rows);
    rs->line_pix_buf[0] = (u8 *)block(line_buf_bytes(dec->max_width, dec->max_height, false));
    rs->line_pix_buf[1] = (u8 *)block(line_buf_bytes(dec->max_width, dec->max_height, true));
    rs->line_pix_buf[2] = (u8 *)block(line_buf_bytes(dec->max_width, dec->max_height, true));
    rs->skip_map = (u8 *)block(m.n4);
    rs->sao_param_map = (svac3_sao_param *)block(m.ctus * sizeof(svac3_sao_param));
    rs->patch_map = (u8 *)block(m.ctus);
    rs->patch_sao_map = (u8 *)block(PATCH_SAO_ENTRIES);
    rs->ctu_state = (u8 *)block(m.ctus);
    rs->sao_src_frame = (u8 *)block(g.block_size);
    // The function returns nothing, so a failed allocation shows in this flag. Leaving here also
    // keeps plane origins from being computed from a null block.
    if (!dec->mm.iMallocOk) return;

    // The three planes lie one after another in a single block, each chroma plane a quarter of the
    // luma area. The origins point past the padding, to sample (0, 0).
    u8 *y = rs->sao_src_frame;
    u8 *cb = y + g.luma_area;
    u8 *cr = cb + g.luma_area / 4;
    rs->sao_src_org[0] = plane_origin(y, g.max_line, FRAME_PAD_Y, FRAME_PAD_X);
    rs->sao_src_org[1] = plane_origin(cb, g.max_line / 2, FRAME_PAD_Y_C, FRAME_PAD_X_C);
    rs->sao_src_org[2] = plane_origin(cr, g.max_line / 2, FRAME_PAD_Y_C, FRAME_PAD_X_C);
}

u32 svac3_reset_mv_info_num(svac3d_dec_obj *dec, const char *caller, int line)
{
    svac3_rec_frame_status *rs = &dec->rec_frame_status;
    const u64 rows = map_sizes(dec->max_width, dec->max_height).rows;
    // One counter per CTU row of the current picture is cleared, within a bound taken from the
    // largest picture. The caller's name and line serve only the log message.
    if (sec_memset(rs->mv_info_num, rows * sizeof(u32), 0, (u64)rs->frame_height_in_lcu * sizeof(u32)) != 0)
        return fill_failed(dec_log(dec), caller, line);
    return 0;
}

u32 init_rec_frame_status_on_first_patch(svac3d_dec_obj *dec)
{
    constexpr char kFunc[] = "init_rec_frame_status_on_first_patch";
    const svac3d_log_sink log = dec_log(dec);
    svac3_rec_frame_status *rs = &dec->rec_frame_status;
    const u64 cap = map_sizes(dec->max_width, dec->max_height).n4;
    // A 1920x1080 picture has 480 x 270 = 129600 units, whatever larger size was allocated.
    const u64 n4 = (u64)rs->frame_width_in_4x4 * rs->frame_height_in_4x4;
    // Only the current picture's entries: the bounds are the allocated sizes.
    if (sec_memset(rs->luma_cbf_map, cap, 0, n4) != 0) return fill_failed(log, kFunc, 161);
    if (sec_memset(rs->chroma_cbf_map, cap / 4, 0, n4 / 4) != 0) return fill_failed(log, kFunc, 164);
    // Every byte becomes -1, which decode_pred_mode does not count as intra; a fill of 0 would
    // count as an intra mode.
    if (sec_memset(rs->ipm_map, cap, 0xFF, n4) != 0) return fill_failed(log, kFunc, 167);
    if (svac3_reset_mv_info_num(dec, kFunc, 172) != 0) return (u32)-1;
    // Orders left from the previous picture could compare below the current node's and make its
    // units look decoded. The size and skip maps are not cleared here; split_count and
    // decode_skip_flag read them only after this order test passes.
    if (sec_memset(rs->decode_order_map, cap * sizeof(u32), 0xFF, n4 * sizeof(u32)) != 0)
        return fill_failed(log, kFunc, 175);
    return 0;
}

#include "picture/picture.h"

#include <algorithm>

#include "common/log.h"
#include "common/secmem.h"
#include "dec_obj.h"
#include "parse/ctu.h"
#include "picture/conceal.h"
#include "picture/extend.h"
#include "picture/frame_status.h"
#include "picture/geometry.h"

namespace {

u32 sec_failed(svac3d_log_sink log, const char *func, int line)
{
    SVAC3D_LOG(&log, SVAC3D_LOG_ERROR, "[%s %d] sec func failed!\n", func, line);
    return (u32)-1;
}

// CTU sizes are powers of two.
u32 align_up_pow2(u32 v, u32 a) { return (v + a - 1) & ~(a - 1); }

// Nothing of the new picture is decoded yet; its patch grid is fixed with its geometry.
void start_coverage(svac3d_dec_obj *dec)
{
    svac3_rec_frame_status *rs = &dec->rec_frame_status;
    const svac3_seq_header *sqh = &dec->sqh;
    const u64 cap = map_sizes(dec->max_width, dec->max_height).ctus;
    (void)sec_memset(rs->ctu_state, cap, CTU_EMPTY, (u64)rs->frame_width_in_lcu * rs->frame_height_in_lcu);
    for (u32 &w : rs->patch_seen) w = 0;
    rs->pic_damaged = 0;
    rs->frame_patch_width = sqh->patch_width;
    rs->frame_patch_height = sqh->patch_height;
    rs->frame_patch_cols = sqh->patch_cols;
    rs->frame_patch_num = sqh->patch_num;
    rs->header_used = 1;
    rs->closed_frm = nullptr;
}

// Zeroes the motion records the picture used, row segment by row segment; a count is
// never taken beyond its row's segment.
u32 clear_used_mv_info(const svac3_rec_frame_status &rs, svac3d_log_sink log)
{
    const u64 segment = (u64)(MAX_CTB_SIZE / 4) * rs.frame_width_in_4x4;
    const u64 pool = rs.max_4x4_num;
    for (u32 y = 0; y < rs.frame_height_in_lcu; y++) {
        const u64 n = std::min<u64>(rs.mv_info_num[y], segment);
        if (n == 0) continue;
        const u64 first = y * segment;
        const u64 room = first < pool ? (pool - first) * sizeof(MvInfo) : 0;
        const int e = sec_memset(rs.mv_info_pool + first, room, 0, n * sizeof(MvInfo));
        if (e != 0) {
            SVAC3D_LOG(&log, SVAC3D_LOG_ERROR, "%s check  err, ret = 0x%x\n", "decode_patch_segment_data", (u32)e);
            return SVAC3D_ERR_PATCH;
        }
    }
    return SVAC3D_OK;
}

// Value of the samples below a picture whose height is not a multiple of the CTU size.
constexpr u8 BELOW_PICTURE_SAMPLE = 128;

// The last CTU row of such a picture is reconstructed in whole CUs reaching the row's
// bottom, and intra prediction there reads its left neighbour's column that far down.
// Where that neighbour's CUs stayed inside the picture, the rows would still hold what
// an earlier picture left in the frame. The border extension at the end overwrites them.
void fill_below_picture(const svac3_rec_frame_status &rs, svac3_frm *frm, u32 ctb_size)
{
    const u32 w = rs.frame_width, h = rs.frame_height;
    const u32 end = align_up_pow2(h, ctb_size);
    for (u32 y = h; y < end; y++) {
        u8 *line = frm->plane_org[0] + (ptrdiff_t)y * (ptrdiff_t)rs.frame_stride;
        (void)sec_memset(line, w, BELOW_PICTURE_SAMPLE, w);
    }
    for (u32 c = 1; c < 3; c++)
        for (u32 y = h / 2; y < end / 2; y++) {
            u8 *line = frm->plane_org[c] + (ptrdiff_t)y * (ptrdiff_t)rs.frame_stride_c;
            (void)sec_memset(line, w / 2, BELOW_PICTURE_SAMPLE, w / 2);
        }
}

} // namespace

u32 decodec_new_pic(svac3d_dec_obj *dec)
{
    const i32 i = svac3_dpb_get_empty_frm(dec);
    if (i < 0) return (u32)-1;
    svac3_frm *frm = &dec->pb_frm[i];
    dec->rec_frame_status.cur_frm = frm;
    frm->doi = 0;
    frm->is_ref = 0;
    frm->need_output = 0;
    frm->dtr = 0;
    frm->display_order = 0;
    frm->frm_idx = (u32)i;
    dec->libpic_no_output = 0;
    return svac3_init_cur_frm(dec);
}

u32 svac3_init_cur_frm(svac3d_dec_obj *dec)
{
    constexpr char kFunc[] = "svac3_init_cur_frm";
    svac3_rec_frame_status *rs = &dec->rec_frame_status;
    const svac3_seq_header *sqh = &dec->sqh;
    const u32 w = sqh->pic_width_in_luma;
    const u32 h = sqh->pic_height_in_luma;
    // A refused size opens nothing and keeps the geometry, so every later patch of
    // the picture is refused the same way.
    if (w > dec->max_width) {
        rs->cur_frm = nullptr;
        return SVAC3D_ERR_WIDTH;
    }
    if (h > dec->max_height) {
        rs->cur_frm = nullptr;
        return SVAC3D_ERR_HEIGHT;
    }

    rs->frame_width = w;
    rs->frame_height = h;
    rs->frame_stride = align_up_pow2(w, sqh->lcu_size) + 2 * FRAME_PAD_X;
    rs->frame_stride_c = rs->frame_stride / 2;
    rs->frame_width_in_4x4 = (w + 3) / 4;
    rs->frame_height_in_4x4 = (h + 3) / 4;
    rs->frame_width_in_lcu = sqh->pic_width_in_lcu;
    rs->frame_height_in_lcu = sqh->pic_height_in_lcu;

    // Cleared whatever the first patch's index: a picture whose first patches were lost
    // must not see what the previous one decoded as its own (nor carry motion-record
    // counts that would let later records run past their rows).
    (void)init_rec_frame_status_on_first_patch(dec);
    start_coverage(dec);

    svac3_frm *frm = rs->cur_frm;
    frm->decoded = 0;
    frm->no_ref_logged = 0;
    frm->TimeStamp = dec->pic_time_stamp;
    frm->pic_type = dec->pic_header.picture_type;
    frm->poi = dec->pic_header.pic_display_order;
    frm->display_width = sqh->horizontal_size;
    frm->display_height = sqh->vertical_size;

    frm->frame_stride = rs->frame_stride;
    frm->frame_stride_c = rs->frame_stride_c;
    frm->plane_org[0] = plane_origin(frm->plane_buf[0], rs->frame_stride, FRAME_PAD_Y, FRAME_PAD_X);
    frm->plane_org[1] = plane_origin(frm->plane_buf[1], rs->frame_stride_c, FRAME_PAD_Y_C, FRAME_PAD_X_C);
    frm->plane_org[2] = plane_origin(frm->plane_buf[2], rs->frame_stride_c, FRAME_PAD_Y_C, FRAME_PAD_X_C);
    for (int c = 0; c < 3; c++) frm->out_plane[c] = frm->plane_org[c];
    fill_below_picture(*rs, frm, sqh->lcu_size);

    if (sec_memcpy(frm->first_error, sizeof frm->first_error, dec->first_error, sizeof dec->first_error) != 0)
        return sec_failed(dec_log(dec), kFunc, 352);
    if (sec_memset(frm->cu_stat, CU_STAT_BYTES, 0, CU_STAT_BYTES) != 0) return sec_failed(dec_log(dec), kFunc, 354);
    if (sec_memset(dec->first_error, sizeof dec->first_error, 0, sizeof dec->first_error) != 0)
        return sec_failed(dec_log(dec), kFunc, 356);
    return SVAC3D_OK;
}

u32 decodec_post_pic(svac3d_dec_obj *dec)
{
    constexpr char kFunc[] = "decodec_post_pic";
    dec->pic_finished = 1;
    svac3_frm *frm = dec->rec_frame_status.cur_frm;
    if (!frm) return (u32)-1;
    const svac3_pic_header *ph = &dec->pic_header;
    frm->is_ref = 1;
    frm->need_output = 1;
    frm->picture_output_delay = ph->picture_output_delay;
    frm->doi = ph->decode_order_index;
    frm->dtr = (i32)(ph->decode_order_index % 256);
    frm->display_order = ph->pic_display_order;

    // User data gathered since the previous picture end belongs to this picture.
    svac3_sei *sei = &dec->sei;
    frm->side_data_len = sei->user_data_len;
    if (sei->user_data_len != 0) {
        if (sec_memcpy(frm->side_data, SIDE_DATA_BYTES, sei->user_data, sei->user_data_len) != 0)
            return sec_failed(dec_log(dec), kFunc, 496);
        if (sec_memset(sei->user_data, sizeof sei->user_data, 0, sei->user_data_len) != 0)
            return sec_failed(dec_log(dec), kFunc, 498);
        frm->side_data_len = sei->user_data_len;
        sei->user_data_len = 0;
    }

    if (dec->sqh.libpic_stream_flag == 1) {
        svac3_dpb_move_ref_lib_out(dec);
        svac3_dpb_move_ref_lib_in(dec, frm);
    }
    dec->rec_frame_status.cur_frm = nullptr;
    return SVAC3D_OK;
}

u32 svac3_finish_picture(svac3d_dec_obj *dec)
{
    svac3_rec_frame_status *rs = &dec->rec_frame_status;
    svac3_frm *frm = rs->cur_frm;
    if (!frm) return SVAC3D_OK;
    (void)svac3_fill_rest(dec);
    u32 missing = 0;
    for (u64 a = 0; a < (u64)rs->frame_width_in_lcu * rs->frame_height_in_lcu; a++)
        missing += rs->ctu_state[a] != CTU_DECODED;
    if (missing != 0) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "picture %u: %u of %u CTUs not decoded, filled\n",
                   dec->pic_header.decode_order_index, missing, rs->frame_width_in_lcu * rs->frame_height_in_lcu);
        rs->pic_damaged = 1;
    }
    // Borders and motion records as after a last patch: later pictures predict from it.
    (void)extend_frame(dec);
    const u32 r = clear_used_mv_info(*rs, dec_log(dec));
    if (r != SVAC3D_OK) return r;
    if (rs->pic_damaged) {
        frm->first_error[0] = frm->first_error[1] = 1;
    } else {
        frm->decoded = 1;
    }
    rs->closed_frm = frm;
    return decodec_post_pic(dec);
}

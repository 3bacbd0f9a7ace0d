#include "picture/patch.h"

#include <algorithm>

#include "common/log.h"
#include "common/secmem.h"
#include "dec_obj.h"
#include "loopfilter/sao.h"
#include "parse/ctu_decode.h"
#include "parse/ctu_parse.h"
#include "picture/dpb.h"
#include "picture/extend.h"
#include "picture/picture.h"

namespace {

// The patch grid and picture size come from the current sequence header, the maps and
// the frame were laid out for the open picture at its start: a sequence header that
// changed the size since then must not steer CTUs outside them.
bool fits_open_picture(const svac3d_dec_obj *dec)
{
    const svac3_rec_frame_status &rs = dec->rec_frame_status;
    const svac3_seq_header &sqh = dec->sqh;
    return sqh.pic_width_in_luma == rs.frame_width && sqh.pic_height_in_luma == rs.frame_height &&
           sqh.pic_width_in_lcu == rs.frame_width_in_lcu && sqh.pic_height_in_lcu == rs.frame_height_in_lcu;
}

// Starts the arithmetic decoder on the bytes after the header's last whole byte.
u32 start_patch_data(svac3d_dec_obj *dec, REZA3RarBitStream *bs)
{
    svac3_sbac *sbac = dec->sbac;
    svac3_sbac_ctx_init(sbac, dec->pic_header.picture_type);
    const u64 p = ((u64)bs->bits_read + 7) & ~(u64)7;
    bs->bits_read = (u32)p;
    // Signed: a header read past the end leaves p beyond the data.
    const i64 r = 8 * (i64)bs->len + 7 - (i64)p;
    if (r <= 9) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "input stream is null\n");
        return (u32)-1;
    }
    sbac->bs_start = sbac->bstream = bs->buf + p / 8;
    sbac->bs_end = sbac->bs_start + r / 8;
    sbac->pred_qp = dec->patch_header.patch_qp;
    dec_sbac_init(sbac);
    return SVAC3D_OK;
}

// Zeroes the motion records the picture used, row segment by row segment; a count is
// never taken beyond its row's segment.
u32 clear_used_mv_info(const svac3_rec_frame_status &rs, u32 lcu_size, svac3d_log_sink log)
{
    const u64 segment = (u64)(lcu_size / 4) * rs.frame_width_in_4x4;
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

} // namespace

u32 decode_patch(svac3d_dec_obj *dec, REZA3RarBitStream *bs)
{
    u32 r = decode_patch_header(dec, bs);
    if (r != SVAC3D_OK) return r;
    r = svac3_check_ref(dec);
    if (r != SVAC3D_OK) return r;

    svac3_rec_frame_status *rs = &dec->rec_frame_status;
    if (!rs->cur_frm) {
        r = decodec_new_pic(dec);
        if (r != SVAC3D_OK) return r;
        svac3_dpb_refp_list_init(dec);
    } else {
        SVAC3D_ASSERT_RET(dec, fits_open_picture(dec), SVAC3D_ERR_PATCH);
    }

    const u32 type = dec->nal_header.nal_unit_type;
    if (type == NAL_LIBPIC_PATCH || type == NAL_LIBPIC_PATCH_DL) dec->libpic_no_output = 1;

    const svac3_seq_header &sqh = dec->sqh;
    svac3_ctu *ctu = &dec->ctu;
    ctu->log2Unit = 2;
    ctu->CtbLog2SizeY = sqh.log2_max_cu_width_height;
    ctu->CtbSizeY = sqh.lcu_size;
    ctu->CtbWidthC = ctu->CtbHeightC = sqh.lcu_size / 2;

    const u32 idx = dec->patch_header.patch_idx;
    const u32 c0 = idx % sqh.patch_cols * sqh.patch_width;
    const u32 c1 = std::min(c0 + sqh.patch_width, sqh.pic_width_in_lcu);
    const u32 r0 = idx / sqh.patch_cols * sqh.patch_height;
    const u32 r1 = std::min(r0 + sqh.patch_height, sqh.pic_height_in_lcu);

    r = start_patch_data(dec, bs);
    if (r != SVAC3D_OK) return r;
    sao_note_patch(*rs, dec->patch_header);

    for (u32 ry = r0; ry < r1; ry++) {
        for (u32 rx = c0; rx < c1; rx++) {
            ctu->rx = (i32)rx;
            ctu->ry = (i32)ry;
            ctu->xCtb = rx << ctu->CtbLog2SizeY;
            ctu->yCtb = ry << ctu->CtbLog2SizeY;
            update_ctu(dec, ctu);
            r = parse_ctu(dec, ctu);
            if (r == SVAC3D_OK) r = decode_ctu(dec, ctu);
            if (r == SVAC3D_OK) r = filter_ctu(dec, ctu);
            if (r != SVAC3D_OK) return r;
        }
    }

    if (idx == sqh.patch_num - 1) {
        (void)extend_frame(dec);
        r = clear_used_mv_info(*rs, sqh.lcu_size, dec_log(dec));
        if (r != SVAC3D_OK) return r;
        rs->cur_frm->decoded = 1;
        (void)decodec_post_pic(dec);
    }
    return SVAC3D_OK;
}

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
#include "picture/conceal.h"
#include "picture/picture.h"

namespace {

// The patch grid and picture size come from the current sequence header, the maps and
// the frame were laid out for the open picture at its start: a sequence header that
// changed the size or the grid since then must not steer CTUs outside them.
bool fits_open_picture(const svac3d_dec_obj *dec)
{
    const svac3_rec_frame_status &rs = dec->rec_frame_status;
    const svac3_seq_header &sqh = dec->sqh;
    return sqh.pic_width_in_luma == rs.frame_width && sqh.pic_height_in_luma == rs.frame_height &&
           sqh.pic_width_in_lcu == rs.frame_width_in_lcu && sqh.pic_height_in_lcu == rs.frame_height_in_lcu &&
           sqh.patch_width == rs.frame_patch_width && sqh.patch_height == rs.frame_patch_height &&
           sqh.patch_num == rs.frame_patch_num;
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
    sbac->past_end = 0;
    dec_sbac_init(sbac);
    return SVAC3D_OK;
}

bool seen(const svac3_rec_frame_status &rs, u32 idx) { return (rs.patch_seen[idx / 32] >> (idx % 32)) & 1u; }

// A patch that comes again, in its picture or after the picture was finished, is not
// decoded a second time: it would start a picture of its own or decode over the first.
u32 refuse_repeat(svac3d_dec_obj *dec, u32 idx)
{
    svac3_rec_frame_status &rs = dec->rec_frame_status;
    if (rs.cur_frm) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "patch %u arrives twice in one picture, refused\n", idx);
        rs.pic_damaged = 1;
    } else {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "patch %u arrives after its picture was finished, refused\n", idx);
        // The picture it belongs to is flagged while it still waits to be handed out.
        svac3_frm *f = rs.closed_frm;
        if (f && f->need_output) f->first_error[0] = f->first_error[1] = 1;
    }
    return SVAC3D_ERR_PATCH;
}

// The patch's data ended before its last CTU, or goes on after it: the CTUs decoded
// from it are kept, and the picture is flagged.
u32 cut_short(svac3d_dec_obj *dec, u32 idx, const char *what)
{
    SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "patch %u: %s\n", idx, what);
    dec->rec_frame_status.pic_damaged = 1;
    return SVAC3D_ERR_PATCH;
}

} // namespace

u32 decode_patch(svac3d_dec_obj *dec, REZA3RarBitStream *bs)
{
    u32 r = decode_patch_header(dec, bs);
    if (r != SVAC3D_OK) return r;
    r = svac3_check_ref(dec);
    if (r != SVAC3D_OK) return r;

    svac3_rec_frame_status *rs = &dec->rec_frame_status;
    const u32 idx = dec->patch_header.patch_idx;
    if (!rs->cur_frm) {
        if (rs->header_used) return refuse_repeat(dec, idx);
        r = decodec_new_pic(dec);
        if (r != SVAC3D_OK) return r;
        svac3_dpb_refp_list_init(dec);
    } else {
        SVAC3D_ASSERT_RET(dec, fits_open_picture(dec), SVAC3D_ERR_PATCH);
        if (seen(*rs, idx)) return refuse_repeat(dec, idx);
    }
    rs->patch_seen[idx / 32] |= 1u << (idx % 32);

    const u32 type = dec->nal_header.nal_unit_type;
    if (type == NAL_LIBPIC_PATCH || type == NAL_LIBPIC_PATCH_DL) dec->libpic_no_output = 1;

    const svac3_seq_header &sqh = dec->sqh;
    svac3_ctu *ctu = &dec->ctu;
    ctu->log2Unit = 2;
    ctu->CtbLog2SizeY = sqh.log2_max_cu_width_height;
    ctu->CtbSizeY = sqh.lcu_size;
    ctu->CtbWidthC = ctu->CtbHeightC = sqh.lcu_size / 2;

    const u32 c0 = idx % sqh.patch_cols * sqh.patch_width;
    const u32 c1 = std::min(c0 + sqh.patch_width, sqh.pic_width_in_lcu);
    const u32 r0 = idx / sqh.patch_cols * sqh.patch_height;
    const u32 r1 = std::min(r0 + sqh.patch_height, sqh.pic_height_in_lcu);

    // Patches before this one that never arrived border on it: their CTUs get the fill
    // before this patch's filters read across the edge.
    (void)svac3_fill_before_patch(dec, idx);

    r = start_patch_data(dec, bs);
    if (r != SVAC3D_OK) return r;
    sao_note_patch(*rs, dec->patch_header);

    u32 result = SVAC3D_OK;
    bool ended = false;
    for (u32 ry = r0; ry < r1 && !ended; ry++) {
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
            rs->ctu_state[ry * rs->frame_width_in_lcu + rx] = CTU_DECODED;
            const bool last = ry + 1 == r1 && rx + 1 == c1;
            if (ctu->patchEndFlag && !last) {
                result = cut_short(dec, idx, "the data ends before the patch's last CTU");
                ended = true;
                break;
            }
        }
    }
    if (!ended) {
        // The codeword of a whole patch ends with the last CTU's end-of-patch flag and
        // takes only the patch's bytes; zero bytes trimmed off the unit read as they were.
        if (!ctu->patchEndFlag)
            result = cut_short(dec, idx, "no end of patch after its last CTU");
        else if (dec->sbac->past_end > dec->nal_trimmed)
            result = cut_short(dec, idx, "the data ends before the end of patch");
    }

    if (idx == sqh.patch_num - 1) {
        r = svac3_finish_picture(dec);
        if (r != SVAC3D_OK) return r;
    }
    return result;
}

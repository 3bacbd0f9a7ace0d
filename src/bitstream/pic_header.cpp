// Picture header: closes a picture left open, reads the header, derives the display
// order and the reference lists, and hands the lists to the decoded-picture buffer.
#include "bitstream/header_msg.h"
#include "common/secmem.h"
#include "dec_obj.h"
#include "picture/dpb.h"
#include "picture/picture.h"

namespace {

constexpr char kProc[] = "decode_pic_header_proc";
constexpr u32 MAX_ACTIVE_REFS = 16;

void reset_list(svac3_rpl *rpl)
{
    // The library flag of the list survives; everything a new list fills is cleared.
    rpl->ref_pic_num = 0;
    rpl->ref_active_num = 0;
    for (int i = 0; i < MAX_NUM_REF_PICS; i++) {
        rpl->ref_pics[i] = 0;
        rpl->ref_doi[i] = 0;
        rpl->libpic_index_flag[i] = 0;
    }
}

u32 read_lists(svac3d_dec_obj *dec, REZA3RarBitStream *bs, void *user, SVAC3D_LOG_FXN log)
{
    const svac3_seq_header *sqh = &dec->sqh;
    svac3_pic_header *ph = &dec->pic_header;

    const u32 l0_by_index = SVAC3DBsRead1Bits(bs);
    if (!l0_by_index) {
        if (dec_eco_rlp(dec, bs, &ph->rpl_l0, sqh) != SVAC3D_OK) {
            svac3_hdr::assert_warning(log, user, kProc, 272, "ret == SVAC3D_OK");
            return SVAC3D_ERR_PATCH;
        }
    } else if (sqh->rpls_l0_num > 0) {
        ph->rpl_l0_idx = sqh->rpls_l0_num == 1 ? 0 : REZA3RarUeV(bs);
        if ((u32)ph->rpl_l0_idx >= sqh->rpls_l0_num) {
            svac3_hdr::assert_warning(log, user, kProc, 265, "pic_header->rpl_l0_idx < sqh->rpls_l0_num");
            return SVAC3D_ERR_PIC_HEADER;
        }
        if (sec_memcpy(&ph->rpl_l0, sizeof ph->rpl_l0, &sqh->rpls_l0[ph->rpl_l0_idx], sizeof ph->rpl_l0) != 0) {
            log(user, SVAC3D_LOG_ERROR, "[%s %d] sec func failed!\n", kProc, 267);
            return (u32)-1;
        }
    }

    const u32 l1_by_index = sqh->rpl1_index_flag == 1 ? SVAC3DBsRead1Bits(bs) : l0_by_index;
    if (!l1_by_index) {
        if (dec_eco_rlp(dec, bs, &ph->rpl_l1, sqh) != SVAC3D_OK) {
            svac3_hdr::assert_warning(log, user, kProc, 293, "ret == SVAC3D_OK");
            return SVAC3D_ERR_PATCH;
        }
        return SVAC3D_OK;
    }
    if (sqh->rpl1_index_flag == 1)
        ph->rpl_l1_idx = sqh->rpls_l1_num <= 1 ? 0 : REZA3RarUeV(bs);
    else
        ph->rpl_l1_idx = ph->rpl_l0_idx;
    // Unlike list 0, an empty set table (or a list 0 not chosen by index) is refused.
    if ((u32)ph->rpl_l1_idx >= sqh->rpls_l1_num) {
        svac3_hdr::assert_warning(log, user, kProc, 287, "pic_header->rpl_l1_idx < sqh->rpls_l1_num");
        return SVAC3D_ERR_PIC_HEADER;
    }
    if (sec_memcpy(&ph->rpl_l1, sizeof ph->rpl_l1, &sqh->rpls_l1[ph->rpl_l1_idx], sizeof ph->rpl_l1) != 0) {
        log(user, SVAC3D_LOG_ERROR, "[%s %d] sec func failed!\n", kProc, 289);
        return (u32)-1;
    }
    return SVAC3D_OK;
}

u32 decode_pic_header_proc(svac3d_dec_obj *dec, REZA3RarBitStream *bs, void *user, SVAC3D_LOG_FXN log)
{
    const svac3_seq_header *sqh = &dec->sqh;
    const svac3_pps *pps = &dec->pps;
    svac3_pic_header *ph = &dec->pic_header;
    const bool lib_stream = sqh->libpic_stream_flag == 1;

    ph->decode_order_index = SVAC3DBsReadNBits(bs, 8);
    ph->pic_library_index = -1;
    if (lib_stream) {
        ph->pic_library_index = REZA3RarUeV(bs);
        (void)SVAC3DBsReadNBits(bs, 8);
    }
    const u32 type = SVAC3DBsReadNBits(bs, 2);
    if (type == 0 || type == 3) {
        svac3_hdr::text(log, user, "unsupport B pic");
        return SVAC3D_ERR_PIC_HEADER;
    }
    ph->picture_type = type == 1 ? PIC_TYPE_I : PIC_TYPE_P;
    const bool intra = ph->picture_type == PIC_TYPE_I;
    if (!intra) (void)SVAC3DBsRead1Bits(bs);
    (void)SVAC3DBsReadNBits(bs, 32);
    if (intra && SVAC3DBsRead1Bits(bs)) (void)SVAC3DBsReadNBits(bs, 24);
    (void)REZA3RarUeV(bs);  // output delay: always 0 with low delay
    ph->picture_output_delay = 0;

    // Any decrease of the index is a wrap. Library streams keep no decode-order count.
    if (!lib_stream) {
        if (dec->last_doi > (i32)ph->decode_order_index) {
            svac3_dpb_minus_cycle(dec);
            dec->doi_cycle = (i32)((u32)dec->doi_cycle + 1);
        }
        dec->last_doi = (i32)ph->decode_order_index;
    }

    ph->rpl_l0_idx = -1;
    ph->rpl_l1_idx = -1;
    reset_list(&ph->rpl_l0);
    reset_list(&ph->rpl_l1);
    // Unsigned so that a stream with millions of wraps cannot overflow.
    ph->pic_display_order = (i32)(ph->decode_order_index + 256u * (u32)dec->doi_cycle +
                                  (u32)ph->picture_output_delay - (u32)sqh->output_reorder_delay);

    u32 ret = read_lists(dec, bs, user, log);
    if (ret != SVAC3D_OK) return ret;

    if (!intra) {
        svac3_rpl *l0 = &ph->rpl_l0;
        if (SVAC3DBsRead1Bits(bs)) {
            l0->ref_active_num = (u32)REZA3RarUeV(bs) + 1;
        } else {
            l0->ref_active_num = sqh->num_ref_default_active_minus1[0] + 1;
            if (l0->ref_active_num > l0->ref_pic_num) l0->ref_active_num = l0->ref_pic_num;
        }
        ph->rpl_l1.ref_active_num = 0;
        if (l0->ref_active_num > MAX_ACTIVE_REFS) return SVAC3D_ERR_PIC_HEADER;
    }

    ph->pic_qp = SVAC3DBsReadNBits(bs, 7);

    ph->cu_qp_group_size = 0;
    if (pps->fixed_qp_flag == 0 && sqh->delta_qp_enable_flag == 1 && pps->pps_delta_qp_flag == 1) {
        // The PPS admits only a group side of 16, so the shifts stay small.
        const u32 g = 1u << pps->log2_cu_qp_group;
        ph->cu_qp_group_size = g * g;
        if (g > (1u << sqh->log2_max_cu_width_height)) {
            log(user, SVAC3D_LOG_ERROR,
                "\n[Conformance check failure] cu_qp_group_size shall be not larger than ctu_size");
            return (u32)-1;
        }
    }

    if (!dec->sbac) return SVAC3D_ERR_PIC_HEADER;
    dec->sbac->adapt_thr = intra ? 0 : 3;
    dec->sbac->adapt_lim = intra ? 8 : 16;

    if (!intra) (void)SVAC3DBsRead1Bits(bs);

    if (pps->loop_filter_disable_flag == 0) {
        ph->lf_alpha_offset = 0;
        ph->lf_beta_offset = 0;
        if (pps->loop_filter_param_flag == 1) {
            ph->lf_alpha_offset = SVAC3DSeV(bs);
            ph->lf_beta_offset = SVAC3DSeV(bs);
        }
    }

    ph->pic_cb_qp_offset = 0;
    ph->pic_cr_qp_offset = 0;
    if (SVAC3DBsRead1Bits(bs) == 0) {
        ph->pic_cb_qp_offset = (i8)(u8)((u32)SVAC3DSeV(bs) & 0xFF);
        ph->pic_cr_qp_offset = (i8)(u8)((u32)SVAC3DSeV(bs) & 0xFF);
    }

    ph->valid = 1;

    (void)svac3_dpb_make_rpl_doi(ph);
    if (!lib_stream) {
        svac3_dpb_mark_refp(dec);
        if (!intra) (void)svac3_dpb_check_repeat_doi(dec, ph);
    } else {
        svac3_dpb_move_ref_lib_out(dec);
    }
    svac3_dpb_dump(dec);
    return SVAC3D_OK;
}

} // namespace

u32 decode_pic_header(svac3d_dec_obj *dec, REZA3RarBitStream *bs, void *pUserData, SVAC3D_LOG_FXN LogFxn)
{
    // A picture whose last patch never came is finished with the previous header's
    // values, before anything of this header is read. If finishing fails the picture
    // stays open and the header is parsed all the same.
    (void)svac3_finish_picture(dec);

    if (dec->sqh.valid != 1) {
        LogFxn(pUserData, SVAC3D_LOG_ERROR, "The sqh that current pic_header refered is not exist!\n");
        return SVAC3D_ERR_PIC_HEADER;
    }
    if (dec->pps.valid != 1) {
        LogFxn(pUserData, SVAC3D_LOG_ERROR, "The pps that current pic_header refered is not exist!\n");
        return SVAC3D_ERR_PIC_HEADER;
    }
    dec->pic_header.valid = 0;
    const u32 r = decode_pic_header_proc(dec, bs, pUserData, LogFxn);
    // Patches that follow belong to a new picture.
    if (dec->pic_header.valid == 1) {
        dec->rec_frame_status.header_used = 0;
        dec->rec_frame_status.closed_frm = nullptr;
    }
    return r;
}

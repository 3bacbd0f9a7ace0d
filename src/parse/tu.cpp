// Residual syntax of a coding-tree leaf: coded-block flags, CU delta QP, PCM samples and
// the coefficient blocks.
#include <cstdlib>

#include "common/log.h"
#include "common/secmem.h"
#include "dec_obj.h"
#include "intra/ipred.h"
#include "parse/ctu_parse.h"
#include "parse/syntax.h"

namespace {

constexpr u32 kLumaCoefs = MAX_CTB_SIZE * MAX_CTB_SIZE;
constexpr u32 kChromaCoefs = kLumaCoefs / 4;

void init_tu_info(svac3d_log_sink log, TuInfo *tu, const svac3_tree_node *node)
{
    if (sec_memset(tu, sizeof(*tu), 0, sizeof(*tu)) != 0) {
        SVAC3D_LOG(&log, SVAC3D_LOG_ERROR, "[%s %d] sec func failed!\n", "init_tu_info", 373);
        return;
    }
    tu->iTuX = node->x;
    tu->iTuY = node->y;
    tu->iLog2TuSize = node->log2_width;
}

// Coded-block flags in the order of the CU's kind and the node's components.
void parse_ctp(svac3d_dec_obj *dec, const CuInfo *cu, const svac3_tree_node *node, TuInfo *tu, bool pcm_luma,
               bool pcm_chroma)
{
    svac3_sbac *sbac = dec->sbac;
    const u32 ts = node->tree_status;
    auto chroma_flags = [&] {
        tu->iCbfCb = (u8)decode_cbf(dec, sbac, 1);
        tu->iCbfCr = (u8)decode_cbf(dec, sbac, 2);
    };
    if (ts == TREE_C) {
        chroma_flags();
        return;
    }
    if (cu->iPredMode == MODE_INTRA) {
        if (pcm_luma) {
            if (ts == TREE_LC && !pcm_chroma) chroma_flags();
            return;
        }
        tu->iCbfY = (u8)decode_cbf(dec, sbac, 0);
        if (ts == TREE_LC) chroma_flags();
        return;
    }
    if (ts == TREE_L) {
        tu->iCbfCb = tu->iCbfCr = 0;
        tu->iCbfY = (u8)decode_cbf(dec, sbac, 0);
        return;
    }
    if (cu->stPuInfo[0].iMrgFlag == 0 && decode_ctp_zero_flag(sbac, node)) return;
    chroma_flags();
    // Without chroma residual an inter CU that codes one has luma residual.
    tu->iCbfY = tu->iCbfCb || tu->iCbfCr ? (u8)decode_cbf(dec, sbac, 0) : 1;
}

void parse_delta_qp(svac3d_dec_obj *dec, CuInfo *cu)
{
    svac3_sbac *sbac = dec->sbac;
    const i8 d = (i8)decode_cu_delta_qp(sbac);
    if (std::abs(d) > 32)
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] assert: %s\n", "parse_coeff_info", 401, "abs(delta_qp) <= 32");
    // A truncating remainder: a predictor below 0 leaves a negative QP, which the CTU
    // check refuses.
    const i32 qp = (sbac->pred_qp + d + 64) % 64;
    cu->iQPLuma = (i8)qp;
    cu->iQpCb = derive_chroma_qp(qp, dec->pic_header.pic_cb_qp_offset);
    cu->iQpCr = derive_chroma_qp(qp, dec->pic_header.pic_cr_qp_offset);
    sbac->pred_qp = qp;
    sbac->dqp_cnt += 1;
}

// The Cb and Cr samples of the node's chroma, then a new codeword after them.
u32 parse_pcm_chroma(svac3d_dec_obj *dec, svac3_ctu *ctu, const svac3_tree_node *node, u32 off_c)
{
    svac3_sbac *sbac = dec->sbac;
    const u8 w = (u8)(node->width / 2);
    const u8 h = (u8)(node->height / 2);
    u32 ret = parse_pcm(dec, sbac, w, h, ctu->coefCb + off_c, w, kChromaCoefs - off_c);
    if (ret == SVAC3D_OK) ret = parse_pcm(dec, sbac, w, h, ctu->coefCr + off_c, w, kChromaCoefs - off_c);
    dec_sbac_init(sbac);
    return ret;
}

// A block that does not fit the CTU's buffers is refused with a line naming it.
u32 parse_chroma_coeffs(svac3d_log_sink log, svac3_sbac *sbac, svac3_ctu *ctu, const svac3_tree_node *node,
                        TuInfo *tu, u8 intra, u32 off_c)
{
    const u32 ts = node->tree_status;
    const u32 width = node->width / 2;
    if (tu->iCbfCb) {
        const u32 ret = parse_srcc_coeff(sbac, tu, intra, 1, ts, ctu->coefCb + off_c, kChromaCoefs - off_c, width);
        SVAC3D_ASSERT_RET(&log, ret == SVAC3D_OK, ret);
    }
    if (tu->iCbfCr) {
        const u32 ret = parse_srcc_coeff(sbac, tu, intra, 2, ts, ctu->coefCr + off_c, kChromaCoefs - off_c, width);
        SVAC3D_ASSERT_RET(&log, ret == SVAC3D_OK, ret);
    }
    return SVAC3D_OK;
}

} // namespace

u32 parse_coeff_info(svac3d_dec_obj *dec, svac3_ctu *ctu, CuInfo *cu, svac3_tree_node *node)
{
    svac3_sbac *sbac = dec->sbac;
    const u32 ts = node->tree_status;
    TuInfo *tu;
    if (ts == TREE_C) {
        // The chroma of a luma-only group goes into the record of its last part.
        SVAC3D_ASSERT_RET(dec, ctu->iTotalTU != 0 && ctu->iTotalTU <= MAX_TU_NUM_IN_LCU, SVAC3D_ERR_CTU);
        tu = &ctu->tuInfo[ctu->iTotalTU - 1];
    } else {
        SVAC3D_ASSERT_RET(dec, ctu->iTotalTU < MAX_TU_NUM_IN_LCU, SVAC3D_ERR_CTU);
        tu = &ctu->tuInfo[ctu->iTotalTU];
        init_tu_info(dec_log(dec), tu, node);
    }
    if ((u32)node->coef_offset > kLumaCoefs - 1) return SVAC3D_OK;
    const u32 off = (u32)node->coef_offset;
    const u32 off_c = off / 4;
    if (dec->sqh.pmc_enable_flag)
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] assert: %s\n", "parse_coeff_info", 396,
                   "!seq_head->pmc_enable_flag");

    const u8 intra = cu->iPredMode == MODE_INTRA;
    const bool pcm_luma = intra && cu->iLumaIpm[node->part_idx & 3] == SVAC3D_INTRA_PCM;
    const bool pcm_chroma = intra && cu->iChromaIpm == SVAC3D_INTRA_PCM;
    parse_ctp(dec, cu, node, tu, pcm_luma, pcm_chroma);

    if (ts != TREE_C && !dec->patch_header.patch_fixed_qp && dec->pps.pps_delta_qp_flag &&
        (tu->iCbfY || tu->iCbfCb || tu->iCbfCr))
        parse_delta_qp(dec, cu);

    if (ts != TREE_C && pcm_luma) {
        if (decode_patch_end_flag(sbac) != 1)
            SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] assert: %s\n", "parse_coeff_info", 415,
                       "1 == decode_patch_end_flag(sbac)");
        const u32 ret =
            parse_pcm(dec, sbac, node->width, node->height, ctu->coefY + off, node->width, kLumaCoefs - off);
        if (ret != SVAC3D_OK) return ret;
        if (ts == TREE_L) {
            dec_sbac_init(sbac);
            return SVAC3D_OK;
        }
        // The record is reused by the next TU: the CU keeps the chroma flags.
        cu->iPcmCbfCb = tu->iCbfCb;
        cu->iPcmCbfCr = tu->iCbfCr;
        if (pcm_chroma) return parse_pcm_chroma(dec, ctu, node, off_c);
        dec_sbac_init(sbac);
        return parse_chroma_coeffs(dec_log(dec), sbac, ctu, node, tu, intra, off_c);
    }

    if (ts != TREE_C && tu->iCbfY) {
        const u32 ret = parse_srcc_coeff(sbac, tu, intra, 0, ts, ctu->coefY + off, kLumaCoefs - off, node->width);
        SVAC3D_ASSERT_RET(dec, ret == SVAC3D_OK, ret);
    }
    if (ts != TREE_L) {
        // Chroma PCM here is that of a chroma pass: no terminating bin comes first.
        const u32 ret = pcm_chroma ? parse_pcm_chroma(dec, ctu, node, off_c)
                                   : parse_chroma_coeffs(dec_log(dec), sbac, ctu, node, tu, intra, off_c);
        if (ret != SVAC3D_OK) return ret;
    }
    if (ts != TREE_C) {
        cu->iTUIdx += 1;
        ctu->iTotalTU += 1;
    }
    return SVAC3D_OK;
}

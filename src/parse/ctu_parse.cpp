// The parse step of one CTU: SAO parameters, the coding tree from its root, and the
// end-of-patch flag.
#include "common/log.h"
#include "common/secmem.h"
#include "dec_obj.h"
#include "loopfilter/sao_param.h"
#include "parse/ctu_parse.h"
#include "parse/syntax.h"

namespace {

// Each component reads its mode, its offsets, then a band position or an edge class. The order is
// that of the bitstream, and decode_sao_offset needs sao_mode already stored. A component that is
// off reads no further bins and keeps its old offsets, so sao_mode must be looked at first.
void parse_sao_merge0(svac3d_dec_obj *dec, svac3_sao_param *sao)
{
    svac3_sbac *sbac = dec->sbac;
    const u8 *enable = dec->patch_header.patch_sao_enable;
    for (u32 c = 0; c < 3; c++) {
        if (!enable[c]) {
            sao->sao_mode[c] = SAO_MODE_OFF;
            continue;
        }
        sao->sao_mode[c] = (u8)decode_sao_mode(sbac);
        if (sao->sao_mode[c] == SAO_MODE_OFF) continue;
        decode_sao_offset(sbac, sao, c);
        if (sao->sao_mode[c] == SAO_MODE_BO)
            sao->bo_start[c] = (u8)decode_sao_BO_position(dec, sbac);
        else
            sao->eo_class[c] = (u8)decode_sao_EO_class(sbac);
    }
}

// A merge copies the neighbour's whole record as parsed: SAO of the neighbour has not run
// yet when this CTU is parsed.
void parse_sao_param(svac3d_dec_obj *dec, const svac3_ctu *ctu)
{
    const svac3_rec_frame_status *rfs = &dec->rec_frame_status;
    const u8 *enable = dec->patch_header.patch_sao_enable;
    const u32 w = rfs->frame_width_in_lcu;
    // Entries lie in raster order: with w 10, the CTU at rx 3, ry 2 is entry 23, its left
    // neighbour 22 and its upper one 13. A merge must name an available neighbour, since at rx 0
    // the entry before this one belongs to the row above.
    svac3_sao_param *sao = &rfs->sao_param_map[(u32)ctu->ry * w + (u32)ctu->rx];
    if (!enable[0] && !enable[1] && !enable[2]) {
        sao->sao_mode[0] = sao->sao_mode[1] = sao->sao_mode[2] = SAO_MODE_OFF;
        return;
    }
    u32 merge = SAO_MERGE_NONE;
    if (ctu->upAvail || ctu->leftAvail) merge = decode_sao_merge_mode(dec->sbac, (i8)ctu->leftAvail, (i8)ctu->upAvail);
    if (merge == SAO_MERGE_LEFT) {
        if (sec_memcpy(sao, sizeof(*sao), sao - 1, sizeof(*sao)) != 0)
            SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] sec func failed!\n", "parse_sao_param", 79);
    } else if (merge == SAO_MERGE_UP) {
        if (sec_memcpy(sao, sizeof(*sao), sao - w, sizeof(*sao)) != 0)
            SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] sec func failed!\n", "parse_sao_param", 83);
    } else {
        parse_sao_merge0(dec, sao);
    }
}

} // namespace

u32 parse_ctu(svac3d_dec_obj *dec, svac3_ctu *ctu)
{
    const svac3_seq_header *sqh = &dec->sqh;
    const svac3_rec_frame_status *rfs = &dec->rec_frame_status;
    parse_sao_param(dec, ctu);

    // Clearing the coefficients below is needed because parse_srcc_coeff writes only inside the
    // scan region; elsewhere values of an earlier CTU would remain.
    ctu->iCUIdx = 0;
    ctu->iTotalTU = 0;
    ctu->CtbLog2SizeY = sqh->log2_max_cu_width_height;
    // The three buffers are contiguous and cleared with one fill.
    dec->FxnTable.MemsetZeroFxn(ctu->coefY, sizeof(i16) * 1536, sizeof(i16) * 1536);

    const u32 lcu = sqh->lcu_size;
    const u32 log2 = sqh->log2_max_cu_width_height;
    // Rounds up so that a partly covered last column counts: width 1930 with 32x32 CTUs gives 1961
    // >> 5 = 61.
    const u32 w_lcu = (sqh->pic_width_in_luma + lcu - 1) >> log2;
    svac3_tree_node root{};
    root.x = ctu->xCtb;
    root.y = ctu->yCtb;
    root.width = root.height = (u8)lcu;
    root.log2_width = root.log2_height = (u8)log2;
    root.unit_idx = (ctu->yCtb / 4) * rfs->frame_width_in_4x4 + ctu->xCtb / 4;
    root.tree_status = TREE_LC;
    root.cons_mode = CONS_NONE;
    // Counts 4x4 units, with a full CTU's worth reserved for each earlier CTU: at 32x32, with
    // w_lcu 61, rx 2 and ry 1 give 63 * 64 = 4032.
    root.decode_order = ((u32)ctu->ry * w_lcu + (u32)ctu->rx) * (lcu * lcu / 16);
    root.left_avail = !ctu->leftPatchEdge && ctu->xCtb != 0;
    root.up_avail = !ctu->upPatchEdge && ctu->yCtb != 0;
    const u32 ret = parse_coding_tree(dec, ctu, &root);
    if (ret != SVAC3D_OK) return ret;

    ctu->patchEndFlag = decode_patch_end_flag(dec->sbac);
    return SVAC3D_OK;
}

// Patch header: index on the patch grid, QP and SAO switches. The patch data starts
// at the next byte boundary; no alignment bits are read here.
#include "common/log.h"
#include "dec_obj.h"

u32 decode_patch_header(svac3d_dec_obj *dec, REZA3RarBitStream *bs)
{
    const svac3_seq_header *sqh = &dec->sqh;
    const char *missing = nullptr;
    if (sqh->valid != 1)
        missing = "The sqh that current patch refered is not exist!\n";
    else if (dec->pps.valid != 1)
        missing = "The pps that current patch refered is not exist!\n";
    else if (dec->pic_header.valid != 1)
        missing = "The pic_header that current patch refered is not exist!\n";
    if (missing) {
        dec->LogFxn(dec->pUserData, SVAC3D_LOG_ERROR, missing);
        return SVAC3D_ERR_PATCH;
    }

    svac3_patch_header *hdr = &dec->patch_header;
    hdr->patch_idx = SVAC3DBsReadNBits(bs, 8);
    if (sqh->patch_cols == 0) {
        dec->LogFxn(dec->pUserData, SVAC3D_LOG_ERROR, "The patch columns should not be 0!\n");
        return SVAC3D_ERR_PATCH;
    }
    // An index beyond the grid would lie below the picture: no picture is opened for it.
    SVAC3D_ASSERT_RET(dec, hdr->patch_idx < sqh->patch_num, SVAC3D_ERR_PATCH);
    hdr->patch_lcu_row = hdr->patch_idx / sqh->patch_cols * sqh->patch_height;
    hdr->patch_lcu_col = hdr->patch_idx % sqh->patch_cols * sqh->patch_width;
    hdr->patch_first_lcu = hdr->patch_lcu_row * sqh->pic_width_in_lcu + hdr->patch_lcu_col;

    if (dec->pps.fixed_qp_flag == 1) {
        hdr->patch_fixed_qp = 1;
        hdr->patch_qp = (u8)dec->pic_header.pic_qp;
    } else {
        hdr->patch_fixed_qp = (u8)SVAC3DBsRead1Bits(bs);
        hdr->patch_qp = (u8)SVAC3DBsReadNBits(bs, 7);
    }

    for (u8 &sao : hdr->patch_sao_enable) sao = sqh->sao_enable_flag == 1 ? (u8)SVAC3DBsRead1Bits(bs) : 0;

    if (hdr->patch_first_lcu == 0) dec->rec_frame_status.first_patch_flag = 1;
    dec->patch_record.patch_start_lcu = hdr->patch_first_lcu;
    dec->patch_record.patch_hdr_read = 1;
    return SVAC3D_OK;
}

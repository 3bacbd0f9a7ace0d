// Picture parameter set: QP and loop-filter switches for the pictures that follow.
#include "bitstream/header_msg.h"
#include "dec_obj.h"

// Clears valid before the first field and sets it again only after the marker bit, so a refusal
// midway leaves no PPS in force and picture and patch headers are turned away until a good one
// arrives.
u32 decode_pps_header(svac3d_dec_obj *dec, REZA3RarBitStream *bs, void *pUserData, SVAC3D_LOG_FXN LogFxn)
{
    // Without a sequence header nothing is read and an earlier PPS stays in force.
    if (dec->sqh.valid != 1) {
        LogFxn(pUserData, SVAC3D_LOG_ERROR, "The sqh that current pps refered is not exist!\n");
        return SVAC3D_ERR_PPS;
    }
    svac3_pps *pps = &dec->pps;
    pps->valid = 0;

    pps->fixed_qp_flag = SVAC3DBsRead1Bits(bs);
    // Zero stands when the bit is absent from the stream.
    pps->pps_delta_qp_flag = 0;
    if (pps->fixed_qp_flag == 0 && dec->sqh.delta_qp_enable_flag == 1) {
        pps->pps_delta_qp_flag = (u8)SVAC3DBsRead1Bits(bs);
        pps->log2_cu_qp_group = 0;
        if (pps->pps_delta_qp_flag == 1) {
            // The 2-bit code gives 3 to 6; only code 1, a group side of 1 << 4 = 16, passes.
            pps->log2_cu_qp_group = (u8)(SVAC3DBsReadNBits(bs, 2) + 3);
            if (pps->log2_cu_qp_group != 4) {
                svac3_hdr::text(LogFxn, pUserData, "log2_cu_qp_group should be 4");
                return SVAC3D_ERR_PPS;
            }
        }
    }
    pps->loop_filter_disable_flag = (u8)SVAC3DBsRead1Bits(bs);
    if (pps->loop_filter_disable_flag == 0) {
        if (SVAC3DBsRead1Bits(bs) != 0) {
            svac3_hdr::text(LogFxn, pUserData, "loop_fitler_type should be 0");
            return SVAC3D_ERR_PPS;
        }
        // Keeps its old value when the filter is disabled; the picture header consults it only
        // with the filter on.
        pps->loop_filter_param_flag = (u8)SVAC3DBsRead1Bits(bs);
    }
    const u32 marker = SVAC3DBsRead1Bits(bs);
    if (marker != 1) {
        LogFxn(pUserData, SVAC3D_LOG_ERROR, "%d %s error: ret = %d \n", 321, "decode_pps_header", (int)marker);
        return SVAC3D_ERR_PPS;
    }
    pps->valid = 1;
    return SVAC3D_OK;
}

/*
 * Reads the SAO syntax elements: merge choice, mode, four offsets per component, and the edge
 * class or band position. Most of the bins are bypass bins; the context-coded ones are the merge
 * flags, the mode's first bin and the band zero flags. The offsets are parsed according to the
 * mode already stored in the parameter record, so that mode must be set before they are read.
 */
#include "common/log.h"
#include "dec_obj.h"
#include "loopfilter/sao_param.h"
#include "parse/syntax.h"

u32 decode_sao_merge_mode(svac3_sbac *sbac, i8 left, i8 up)
{
    svac3_ctx_model *ctx = &sbac->ctx_models[CTX_SAO_MERGE_MODE];
    // Two candidates use contexts 1 and 2, with left asked first; a single candidate uses context
    // 0. Without candidates no bin is consumed.
    if (left && up) {
        if (decode_sbac_bin(sbac, &ctx[1])) return SAO_MERGE_LEFT;
        return decode_sbac_bin(sbac, &ctx[2]) ? SAO_MERGE_UP : SAO_MERGE_NONE;
    }
    if (left || up) {
        if (!decode_sbac_bin(sbac, &ctx[0])) return SAO_MERGE_NONE;
        return left ? SAO_MERGE_LEFT : SAO_MERGE_UP;
    }
    return SAO_MERGE_NONE;
}

u32 decode_sao_mode(svac3_sbac *sbac)
{
    if (decode_sbac_bin(sbac, &sbac->ctx_models[CTX_SAO_MODE])) return SAO_MODE_OFF;
    return decode_sbac_bypass(sbac) ? SAO_MODE_BO : SAO_MODE_EO;
}

void decode_sao_offset(svac3_sbac *sbac, svac3_sao_param *sao, u32 comp)
{
    i8 *off = sao->sao_offset[comp];
    off[0] = 0;
    // Every mode other than band offset takes the edge path below and consumes its bins.
    if (sao->sao_mode[comp] == SAO_MODE_BO) {
        const u32 limit = (u32)SAO_OFFSET_RANGE[5][2] - 1;  // magnitudes 1..7 coded as 0..6
        for (u32 k = 1; k < 5; k++) {
            if (decode_sbac_bin(sbac, &sbac->ctx_models[CTX_SAO_BO_ZERO_FLAG])) {
                off[k] = 0;
                continue;
            }
            // The sign follows only a non-zero magnitude: a run of 2 and a sign bin of 1 store -3.
            const i32 mag = (i32)decode_zero_run_bypass(sbac, limit) + 1;
            off[k] = (i8)(decode_sbac_bypass(sbac) ? -mag : mag);
        }
        return;
    }
    // The four edge categories use rows 0, 1, 3 and 4 of the range table.
    const u32 v1 = decode_zero_run_bypass(sbac, (u32)SAO_OFFSET_RANGE[0][2]);
    const u32 v2 = decode_zero_run_bypass(sbac, (u32)SAO_OFFSET_RANGE[1][2]);
    const u32 v3 = decode_zero_run_bypass(sbac, (u32)SAO_OFFSET_RANGE[3][2]);
    const u32 v4 = decode_zero_run_bypass(sbac, (u32)SAO_OFFSET_RANGE[4][2]);
    // Signs are implied by category, positive for the first two and negative for the last two. The
    // outer two values pass through the map table.
    off[1] = (i8)SAO_EO_OFFSET_MAP[v1];
    off[2] = (i8)v2;
    off[3] = (i8)-(i32)v3;
    off[4] = (i8)-SAO_EO_OFFSET_MAP[v4];
}

u32 decode_sao_EO_class(svac3_sbac *sbac) { return decode_bypass_bits_lsb(sbac, 2); }

u32 decode_sao_BO_position(svac3d_dec_obj *dec, svac3_sbac *sbac)
{
    const u32 band = decode_bypass_bits_lsb(sbac, 5);
    // A second band follows that conforming streams code as 0; it is read and ignored.
    const u32 len = decode_zero_run_bypass(sbac, 3) + 1;
    // Lengths 1 to 3 carry that many suffix bits and length 4 carries none, so the value ranges
    // are 0..1, 2..5, 6..13 and 14. Length 1 with suffix 0 is the only code for 0.
    const u32 f = decode_bypass_bits_msb(sbac, len % 4);
    const u32 second = (1u << len) - 2 + f;
    if (second != 0)
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] assert: %s\n", "decode_sao_BO_position", 798, "0 == act_sym");
    return band;
}

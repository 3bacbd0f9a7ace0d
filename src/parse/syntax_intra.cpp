#include "common/log.h"
#include "dec_obj.h"
#include "intra/ipred.h"
#include "parse/syntax.h"

u32 decode_intra_dir(svac3d_dec_obj *, svac3_sbac *sbac, const u8 *mpm, i32)
{
    svac3_ctx_model *ctx = sbac->ctx_models;
    if (decode_sbac_bin(sbac, &ctx[CTX_INTRA_MPM_FLAG])) return mpm[decode_sbac_bin(sbac, &ctx[CTX_INTRA_MPM_IDX])];
    // Weights 16, 8, 4, 2, 1, and the most significant bin last.
    u32 r = 0;
    for (u32 i = 0; i < 5; i++) r = r << 1 | decode_sbac_bin(sbac, &ctx[CTX_INTRA_REM + i]);
    r |= decode_sbac_bin(sbac, &ctx[CTX_INTRA_REM_32]) << 5;
    // Skips both most probable modes, the smaller first.
    return r + (r >= mpm[0]) + (r + 1 >= mpm[1]);
}

namespace {

// Chroma mode of candidate 1..4.
constexpr u32 kChromaCandidate[SVAC3D_INTRA_CHROMA_BI] = {SVAC3D_INTRA_DC, SVAC3D_INTRA_HOR, SVAC3D_INTRA_VER,
                                                          SVAC3D_INTRA_BI};

u32 luma_candidate(u32 luma)
{
    for (u32 i = 0; i < SVAC3D_INTRA_CHROMA_BI; i++)
        if (kChromaCandidate[i] == luma) return i + 1;
    return 0;
}

} // namespace

u32 decode_intra_dir_c(svac3d_dec_obj *dec, svac3_sbac *sbac, u8 luma_mode)
{
    const u32 cand = luma_candidate(luma_mode);
    if (decode_sbac_bin(sbac, &sbac->ctx_models[CTX_INTRA_C_DM_FLAG])) return luma_mode;
    u32 n = decode_zero_run(sbac, 3, &sbac->ctx_models[CTX_INTRA_C_CAND]) + 1;
    if (cand != 0 && n >= cand) n++;
    if (n > SVAC3D_INTRA_CHROMA_BI) {
        // Only three candidates remain beside the luma one; a fourth run value points
        // past the table and is reported, not looked up.
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] assert: %s\n", "decode_intra_dir_c", 1083,
                   "ipm < SVAC3D_INTRA_CHROMA_BI");
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] assert: %s\n", "decode_intra_dir_c", 1107, "0");
        return n;
    }
    return kChromaCandidate[n - 1];
}

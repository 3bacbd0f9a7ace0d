// Residual flags and the CU delta QP.
#include <algorithm>

#include "dec_obj.h"
#include "parse/syntax.h"

// An escaping delta QP ends after this many zero bins even without its 1 bin.
constexpr u32 DELTA_QP_MAX_ZEROS = 65;

u32 decode_ctp_zero_flag(svac3_sbac *sbac, const svac3_tree_node *node)
{
    const bool large = node->log2_width >= 7 || node->log2_height >= 7;
    return decode_sbac_bin(sbac, &sbac->ctx_models[CTX_CTP_ZERO_FLAG + (large ? 1 : 0)]);
}

u32 decode_cbf(svac3d_dec_obj *, svac3_sbac *sbac, u32 comp)
{
    return decode_sbac_bin(sbac, &sbac->ctx_models[CTX_CBF + comp]);
}

i32 decode_cu_delta_qp(svac3_sbac *sbac)
{
    svac3_ctx_model *ctx = sbac->ctx_models;
    const u32 first = CTX_DELTA_QP_FIRST + (u32)std::clamp(sbac->dqp_cnt, 0, 2);
    if (decode_sbac_bin(sbac, &ctx[first])) return 0;
    const i32 mag = (i32)decode_zero_run(sbac, DELTA_QP_MAX_ZEROS, &ctx[CTX_DELTA_QP]) + 1;
    return decode_sbac_bypass(sbac) ? -mag : mag;
}

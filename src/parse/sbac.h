// Two-rate binary arithmetic decoder: the entropy engine under every CTU syntax element.
// The bin steps are inline here because the element decoders run them in their own loops.
#pragma once
#include <cstdint>

#include "common/types.h"

struct svac3d_dec_obj;

// Context word: bit 0 mps, bits 1-10 prob_lt, bits 11-20 prob_st, bits 21-25 cnt.
// Both estimates are LPS probabilities in units of 1/2048. Bits 26-31 pass unchanged.
struct svac3_ctx_model {
    u32 word;

    constexpr u32 mps() const { return word & 1u; }
    constexpr u32 prob_lt() const { return (word >> 1) & 0x3FFu; }
    constexpr u32 prob_st() const { return (word >> 11) & 0x3FFu; }
    constexpr u32 cnt() const { return (word >> 21) & 0x1Fu; }
    static constexpr svac3_ctx_model make(u32 mps, u32 prob_lt, u32 prob_st, u32 cnt)
    {
        return {(mps & 1u) | (prob_lt & 0x3FFu) << 1 | (prob_st & 0x3FFu) << 11 | (cnt & 0x1Fu) << 21};
    }
};
static_assert(sizeof(svac3_ctx_model) == 4);

// mps 0, both estimates 1023, cnt 0.
constexpr u32 SBAC_CTX_INIT_WORD = 0x1FFFFEu;
static_assert(svac3_ctx_model::make(0, 1023, 1023, 0).word == SBAC_CTX_INIT_WORD);

// First index of each element's contexts in ctx_models. Gaps are words no element reads.
enum svac3_ctx_idx : u32 {
    CTX_SKIP_FLAG = 0,           // 0-2 by skipped neighbours, 3 for small blocks
    CTX_SKIP_IDX = 4,
    CTX_DIRECT_FLAG = 7,         // 7-8
    CTX_REFIDX = 9,              // 9-11 by bin index, capped at 2
    CTX_MVD_HOR = 12,            // 12-14 by bin index
    CTX_MVD_VER = 15,            // 15-17
    CTX_INTRA_MPM_FLAG = 18,
    CTX_INTRA_REM = 19,          // 19-23: remainder bins of weight 16, 8, 4, 2, 1
    CTX_INTRA_MPM_IDX = 24,
    CTX_INTRA_C_DM_FLAG = 25,
    CTX_INTRA_C_CAND = 26,
    CTX_INTRA_REM_32 = 28,       // remainder bin of weight 32
    CTX_PRED_MODE = 32,          // 32-36
    CTX_CONS_MODE = 38,
    CTX_CTP_ZERO_FLAG = 39,      // 39-40
    CTX_CBF = 41,                // 41-43: Y, Cb, Cr
    CTX_DELTA_QP_FIRST = 44,     // 44-46 by dqp_cnt, capped at 2
    CTX_DELTA_QP = 47,
    CTX_SIG_LUMA_SMALL = 48,     // 48-64: scan regions of at most 4 positions
    CTX_SIG_LUMA_MID = 65,       // 65-81: 5..16 positions
    CTX_SIG_LUMA_LARGE = 82,     // 82-98: above 16 positions
    CTX_SIG_CHROMA = 99,         // 99-107
    CTX_LEVEL_LUMA = 108,        // 108-124
    CTX_LEVEL_CHROMA = 125,      // 125-129
    CTX_SRCC_X_PREFIX = 130,     // 130-144 luma, 145-154 unused, 155-157 chroma
    CTX_SRCC_Y_PREFIX = 158,     // 158-172 luma, 173-182 unused, 183-185 chroma
    CTX_SPLIT_FLAG = 186,        // 186-188
    CTX_BT_SPLIT_FLAG = 190,     // 190-198
    CTX_SPLIT_DIR = 199,         // 199-203
    CTX_SPLIT_MODE = 204,        // 204-206
    CTX_SAO_MERGE_MODE = 207,    // 207-209
    CTX_SAO_MODE = 210,
    CTX_SAO_BO_ZERO_FLAG = 211,
    SBAC_CTX_NUM = 212,
};

// Chroma scan-region prefixes sit this far above the luma ones.
constexpr u32 SRCC_CHROMA_CTX_OFFSET = 25;
static_assert(CTX_SRCC_X_PREFIX + SRCC_CHROMA_CTX_OFFSET == 155);
static_assert(CTX_SRCC_Y_PREFIX + SRCC_CHROMA_CTX_OFFSET == 183);

// LPS increments of the short-window estimate; only entries 3 and 4 are reached.
inline constexpr u16 cwr2LGS[10] = {427, 427, 427, 197, 95, 46, 23, 12, 6, 3};

// An EG0 prefix ends after this many zero bins even without its 1 bin.
constexpr u32 EG0_MAX_PREFIX = 65;

struct svac3_sbac {
    const u8 *bs_start;
    const u8 *bstream;   // next byte to enter value
    const u8 *bs_end;    // one past the last payload byte; never read
    u32 range;           // 256..511 between bins
    u32 value;
    i32 bit_cnt;         // position at which the next byte enters; a byte enters when it is >= 0
    svac3_ctx_model ctx_models[SBAC_CTX_NUM];
    i32 pred_qp;
    i32 dqp_cnt;
    u8 adapt_thr;        // cnt below it adapts with the fast shifts (I 0, P 3)
    u8 adapt_lim;        // cnt at which prob_lt adapts on its own (I 8, P 16)
    // Bytes read as 0 because the data had ended; the patch driver clears it. A
    // codeword that needs any has lost its end.
    u32 past_end;
};

// Allocates the state through the block manager into dec->sbac; NULL on failure.
svac3_sbac *svac3_cabac_init(svac3d_dec_obj *dec);
// Resets every context word; contexts do not depend on the picture type.
void svac3_sbac_ctx_init(svac3_sbac *sbac, i32 pic_type);
// Starts a codeword at bstream. Bytes at or past bs_end read as 0.
void dec_sbac_init(svac3_sbac *sbac);

namespace sbac_detail {

// Bytes enter as soon as the position is not negative. Past bs_end the position still drops
// by 8 as if a zero byte had entered, so bit_cnt stays bounded however long decoding runs on.
inline void byte_input(svac3_sbac *sbac)
{
    while (sbac->bit_cnt >= 0) {
        if (sbac->bstream < sbac->bs_end) sbac->value += (u32)*sbac->bstream++ << sbac->bit_cnt;
        else sbac->past_end++;
        sbac->bit_cnt -= 8;
    }
}

// floor(log2 x) for x in 1..511.
inline u32 log2_floor(u32 x) { return 31u - (u32)__builtin_clz(x); }

inline u32 bypass_r7(svac3_sbac *sbac, u32 r7)
{
    const u32 bin = sbac->value >= r7;
    sbac->value = (sbac->value - (r7 & (0u - bin))) << 1;
    sbac->bit_cnt += 1;
    byte_input(sbac);
    return bin;
}

} // namespace sbac_detail

// One regular bin on the given context word, which is updated.
inline u32 decode_sbac_bin(svac3_sbac *sbac, svac3_ctx_model *ctx)
{
    const u32 w = ctx->word;
    const u32 mps = w & 1u;
    const u32 lt = (w >> 1) & 0x3FFu;
    const u32 st = (w >> 11) & 0x3FFu;
    const u32 cnt = (w >> 21) & 0x1Fu;
    const u32 keep = w & 0xFC000000u;

    u32 p = (lt + st + 1) >> 1;
    p = p < 6 ? 6 : p;  // keeps the LPS sub-range at 1 or more
    const u32 range = sbac->range;
    const u32 rmps = range - (p >> 2);
    const u32 s = rmps < 256;
    const u32 rm = rmps | 0x100u;
    const u32 t = rm << (8 - s);
    const u32 a = cnt < sbac->adapt_thr ? 3u : 4u;
    const bool at_lim = cnt == sbac->adapt_lim;

    if (sbac->value < t) {
        sbac->range = rm;
        sbac->value <<= s;
        sbac->bit_cnt += (i32)s;
        sbac_detail::byte_input(sbac);
        const u32 st2 = st - (st >> a) - (st >> (a + 2));
        const u32 lt2 = at_lim ? lt - (lt >> 6) - (lt >> 8) : st2;
        const u32 cnt2 = cnt + (cnt == 0);
        ctx->word = keep | cnt2 << 21 | st2 << 11 | lt2 << 1 | mps;
        return mps;
    }

    const u32 rlps = (range << s) - rm;
    const u32 k = 8 - sbac_detail::log2_floor(rlps);
    sbac->range = rlps << k;
    sbac->value = (sbac->value - t) << (k + s);
    sbac->bit_cnt += (i32)(k + s);
    sbac_detail::byte_input(sbac);

    u32 st2 = st + cwr2LGS[a];
    u32 lt2 = at_lim ? lt + 23 : st2;
    const u32 cnt2 = at_lim ? cnt : (cnt + 1) & 31u;
    const u32 flip = (st2 > 1023) | (lt2 > 1023);
    st2 = st2 > 1023 ? 2047 - st2 : st2;
    lt2 = lt2 > 1023 ? 2047 - lt2 : lt2;
    ctx->word = keep | cnt2 << 21 | st2 << 11 | lt2 << 1 | (mps ^ flip);
    return 1 - mps;
}

inline u32 decode_sbac_bypass(svac3_sbac *sbac) { return sbac_detail::bypass_r7(sbac, sbac->range << 7); }

// Terminating bin: the end-of-patch flag and the flag before PCM samples. After a 1 bytes
// enter only while the position is above 0, so bstream is then the first byte after the
// codeword.
inline u32 decode_patch_end_flag(svac3_sbac *sbac)
{
    const u32 rmps = sbac->range - 1;
    const u32 s = rmps < 256;
    const u32 rm = rmps | 0x100u;
    const u32 t = rm << (8 - s);
    if (sbac->value < t) {
        sbac->range = rm;
        sbac->value <<= s;
        sbac->bit_cnt += (i32)s;
        sbac_detail::byte_input(sbac);
        return 0;
    }
    // The LPS sub-range is 1, renormalised by 8.
    sbac->range = 256;
    sbac->value = (sbac->value - t) << (8 + s);
    sbac->bit_cnt += (i32)(8 + s);
    while (sbac->bit_cnt > 0) {
        if (sbac->bstream < sbac->bs_end) sbac->value += (u32)*sbac->bstream++ << sbac->bit_cnt;
        else sbac->past_end++;
        sbac->bit_cnt -= 8;
    }
    return 1;
}

// n bypass bins (n <= 32), the first one the most significant.
inline u32 decode_bypass_bits_msb(svac3_sbac *sbac, u32 n)
{
    const u32 r7 = sbac->range << 7;
    u32 v = 0;
    for (u32 i = 0; i < n; i++) v = v << 1 | sbac_detail::bypass_r7(sbac, r7);
    return v;
}

// n bypass bins (n <= 32), the first one the least significant.
inline u32 decode_bypass_bits_lsb(svac3_sbac *sbac, u32 n)
{
    const u32 r7 = sbac->range << 7;
    u32 v = 0;
    for (u32 i = 0; i < n; i++) v |= sbac_detail::bypass_r7(sbac, r7) << i;
    return v;
}

// Zero-run code with limit m: the number of 0 bins before a 1, at most m. Bin i is read
// on ctx_at(i).
template <typename CtxAt>
inline u32 decode_zero_run(svac3_sbac *sbac, u32 m, CtxAt ctx_at)
{
    u32 n = 0;
    while (n < m && decode_sbac_bin(sbac, ctx_at(n)) == 0) n++;
    return n;
}

inline u32 decode_zero_run(svac3_sbac *sbac, u32 m, svac3_ctx_model *ctx)
{
    u32 n = 0;
    while (n < m && decode_sbac_bin(sbac, ctx) == 0) n++;
    return n;
}

// One-run code with limit m: the number of 1 bins before a 0, at most m.
template <typename CtxAt>
inline u32 decode_one_run(svac3_sbac *sbac, u32 m, CtxAt ctx_at)
{
    u32 n = 0;
    while (n < m && decode_sbac_bin(sbac, ctx_at(n)) == 1) n++;
    return n;
}

inline u32 decode_zero_run_bypass(svac3_sbac *sbac, u32 m)
{
    const u32 r7 = sbac->range << 7;
    u32 n = 0;
    while (n < m && sbac_detail::bypass_r7(sbac, r7) == 0) n++;
    return n;
}

// EG0 code in bypass bins: k zero bins, a 1, then a k-bin suffix. A prefix of 32 or more
// zeros only comes from a malformed stream: its suffix is still read, the value saturates.
inline u32 decode_eg0_bypass(svac3_sbac *sbac)
{
    const u32 r7 = sbac->range << 7;
    u32 k = 0;
    while (k < EG0_MAX_PREFIX && sbac_detail::bypass_r7(sbac, r7) == 0) k++;
    u32 suffix = 0;
    for (u32 i = 0; i < k; i++) suffix = suffix << 1 | sbac_detail::bypass_r7(sbac, r7);
    return k < 32 ? (1u << k) - 1 + suffix : UINT32_MAX;
}

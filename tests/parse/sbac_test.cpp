/*
 * Checks the arithmetic decoder bin by bin against worked values of its state: range, value, bit
 * position, bytes taken and context word. An Engine owns a copy of the input and a started
 * decoder, which begins at range 511 and position -7. The position, bit_cnt, climbs with each
 * shifted bit towards 0, where another byte enters and it drops by 8. Hand-picked bytes force a
 * bin to one side, while the bin-string test takes its input from the stream writer's encoder. The
 * last test looks at the decoder state inside an instance made by svac3d_create.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "dec_obj.h"
#include "parse/sbac.h"
#include "support/host.h"
#include "svac3w/arith_encoder.h"

namespace {

// thr is the count below which the short-window estimate takes its fast steps. lim is the count at
// which the long-window estimate stops copying the short one. With kI's thr of 0 the fast steps
// never apply; with kP they apply at counts 0 to 2.
struct Adapt {
    u8 thr, lim;
};
constexpr Adapt kI{0, 8};
constexpr Adapt kP{3, 16};

// A decoder on a heap copy of exactly the given bytes, so that any read past them is
// caught by the address sanitizer.
struct Engine {
    // sb holds raw pointers into this buffer, so the buffer must live as long as sb is used.
    std::unique_ptr<u8[]> buf;
    size_t size = 0;
    svac3_sbac sb{};

    Engine(const std::vector<u8> &bytes, Adapt a) : buf(new u8[bytes.size()]), size(bytes.size())
    {
        // The data() of an empty vector may be null, which memcpy must not be given even for zero
        // bytes.
        if (size) std::memcpy(buf.get(), bytes.data(), size);
        sb.adapt_thr = a.thr;
        sb.adapt_lim = a.lim;
        svac3_sbac_ctx_init(&sb, 0);
        sb.bs_start = sb.bstream = buf.get();
        sb.bs_end = buf.get() + size;
        // Comes last because it reads the first bytes through the pointers set above.
        dec_sbac_init(&sb);
    }
    ptrdiff_t consumed() const { return sb.bstream - sb.bs_start; }
};

struct FreshBinCase {
    const char *name;
    std::vector<u8> bytes;
    Adapt adapt;
    u32 bin, range;
    i32 bit_cnt;
    ptrdiff_t consumed;
    u32 mps, prob;  // both estimates agree after a first bin
};

TEST(Sbac, FirstRegularBinOnFreshContext)
{
    // A fresh context has MPS 0 and both estimates at 1023, which splits range 511 into 256 for
    // the MPS and 255 for the LPS. Zeros take the MPS, and 256 needs no shift. Ones take the LPS,
    // and 255 doubles to 510 with one shift, from -7 to -6. An MPS lowers the estimate by shifted
    // copies of itself: 1023 - 127 - 31 = 865 for P, 1023 - 63 - 15 = 945 for I. An LPS that
    // passes 1023 is reflected and flips the MPS: 2047 - (1023 + 197) = 827.
    const FreshBinCase cases[] = {
        {"zeros_P", {0x00, 0x00, 0xAA, 0xAA}, kP, 0, 256, -7, 2, 0, 865},
        {"zeros_I", {0x00, 0x00, 0xAA, 0xAA}, kI, 0, 256, -7, 2, 0, 945},
        {"ones_P", {0xFF, 0xFF, 0xAA, 0xAA}, kP, 1, 510, -6, 2, 1, 827},  // 1023 + 197 reflected
        {"ones_I", {0xFF, 0xFF, 0xAA, 0xAA}, kI, 1, 510, -6, 2, 1, 929},  // 1023 + 95 reflected
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Engine e(c.bytes, c.adapt);
        EXPECT_EQ(e.sb.range, 511u);
        EXPECT_EQ(e.sb.value, (u32)((c.bytes[0] << 8) + c.bytes[1]) << 1);
        svac3_ctx_model &ctx = e.sb.ctx_models[CTX_SPLIT_FLAG];
        EXPECT_EQ(decode_sbac_bin(&e.sb, &ctx), c.bin);
        EXPECT_EQ(e.sb.range, c.range);
        EXPECT_EQ(e.sb.bit_cnt, c.bit_cnt);
        EXPECT_EQ(e.consumed(), c.consumed);
        // The first bin takes the count from 0 to 1 even when it is the MPS; in the update test
        // below, an MPS at count 2 leaves the count alone.
        EXPECT_EQ(ctx.word, svac3_ctx_model::make(c.mps, c.prob, c.prob, 1).word);
    }
}

struct UpdateCase {
    const char *name;
    Adapt adapt;
    bool lps;  // decoded from FF FF (always the LPS) or from 00 00 (always the MPS)
    svac3_ctx_model in, out;
};

TEST(Sbac, ContextUpdateOnPlantedWords)
{
    using M = svac3_ctx_model;
    // make takes the MPS, the long estimate, the short estimate and the count. Below the limit the
    // long estimate becomes a copy of the new short one: in fast_mps, 800 - 100 - 25 = 675 lands
    // in both. At the limit each takes its own step: in settled_lps the short one gains 95 and the
    // long one 23. A sum above 1023 reflects, as 1010 + 23 = 1033 gives 2047 - 1033 = 1014, and
    // the MPS flips once even if both reflect.
    const UpdateCase cases[] = {
        // Once cnt has reached the limit the long window adapts on its own and cnt stays.
        {"settled_mps", kI, false, M::make(0, 500, 300, 8), M::make(0, 492, 278, 8)},
        {"settled_lps", kP, true, M::make(1, 500, 300, 16), M::make(1, 523, 395, 16)},
        {"settled_lps_only_lt_reflects", kI, true, M::make(0, 1010, 100, 8), M::make(1, 1014, 195, 8)},
        {"both_reflect_one_flip", kI, true, M::make(0, 1010, 1000, 8), M::make(1, 1014, 952, 8)},
        // Below adapt_thr the short window moves with the shifts 3 and 5 and the step 197.
        {"fast_mps", kP, false, M::make(1, 900, 800, 2), M::make(1, 675, 675, 2)},
        {"fast_lps_counts", kP, true, M::make(0, 999, 400, 2), M::make(0, 597, 597, 3)},
        {"slow_lps_counts", kP, true, M::make(0, 999, 400, 3), M::make(0, 495, 495, 4)},
        {"cnt_above_limit_wraps", kI, true, M::make(0, 200, 200, 31), M::make(0, 295, 295, 0)},
        {"cnt_above_limit_mps_keeps", kI, false, M::make(0, 200, 200, 31), M::make(0, 185, 185, 31)},
        {"high_bits_kept", kI, false, {0xFC000000u | M::make(0, 200, 200, 31).word},
         {0xFC000000u | M::make(0, 185, 185, 31).word}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Engine e(c.lps ? std::vector<u8>{0xFF, 0xFF} : std::vector<u8>{0x00, 0x00}, c.adapt);
        svac3_ctx_model ctx = c.in;
        // Compared with the MPS of c.in, since the call may already have flipped the one in ctx.
        EXPECT_EQ(decode_sbac_bin(&e.sb, &ctx), c.lps ? 1 - c.in.mps() : c.in.mps());
        EXPECT_EQ(ctx.mps(), c.out.mps());
        EXPECT_EQ(ctx.prob_lt(), c.out.prob_lt());
        EXPECT_EQ(ctx.prob_st(), c.out.prob_st());
        // Settled means a count equal to the limit, not above it: the rows with count 31 and limit
        // 8 still copy the short estimate into the long one. An LPS there wraps the 5-bit count to
        // 0.
        EXPECT_EQ(ctx.cnt(), c.out.cnt());
        // The whole word also covers the bits above the count, which an update must leave as they
        // were.
        EXPECT_EQ(ctx.word, c.out.word);
    }
}

TEST(Sbac, LpsShareNeverBelowOne)
{
    using M = svac3_ctx_model;
    struct Row {
        M ctx;
        u32 value;  // after the LPS from FF FF with 0xAA next
        i32 bit_cnt;
    };
    // Estimates whose mean is below 6 behave like a mean of 6: an LPS share of 1.
    const u32 share1 = ((0x1FFFEu - (510u << 8)) << 8) + (0xAAu << 1);
    // FF FF starts at value 0x1FFFE. A share of 1 needs 8 shifts to reach range 256; -7 + 8 = 1,
    // so the new byte enters one bit up and the position becomes -7. A share of 2 needs 7 shifts,
    // which land on 0, so the byte enters unshifted and the position becomes -8.
    const u32 share2 = ((0x1FFFEu - (509u << 8)) << 7) + 0xAAu;
    // Without the floor a share could come out as 0, and no number of shifts brings a range of 0
    // back to 256. The last row lies above the floor and shows the next share, 2.
    const Row rows[] = {
        {M::make(0, 0, 0, 0), share1, -7},
        {M::make(0, 3, 4, 0), share1, -7},
        {M::make(0, 5, 6, 0), share1, -7},
        {M::make(0, 7, 8, 0), share2, -8},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.ctx.word);
        Engine e({0xFF, 0xFF, 0xAA, 0xAA}, kI);
        M ctx = r.ctx;
        EXPECT_EQ(decode_sbac_bin(&e.sb, &ctx), 1u);
        EXPECT_EQ(e.sb.range, 256u);
        EXPECT_EQ(e.sb.value, r.value);
        EXPECT_EQ(e.sb.bit_cnt, r.bit_cnt);
        EXPECT_EQ(e.consumed(), 3);
    }
}

TEST(Sbac, TerminatingBin)
{
    struct Row {
        const char *name;
        std::vector<u8> bytes;
        bool mps_first;  // one MPS on a fresh context first: range 256
        u32 bin, range;
        i32 bit_cnt;
        ptrdiff_t consumed;
    };
    // A terminating 1 has a share of 1, so range 511 splits into 510 and 1. From range 256 the
    // split acts on a doubled range, 511 and 1 out of 512, so a 1 costs nine shifts: -7 + 9 - 8 =
    // -6 with one byte loaded. In one_from_256, 7F E0 gives value 0xFFC0, just below 256 << 8, so
    // the first bin is the MPS; doubled to 0x1FF80 it is above 511 << 8 = 0x1FF00, so the second
    // is a 1.
    const Row rows[] = {
        // The shift by 8 leaves the position at 1, so byte x enters.
        {"one_after_start", {0xFF, 0x00, 0x5A, 0x77}, false, 1, 256, -7, 3},
        {"zero_after_start", {0x00, 0x00, 0x5A, 0x77}, false, 0, 510, -7, 2},
        // From range 256: a 0 doubles back to 511 with a one-bit shift.
        {"zero_from_256", {0x00, 0x00, 0x5A, 0x77}, true, 0, 511, -6, 2},
        {"one_from_256", {0x7F, 0xE0, 0xFF, 0x77}, true, 1, 256, -6, 3},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Engine e(r.bytes, kP);
        if (r.mps_first) {
            svac3_ctx_model ctx{SBAC_CTX_INIT_WORD};
            ASSERT_EQ(decode_sbac_bin(&e.sb, &ctx), 0u);
            ASSERT_EQ(e.sb.range, 256u);
        }
        EXPECT_EQ(decode_patch_end_flag(&e.sb), r.bin);
        EXPECT_EQ(e.sb.range, r.range);
        EXPECT_EQ(e.sb.bit_cnt, r.bit_cnt);
        EXPECT_EQ(e.consumed(), r.consumed);
    }
}

// A terminating 1 that lands on position 0 loads no byte; a regular LPS with the same
// arithmetic (an LPS share of 1) does.
TEST(Sbac, TerminatingOneLoadsLazily)
{
    const std::vector<u8> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0x3C, 0x11};
    Engine term(bytes, kI), reg(bytes, kI);
    for (Engine *e : {&term, &reg}) {
        // Seven bins take the position from -7 to 0, where the third byte enters and sets it to
        // -8. The eight shifts of a share of 1 then end exactly on 0.
        for (int i = 0; i < 7; i++) (void)decode_sbac_bypass(&e->sb);
        ASSERT_EQ(e->sb.bit_cnt, -8);
        ASSERT_EQ(e->consumed(), 3);
    }
    EXPECT_EQ(decode_patch_end_flag(&term.sb), 1u);
    svac3_ctx_model ctx = svac3_ctx_model::make(0, 6, 6, 0);
    EXPECT_EQ(decode_sbac_bin(&reg.sb, &ctx), 1u);

    EXPECT_EQ(term.sb.range, 256u);
    EXPECT_EQ(reg.sb.range, 256u);
    EXPECT_EQ(term.sb.bit_cnt, 0);
    // bstream stays on the byte right after the codeword, where raw bytes or a restart by
    // dec_sbac_init pick up. Loading here would skip that byte.
    EXPECT_EQ(term.consumed(), 3);
    EXPECT_EQ(reg.sb.bit_cnt, -8);
    EXPECT_EQ(reg.consumed(), 4);
    // Both engines did the same subtraction and shifts, so only the loaded byte 0xFF separates
    // their values.
    EXPECT_EQ(reg.sb.value, term.sb.value + 0xFFu);
}

TEST(Sbac, BypassBins)
{
    Engine e({0x00, 0x00, 0xAA}, kI);
    // The seventh bin brings in 0xAA and sets the position to -8; the eighth leaves it at -7. A
    // bypass bin compares value with half the range and then doubles value, so range stays 511.
    for (int i = 0; i < 8; i++) EXPECT_EQ(decode_sbac_bypass(&e.sb), 0u);
    EXPECT_EQ(e.sb.range, 511u);
    EXPECT_EQ(e.sb.bit_cnt, -7);
    EXPECT_EQ(e.consumed(), 3);

    // Top half from the start: value 0xFF00 << 1 is at or above 511 << 7.
    Engine f({0xFF, 0x00}, kI);
    EXPECT_EQ(decode_sbac_bypass(&f.sb), 1u);
    EXPECT_EQ(f.sb.value, ((0x1FE00u - (511u << 7)) << 1));
    EXPECT_EQ(f.sb.bit_cnt, -6);
}

// Running out of data: bins come from zero bits, bstream stops at bs_end, and the
// position stays bounded however many bins follow.
TEST(Sbac, DecodingPastTheEnd)
{
    // The sizes cover no data, half a start, exactly a start, and data that runs out during
    // decoding.
    for (size_t n : {0u, 1u, 2u, 5u}) {
        SCOPED_TRACE(n);
        std::vector<u8> data(n);
        for (size_t i = 0; i < n; i++) data[i] = (u8)(0x9D + 37 * i);
        std::vector<u8> padded = data;
        // ref reads real zero bytes where exact has none, so equal state after each step shows
        // that missing bytes act as zeros.
        padded.resize(n + 4096, 0);
        Engine exact(data, kP), ref(padded, kP);
        EXPECT_EQ(exact.sb.value, ref.sb.value);
        EXPECT_EQ(exact.consumed(), (ptrdiff_t)std::min<size_t>(n, 2));
        for (int i = 0; i < 3000; i++) {
            u32 a, b;
            switch (i % 5) {
            case 0:
            case 1:
                // 7 and 5 share no factor, so seven contexts take turns, and each engine adapts
                // its own copies.
                a = decode_sbac_bin(&exact.sb, &exact.sb.ctx_models[i % 7]);
                b = decode_sbac_bin(&ref.sb, &ref.sb.ctx_models[i % 7]);
                break;
            case 2:
                a = decode_eg0_bypass(&exact.sb);
                b = decode_eg0_bypass(&ref.sb);
                break;
            case 3:
                a = decode_sbac_bypass(&exact.sb);
                b = decode_sbac_bypass(&ref.sb);
                break;
            default:
                a = decode_patch_end_flag(&exact.sb);
                b = decode_patch_end_flag(&ref.sb);
                break;
            }
            ASSERT_EQ(a, b) << "bin " << i;
            ASSERT_EQ(exact.sb.range, ref.sb.range);
            ASSERT_EQ(exact.sb.value, ref.sb.value);
            ASSERT_LE(exact.sb.bstream, exact.sb.bs_end);
            ASSERT_GE(exact.sb.bit_cnt, -8);
            // A position of 0 is allowed because a terminating 1 that lands there loads nothing.
            ASSERT_LE(exact.sb.bit_cnt, 0);
        }
        EXPECT_EQ(exact.sb.bstream, exact.sb.bs_end);
        // A restart at the end reads zeros and does not move.
        dec_sbac_init(&exact.sb);
        EXPECT_EQ(exact.sb.value, 0u);
        EXPECT_EQ(exact.sb.bstream, exact.sb.bs_end);
    }
}

TEST(Sbac, StartWithFewerThanTwoBytes)
{
    struct Row {
        std::vector<u8> bytes;
        u32 value;
    };
    // A missing start byte counts as zero: 80 alone gives 0x8000 << 1 = 0x10000. The position is
    // -7 even then.
    const Row rows[] = {{{}, 0}, {{0x80}, 0x10000}, {{0xFF}, 0x1FE00}, {{0x12, 0x34}, 0x2468}};
    for (const Row &r : rows) {
        Engine e(r.bytes, kI);
        EXPECT_EQ(e.sb.value, r.value);
        EXPECT_EQ(e.sb.range, 511u);
        EXPECT_EQ(e.sb.bit_cnt, -7);
        EXPECT_EQ(e.sb.bstream, e.sb.bs_end);
    }
}

// The multi-bin forms read exactly their bins: a marker bin written after each code
// must come out right behind it.
TEST(Sbac, BinStringForms)
{
    enum Kind { ZeroRun, ZeroRunByBin, OneRun, ZeroRunBypass, Eg0, BitsMsb, BitsLsb };
    struct Row {
        Kind kind;
        // For Eg0, 0 means that value is encoded normally; any other number is a count of leading
        // zeros written by hand.
        u32 limit;  // run limit, or field width
        u32 value;
        u32 expect;
    };
    // Runs are tried at 0, inside and at the limit, since a run that reaches its limit has no stop
    // bin. Eg0 codes value + 1, so 6 (111 in binary) takes two leading zeros and 7 (1000) takes
    // three. 0xB and 0x13 differ from their bit reversals, so a wrong bit order shows.
    const Row rows[] = {
        {ZeroRun, 3, 0, 0}, {ZeroRun, 3, 2, 2}, {ZeroRun, 3, 3, 3}, {ZeroRun, 65, 65, 65}, {ZeroRun, 0, 0, 0},
        {ZeroRunByBin, 3, 1, 1}, {ZeroRunByBin, 3, 3, 3}, {OneRun, 7, 0, 0}, {OneRun, 7, 5, 5},
        {OneRun, 7, 7, 7}, {ZeroRunBypass, 7, 0, 0}, {ZeroRunBypass, 7, 6, 6}, {ZeroRunBypass, 7, 7, 7},
        {ZeroRunBypass, 1, 1, 1}, {Eg0, 0, 0, 0}, {Eg0, 0, 1, 1}, {Eg0, 0, 2, 2}, {Eg0, 0, 6, 6},
        {Eg0, 0, 7, 7}, {Eg0, 0, 1000, 1000}, {Eg0, 0, 0x7FFFFFFF, 0x7FFFFFFF},
        {Eg0, 0, 0xFFFFFFFE, 0xFFFFFFFE}, {Eg0, 0, 0xFFFFFFFF, UINT32_MAX},
        // Prefixes of 32 and more zeros come only from malformed streams; they saturate.
        {Eg0, 32, 0, UINT32_MAX}, {Eg0, 40, 0, UINT32_MAX}, {Eg0, 65, 0, UINT32_MAX},
        {BitsMsb, 4, 0xB, 0xB}, {BitsLsb, 4, 0xB, 0xB}, {BitsMsb, 32, 0x80000001, 0x80000001},
        {BitsLsb, 5, 0x13, 0x13},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " limit " << r.limit << " value " << r.value);
        for (const svac3w::Adaptation &a : {svac3w::kAdaptI, svac3w::kAdaptP}) {
            svac3w::ArithEncoder enc(a);
            svac3w::Context ec[3];
            svac3w::Context marker_ctx;
            // Move the contexts away from their start so that wrong contexts show.
            for (int i = 0; i < 3; i++)
                for (int j = 0; j <= 3 * i; j++) enc.encode_bin(ec[i], (u32)(j & 1));
            // Writes v bins that differ from stop, then the stop bin only if v is below the limit.
            // With by_bin the first two bins have their own contexts and the third context serves
            // bin 2 and later ones.
            auto run = [&](svac3w::Context *ctx, bool by_bin, u32 v, u32 lim, u32 stop) {
                for (u32 i = 0; i < v; i++) enc.encode_bin(ctx[by_bin ? std::min(i, 2u) : 0], 1 - stop);
                if (v < lim) enc.encode_bin(ctx[by_bin ? std::min(v, 2u) : 0], stop);
            };
            switch (r.kind) {
            case ZeroRun: run(ec, false, r.value, r.limit, 1); break;
            case ZeroRunByBin: run(ec, true, r.value, r.limit, 1); break;
            case OneRun: run(ec, false, r.value, r.limit, 0); break;
            case ZeroRunBypass:
                for (u32 i = 0; i < r.value; i++) enc.encode_bypass(0);
                if (r.value < r.limit) enc.encode_bypass(1);
                break;
            case Eg0:
                if (r.limit == 0) {
                    enc.encode_eg0(r.value);
                } else {
                    for (u32 i = 0; i < r.limit; i++) enc.encode_bypass(0);
                    // A prefix of the maximum length ends without a 1. The suffix has as many bits
                    // as the prefix, and the decoder must still read it although the result
                    // saturates, or the marker would be out of place.
                    if (r.limit < EG0_MAX_PREFIX) enc.encode_bypass(1);
                    for (u32 i = 0; i < r.limit; i++) enc.encode_bypass(i & 1);
                }
                break;
            case BitsMsb: enc.encode_bypass_bits_msb(r.value, (int)r.limit); break;
            case BitsLsb: enc.encode_bypass_bits_lsb(r.value, (int)r.limit); break;
            }
            enc.encode_bin(marker_ctx, 1);
            enc.encode_bypass(1);
            enc.encode_terminating(1);

            Engine e(enc.bytes(), {(u8)a.thr, (u8)a.lim});
            svac3_ctx_model *dc = &e.sb.ctx_models[CTX_REFIDX];
            // Repeats the encoder's warm-up so that dc matches ec: one bin on the first context,
            // four on the second, seven on the third.
            for (int i = 0; i < 3; i++)
                for (int j = 0; j <= 3 * i; j++) ASSERT_EQ(decode_sbac_bin(&e.sb, &dc[i]), (u32)(j & 1));
            u32 got = 0;
            switch (r.kind) {
            case ZeroRun: got = decode_zero_run(&e.sb, r.limit, dc); break;
            case ZeroRunByBin:
                got = decode_zero_run(&e.sb, r.limit, [&](u32 i) { return &dc[std::min(i, 2u)]; });
                break;
            case OneRun: got = decode_one_run(&e.sb, r.limit, [&](u32) { return dc; }); break;
            case ZeroRunBypass: got = decode_zero_run_bypass(&e.sb, r.limit); break;
            case Eg0: got = decode_eg0_bypass(&e.sb); break;
            case BitsMsb: got = decode_bypass_bits_msb(&e.sb, r.limit); break;
            case BitsLsb: got = decode_bypass_bits_lsb(&e.sb, r.limit); break;
            }
            EXPECT_EQ(got, r.expect);
            svac3_ctx_model marker{SBAC_CTX_INIT_WORD};
            EXPECT_EQ(decode_sbac_bin(&e.sb, &marker), 1u);
            EXPECT_EQ(decode_sbac_bypass(&e.sb), 1u);
            EXPECT_EQ(decode_patch_end_flag(&e.sb), 1u);
            EXPECT_EQ(e.sb.bstream, e.sb.bs_end);
            // Contexts that the form did not use must match too, which catches an update made to
            // the wrong one.
            for (int i = 0; i < 3; i++) EXPECT_EQ(dc[i].word, ec[i].pack());
        }
    }
}

TEST(Sbac, StateComesFromTheBlockManager)
{
    test::Host host;
    SVAC3D_INIT_PARAM p = host.param(352, 288);
    void *h = nullptr;
    ASSERT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
    // The handle points at the decoder object itself, so the test can read its fields directly.
    auto *dec = static_cast<svac3d_dec_obj *>(h);
    ASSERT_NE(dec->sbac, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dec->sbac) % 64, 0u);
    // Creation leaves the adaptation pair and bstream at zero; as Engine does, they must be set
    // before bins are decoded.
    EXPECT_EQ(dec->sbac->adapt_thr, 0);
    EXPECT_EQ(dec->sbac->adapt_lim, 0);
    EXPECT_EQ(dec->sbac->bstream, nullptr);
    svac3_sbac_ctx_init(dec->sbac, 1);
    for (const svac3_ctx_model &c : dec->sbac->ctx_models) EXPECT_EQ(c.word, SBAC_CTX_INIT_WORD);
    EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
    EXPECT_TRUE(host.live.empty());
}

} // namespace

// Random bin sequences through the stream writer's encoder and back through the decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "parse/sbac.h"
#include "svac3w/arith_encoder.h"

namespace {

enum class Op { Regular, Bypass, Term0, Pcm, RawNoTerm };

struct Step {
    Op op;
    u32 ctx = 0;
    u32 bin = 0;
    std::vector<u8> raw;
    size_t raw_at = 0;  // payload offset of the raw bytes
};

struct Setting {
    const char *name;
    svac3w::Adaptation adapt;
    bool planted;  // contexts start from random words instead of the reset word
    bool trim;     // zero tail, and trailing zero bytes dropped from the payload
};

struct Script {
    std::vector<Step> steps;
    std::vector<u32> init_words;
    std::vector<u32> final_words;  // the encoder's contexts at the end
    std::vector<u8> payload;
    size_t long_carries = 0;
};

constexpr u32 kContexts = 24;

Script make_script(uint32_t seed, const Setting &set)
{
    std::mt19937 rng(seed);
    auto uni = [&](u32 n) { return (u32)(rng() % n); };
    Script sc;
    std::vector<svac3w::Context> ctx(kContexts);
    for (u32 i = 0; i < kContexts; i++) {
        // Valid fields only: 10-bit estimates, a 5-bit counter.
        const u32 w = set.planted ? (uni(2) | uni(1024) << 1 | uni(1024) << 11 | uni(32) << 21) : 0x1FFFFEu;
        sc.init_words.push_back(w);
        ctx[i] = svac3w::Context::unpack(w);
    }
    // Each context draws its bins with its own, often skewed, probability of a 1.
    static const double kP1[] = {0.0005, 0.01, 0.05, 0.2, 0.5, 0.8, 0.95, 0.99, 0.9995};
    std::vector<double> p1(kContexts);
    for (u32 i = 0; i < kContexts; i++) p1[i] = kP1[uni(9)];
    std::uniform_real_distribution<double> u01(0, 1);

    svac3w::ArithEncoder enc(set.adapt);
    enc.set_zero_tail(set.trim);
    const u32 n = 2000 + uni(20000);
    const bool pcm_last = uni(4) == 0;  // a codeword of one terminating bin at the end
    for (u32 i = 0; i < n; i++) {
        Step st;
        const u32 r = uni(1000);
        if (r < 700) {
            st.op = Op::Regular;
            st.ctx = uni(kContexts);
            st.bin = u01(rng) < p1[st.ctx];
            enc.encode_bin(ctx[st.ctx], st.bin);
        } else if (r < 960) {
            st.op = Op::Bypass;
            st.bin = uni(2);
            enc.encode_bypass(st.bin);
        } else if (r < 992) {
            st.op = Op::Term0;
            enc.encode_terminating(0);
        } else {
            st.op = r < 998 ? Op::Pcm : Op::RawNoTerm;
            if (st.op == Op::Pcm)
                enc.encode_terminating(1);
            else
                enc.close_without_terminating();
            st.raw_at = enc.bytes().size();
            const u32 len = uni(4) == 0 ? uni(3) : uni(400);
            for (u32 k = 0; k < len; k++) st.raw.push_back(uni(3) == 0 ? 0 : (u8)uni(256));
            enc.raw_bytes(st.raw);
            enc.restart();
        }
        sc.steps.push_back(std::move(st));
    }
    if (pcm_last) {
        Step st;
        st.op = Op::Pcm;
        enc.encode_terminating(1);
        st.raw_at = enc.bytes().size();
        st.raw = {0x00, 0x5A, 0x00};
        enc.raw_bytes(st.raw);
        enc.restart();
        sc.steps.push_back(std::move(st));
    }
    enc.encode_terminating(1);
    sc.payload = enc.bytes();
    if (set.trim)
        while (!sc.payload.empty() && sc.payload.back() == 0) sc.payload.pop_back();
    for (const auto &c : ctx) sc.final_words.push_back(c.pack());
    sc.long_carries = enc.long_carries();
    return sc;
}

// Replays the script on the decoder, stopping at the first difference.
void replay(const Script &sc, const Setting &set, size_t untrimmed_size)
{
    // An exact-size heap copy: a read past the payload is an address-sanitizer error.
    std::unique_ptr<u8[]> buf(new u8[sc.payload.size()]);
    if (!sc.payload.empty()) std::memcpy(buf.get(), sc.payload.data(), sc.payload.size());
    auto sb = std::make_unique<svac3_sbac>();
    sb->adapt_thr = (u8)set.adapt.thr;
    sb->adapt_lim = (u8)set.adapt.lim;
    svac3_sbac_ctx_init(sb.get(), 0);
    svac3_ctx_model *ctx = &sb->ctx_models[CTX_SIG_LUMA_SMALL];
    for (u32 i = 0; i < kContexts; i++) ctx[i].word = sc.init_words[i];
    sb->bs_start = sb->bstream = buf.get();
    sb->bs_end = buf.get() + sc.payload.size();
    dec_sbac_init(sb.get());

    for (size_t i = 0; i < sc.steps.size(); i++) {
        const Step &st = sc.steps[i];
        switch (st.op) {
        case Op::Regular: ASSERT_EQ(decode_sbac_bin(sb.get(), &ctx[st.ctx]), st.bin) << "step " << i; break;
        case Op::Bypass: ASSERT_EQ(decode_sbac_bypass(sb.get()), st.bin) << "step " << i; break;
        case Op::Term0: ASSERT_EQ(decode_patch_end_flag(sb.get()), 0u) << "step " << i; break;
        case Op::Pcm:
        case Op::RawNoTerm:
            if (st.op == Op::Pcm) {
                ASSERT_EQ(decode_patch_end_flag(sb.get()), 1u) << "step " << i;
            }
            ASSERT_EQ((size_t)(sb->bstream - sb->bs_start), st.raw_at) << "step " << i;
            for (u8 b : st.raw) {
                ASSERT_LT(sb->bstream, sb->bs_end) << "step " << i;
                ASSERT_EQ(*sb->bstream, b) << "step " << i;
                sb->bstream++;
            }
            dec_sbac_init(sb.get());
            break;
        }
    }
    ASSERT_EQ(decode_patch_end_flag(sb.get()), 1u);
    // The last codeword ends where the decoder stops reading.
    if (set.trim)
        EXPECT_EQ(sb->bstream, sb->bs_end);
    else
        EXPECT_EQ((size_t)(sb->bstream - sb->bs_start), untrimmed_size);
    for (u32 i = 0; i < kContexts; i++) EXPECT_EQ(ctx[i].word, sc.final_words[i]) << "context " << i;
}

TEST(SbacRoundTrip, RandomBinSequences)
{
    const Setting settings[] = {
        {"I", svac3w::kAdaptI, false, false},
        {"P", svac3w::kAdaptP, false, false},
        {"I_planted", svac3w::kAdaptI, true, false},
        {"P_planted", svac3w::kAdaptP, true, false},
        {"I_trimmed", svac3w::kAdaptI, false, true},
        {"P_trimmed", svac3w::kAdaptP, true, true},
    };
    for (const Setting &set : settings) {
        size_t long_carries = 0, trimmed = 0, short_tail = 0;
        for (uint32_t seed = 1; seed <= 24; seed++) {
            SCOPED_TRACE(testing::Message() << set.name << " seed " << seed);
            Setting untrimmed = set;
            untrimmed.trim = false;
            Script sc = make_script(seed, set);
            const size_t full = set.trim ? make_script(seed, untrimmed).payload.size() : sc.payload.size();
            replay(sc, set, full);
            if (HasFatalFailure()) return;
            long_carries += sc.long_carries;
            trimmed += full - sc.payload.size();
            const Step &last = sc.steps.back();
            if (last.op == Op::Pcm && sc.payload.size() - (last.raw_at + last.raw.size()) < 2) short_tail++;
        }
        // The runs must reach the paths they are meant to cover.
        EXPECT_GT(long_carries, 0u) << set.name;
        if (set.trim) {
            EXPECT_GT(trimmed, 0u) << set.name;
            EXPECT_GT(short_tail, 0u) << set.name;
        }
    }
}

// A lone terminating 1 is the shortest codeword: FF 00 x, where x is free, and so are the
// last 8 bits before it.
TEST(SbacRoundTrip, ShortestCodeword)
{
    struct Row {
        bool zero_tail;
        std::vector<u8> bytes;
    };
    const Row rows[] = {{true, {0xFF, 0x00, 0x00}}, {false, {0xFF, 0x7F, 0x80}}};
    for (const Row &r : rows) {
        svac3w::ArithEncoder enc(svac3w::kAdaptP);
        enc.set_zero_tail(r.zero_tail);
        enc.encode_terminating(1);
        EXPECT_EQ(enc.bytes(), r.bytes);
        EXPECT_FALSE(enc.is_open());
    }
}

} // namespace

// A small bench for syntax-element tests: a decoder object whose per-picture maps are
// plain vectors of one small picture, bins encoded by the stream writer's encoder, and a
// decoder run over an exact-size copy of them followed by a sentinel that proves the
// element consumed exactly its own bins.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "dec_obj.h"
#include "parse/syntax.h"
#include "support/host.h"
#include "svac3w/arith_encoder.h"
#include "svac3w/binarise.h"

namespace syntax_test {

using svac3w::Bin;
using svac3w::kBypass;
constexpr int B = kBypass;

// Bypass bins after every element, then a terminating 1: a decoder that took one bin too
// many or too few reads a different pattern or stops elsewhere.
inline constexpr u32 kSentinel[] = {1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1};

// The per-4x4 maps of a picture w4 x h4 units, attached to a zeroed decoder object.
struct Bench {
    static constexpr u32 kW4 = 16;
    static constexpr u32 kH4 = 16;

    test::Host host;
    std::unique_ptr<svac3d_dec_obj> dec = std::make_unique<svac3d_dec_obj>();
    svac3_sbac sbac{};
    std::vector<u32> decode_order = std::vector<u32>(kW4 * kH4, 0xFFFFFFFFu);
    std::vector<u8> log2w = std::vector<u8>(kW4 * kH4, 0);
    std::vector<u8> log2h = std::vector<u8>(kW4 * kH4, 0);
    std::vector<u8> skip = std::vector<u8>(kW4 * kH4, 0);
    std::vector<i8> ipm = std::vector<i8>(kW4 * kH4, -1);
    std::unique_ptr<u8[]> payload;

    Bench()
    {
        dec->pUserData = &host;
        dec->LogFxn = test::host_log;
        dec->sbac = &sbac;
        svac3_rec_frame_status &r = dec->rec_frame_status;
        r.frame_width = kW4 * 4;
        r.frame_height = kH4 * 4;
        r.frame_width_in_4x4 = kW4;
        r.frame_height_in_4x4 = kH4;
        r.decode_order_map = decode_order.data();
        r.log2w_map = log2w.data();
        r.log2h_map = log2h.data();
        r.skip_map = skip.data();
        r.ipm_map = ipm.data();
    }

    svac3w::NeighbourMaps maps() const
    {
        return {decode_order.data(), log2w.data(), log2h.data(), skip.data(), ipm.data(), kW4};
    }

    // Starts the decoder on an exact-size heap copy, so that reading past it is a
    // sanitizer error.
    void start(const std::vector<u8> &bytes, svac3w::Adaptation a)
    {
        payload.reset(new u8[bytes.size()]);
        if (!bytes.empty()) std::memcpy(payload.get(), bytes.data(), bytes.size());
        sbac.adapt_thr = (u8)a.thr;
        sbac.adapt_lim = (u8)a.lim;
        svac3_sbac_ctx_init(&sbac, 0);
        sbac.bs_start = sbac.bstream = payload.get();
        sbac.bs_end = payload.get() + bytes.size();
        dec_sbac_init(&sbac);
    }
};

// A neighbouring 4x4 unit as the maps describe it. open: the node's side flag.
struct Nb {
    bool open = false;
    u32 order = 0;
    u8 log2w = 0;
    u8 log2h = 0;
    u8 skip = 0;
    i8 ipm = -1;
};
inline constexpr Nb kClosed{};

// Node at unit (4, 4) of the bench picture, decoded after every unit whose order is
// below 1000.
struct NodeSpec {
    u8 log2w;
    u8 log2h;
    Nb left;
    Nb up;
};

inline constexpr u32 kNodeUnit = 4 * Bench::kW4 + 4;
inline constexpr u32 kNodeOrder = 1000;

inline svac3_tree_node place(Bench &b, const NodeSpec &s)
{
    svac3_tree_node n{};
    n.x = n.y = 16;
    n.log2_width = s.log2w;
    n.log2_height = s.log2h;
    n.width = (u8)(1u << s.log2w);
    n.height = (u8)(1u << s.log2h);
    n.unit_idx = kNodeUnit;
    n.decode_order = kNodeOrder;
    n.left_avail = s.left.open;
    n.up_avail = s.up.open;
    auto set = [&](u32 u, const Nb &nb) {
        b.decode_order[u] = nb.order;
        b.log2w[u] = nb.log2w;
        b.log2h[u] = nb.log2h;
        b.skip[u] = nb.skip;
        b.ipm[u] = nb.ipm;
    };
    set(kNodeUnit - 1, s.left);
    set(kNodeUnit - Bench::kW4, s.up);
    return n;
}

inline svac3w::Node writer_node(const svac3_tree_node &n)
{
    return {n.log2_width, n.log2_height, n.unit_idx, n.decode_order, n.left_avail != 0, n.up_avail != 0};
}

// Encodes the bins with fresh contexts, then the sentinel.
struct Encoded {
    std::vector<u8> bytes;
    std::array<u32, SBAC_CTX_NUM> words;
};

inline Encoded encode_bins(const std::vector<Bin> &bins, svac3w::Adaptation a)
{
    svac3w::ArithEncoder enc(a);
    std::array<svac3w::Context, SBAC_CTX_NUM> ctx{};
    for (const Bin &b : bins) {
        if (b.ctx == kBypass)
            enc.encode_bypass(b.value);
        else
            enc.encode_bin(ctx.at((size_t)b.ctx), b.value);
    }
    for (u32 s : kSentinel) enc.encode_bypass(s);
    enc.encode_terminating(1);
    Encoded e;
    e.bytes = enc.bytes();
    for (size_t i = 0; i < ctx.size(); i++) e.words[i] = ctx[i].pack();
    return e;
}

// Reads the sentinel and checks that the codeword ends exactly there.
inline void expect_sentinel(Bench &b)
{
    for (u32 s : kSentinel) ASSERT_EQ(decode_sbac_bypass(&b.sbac), s) << "sentinel";
    ASSERT_EQ(decode_patch_end_flag(&b.sbac), 1u) << "sentinel";
    EXPECT_EQ(b.sbac.bstream, b.sbac.bs_end) << "codeword length";
}

// Decodes one element from its expected bins: the value, exact consumption, and the
// context words: exactly those of the bins changed, each as the encoder left it.
template <typename Decode>
void expect_decode(Bench &b, const std::vector<Bin> &bins, i64 value, Decode decode,
                   svac3w::Adaptation a = svac3w::kAdaptP)
{
    const Encoded e = encode_bins(bins, a);
    b.start(e.bytes, a);
    EXPECT_EQ((i64)decode(), value);
    expect_sentinel(b);
    std::set<u32> expected, touched;
    for (const Bin &bin : bins)
        if (bin.ctx != kBypass) expected.insert((u32)bin.ctx);
    for (u32 i = 0; i < SBAC_CTX_NUM; i++) {
        if (b.sbac.ctx_models[i].word != SBAC_CTX_INIT_WORD) touched.insert(i);
        EXPECT_EQ(b.sbac.ctx_models[i].word, e.words[i]) << "context " << i;
    }
    EXPECT_EQ(touched, expected);
}

// The bins the writer produces for one element.
template <typename Write>
std::vector<Bin> writer_bins(Write write, svac3w::Adaptation a = svac3w::kAdaptP)
{
    svac3w::ArithEncoder enc(a);
    svac3w::Binariser w(enc);
    std::vector<Bin> trace;
    w.set_trace(&trace);
    write(w);
    return trace;
}

inline std::vector<Bin> zeros(int ctx, u32 n)
{
    return std::vector<Bin>(n, Bin{ctx, 0});
}

inline std::vector<Bin> cat(std::initializer_list<std::vector<Bin>> parts)
{
    std::vector<Bin> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace syntax_test

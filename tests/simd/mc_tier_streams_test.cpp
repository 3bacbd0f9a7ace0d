// Whole streams decoded with the portable kernels and with the SIMD motion
// compensation: the conformance folder and random IPPP streams give the same
// pictures, on one thread and on the pool, with the motion-compensation twins alone
// and with every twin this processor runs. SVAC3D_RANDOM_SEEDS=N runs N random seeds
// instead of the few that CI runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "checkasm/checkasm.h"
#include "common/cpu.h"
#include "dec_obj.h"
#include "picture.h"
#include "support/decoder.h"
#include "support/host.h"
#include "svac3w/random_stream.h"

namespace {

namespace fs = std::filesystem;

enum class Tier { Portable, McTwins, Processor };
const char *name(Tier t) { return t == Tier::Portable ? "portable" : t == Tier::McTwins ? "MC twins" : "processor"; }

bool has_sse4() { return (checkasm::runnable_flags() & SVAC3D_CPU_SSE4) != 0; }

// The portable table with the motion-compensation slots 40-99 of the SSE4.1 tier, or
// the whole tier of this processor.
SVAC3D_FXN_TABLE table_of(Tier t)
{
    SVAC3D_FXN_TABLE k = checkasm::kernels_at(0);
    if (t == Tier::Portable) return k;
    if (t == Tier::Processor) return checkasm::kernels_at(checkasm::runnable_flags());
    const SVAC3D_FXN_TABLE simd = checkasm::kernels_at(SVAC3D_CPU_SSE4);
    std::copy(std::begin(simd.QuarterPelUnWpFxn), std::end(simd.QuarterPelUnWpFxn), k.QuarterPelUnWpFxn);
    std::copy(std::begin(simd.EighthPelUnWpFxn), std::end(simd.EighthPelUnWpFxn), k.EighthPelUnWpFxn);
    std::copy(std::begin(simd.QuarterPelWpFxn), std::end(simd.QuarterPelWpFxn), k.QuarterPelWpFxn);
    std::copy(std::begin(simd.QuarterPelWpAvgFxn), std::end(simd.QuarterPelWpAvgFxn), k.QuarterPelWpAvgFxn);
    std::copy(std::begin(simd.EighthPelWpFxn), std::end(simd.EighthPelWpFxn), k.EighthPelWpFxn);
    std::copy(std::begin(simd.EighthPelWpAvgFxn), std::end(simd.EighthPelWpAvgFxn), k.EighthPelWpAvgFxn);
    return k;
}

// Calls of the prediction slots that reached a SIMD kernel, through forwarders placed
// in the decoder's table.
LumaMcKernel g_luma[16];
ChromaMcKernel g_chroma[4];
std::atomic<u64> g_luma_calls[16], g_chroma_calls[4];
template <int I>
void luma_fwd(u8 *d, i32 ds, const u8 *s, i32 ss, i32 w, i32 h)
{
    g_luma_calls[I]++;
    g_luma[I](d, ds, s, ss, w, h);
}
template <int I>
void chroma_fwd(u8 *d, i32 ds, const u8 *s, i32 ss, i32 w, i32 h, i32 fx, i32 fy)
{
    g_chroma_calls[I]++;
    g_chroma[I](d, ds, s, ss, w, h, fx, fy);
}
template <size_t... I>
void count_luma(SVAC3D_FXN_TABLE &t, std::index_sequence<I...>)
{
    ((g_luma[I] = t.QuarterPelUnWpFxn[I], t.QuarterPelUnWpFxn[I] = luma_fwd<I>), ...);
}
template <size_t... I>
void count_chroma(SVAC3D_FXN_TABLE &t, std::index_sequence<I...>)
{
    ((g_chroma[I] = t.EighthPelUnWpFxn[I], t.EighthPelUnWpFxn[I] = chroma_fwd<I>), ...);
}

using Pictures = std::vector<std::vector<uint8_t>>;

// Every picture of the stream, decoded access unit by access unit on the tier's table.
Pictures decode(const std::vector<uint8_t> &bytes, u32 max_w, u32 max_h, u32 max_refs, Tier tier, bool pool)
{
    test::Host host;
    SVAC3D_INIT_PARAM p = host.param((int)max_w, (int)max_h);
    p.iMaxRefNum = (int32_t)max_refs;
    if (pool) {
        p.eThreadType = SVAC3D_MULTI_THREAD;
        p.iThreadNum = 3;
    }
    void *h = nullptr;
    Pictures pictures;
    EXPECT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
    if (!h) return pictures;
    SVAC3D_FXN_TABLE &t = static_cast<svac3d_dec_obj *>(h)->FxnTable;
    t = table_of(tier);
    if (tier != Tier::Portable) {
        count_luma(t, std::make_index_sequence<16>());
        count_chroma(t, std::make_index_sequence<4>());
    }
    test::feed_access_units(h, bytes, [&](uint32_t r, const SVAC3D_OUT_ARGS &out) {
        EXPECT_EQ(r, SVAC3D_OK);
        if (r != SVAC3D_OK || out.DecodeStatus != SVAC3D_STATUS_PICTURE) return;
        pictures.emplace_back();
        svac3dec::append_i420(out, &pictures.back());
    });
    EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
    return pictures;
}

// The stream decodes to the portable table's pictures on every tier, one thread and
// the pool.
void expect_same_on_every_tier(const std::vector<uint8_t> &bytes, u32 max_w, u32 max_h, u32 max_refs)
{
    const Pictures want = decode(bytes, max_w, max_h, max_refs, Tier::Portable, false);
    ASSERT_FALSE(want.empty());
    for (Tier t : {Tier::McTwins, Tier::Processor})
        for (bool pool : {false, true}) {
            SCOPED_TRACE(testing::Message() << name(t) << (pool ? ", pool" : ", one thread"));
            const Pictures got = decode(bytes, max_w, max_h, max_refs, t, pool);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); i++) EXPECT_TRUE(got[i] == want[i]) << "picture " << i;
        }
}

uint32_t seed_count(uint32_t ci)
{
    const char *e = std::getenv("SVAC3D_RANDOM_SEEDS");
    return e && *e ? (uint32_t)std::strtoul(e, nullptr, 10) : ci;
}

TEST(McTierStreams, ConformanceStreamsDecodeAlikeOnEveryTier)
{
    if (!has_sse4()) GTEST_SKIP() << "no SSE4.1 on this processor";
    int streams = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(SVAC3D_STREAM_DIR)) {
        if (e.path().extension() != ".svac") continue;
        SCOPED_TRACE(e.path().filename().string());
        std::ifstream in(e.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        expect_same_on_every_tier(bytes, 1920, 1088, 4);
        streams++;
        if (HasFailure()) return;
    }
    EXPECT_GT(streams, 0);
}

TEST(McTierStreams, RandomIpppStreamsDecodeAlikeOnEveryTier)
{
    if (!has_sse4()) GTEST_SKIP() << "no SSE4.1 on this processor";
    for (auto &c : g_luma_calls) c = 0;
    for (auto &c : g_chroma_calls) c = 0;
    svac3w::RandomStreamOptions o;
    o.pictures = 6;
    const uint32_t n = seed_count(6);
    for (uint32_t seed = 1; seed <= n; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        if (seed % 3 == 0) {
            o.max_width = 256;  // several CTU columns and rows, blocks at every picture edge
            o.max_height = 208;
        }
        const svac3w::RandomStream s = svac3w::random_stream(14000 + seed, o);
        ASSERT_TRUE(std::any_of(s.pictures.begin(), s.pictures.end(), [](const auto &p) { return p.p_picture; }));
        expect_same_on_every_tier(s.bytes, std::max(114u, s.max_width), std::max(114u, s.max_height), s.max_refs);
        if (HasFailure()) return;
    }
    for (int i = 0; i < 16; i++) EXPECT_GT(g_luma_calls[i], 0u) << "luma fractions " << i / 4 << ", " << i % 4;
    for (int i = 0; i < 4; i++) EXPECT_GT(g_chroma_calls[i], 0u) << "chroma kernel " << i;
}

} // namespace

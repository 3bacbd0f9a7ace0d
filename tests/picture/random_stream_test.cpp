// Random streams decoded through the public calls and checked against the writer's
// records. SVAC3D_RANDOM_SEEDS=N runs N seeds per test instead of the few that CI runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "picture/stream_check.h"

namespace {

using svac3w::RandomStream;
using test::round_trip;

uint32_t seed_count(uint32_t ci)
{
    const char *e = std::getenv("SVAC3D_RANDOM_SEEDS");
    return e && *e ? (uint32_t)std::strtoul(e, nullptr, 10) : ci;
}

// Seeds of the round trips below.
constexpr uint32_t kStreamSeeds = 1;
constexpr uint32_t kAuSeeds = 1001;

TEST(RandomStreams, RoundTripThroughTheStreamCall)
{
    static constexpr size_t kChunks[] = {0, 1, 13, 500, 4096};
    const uint32_t n = seed_count(12);
    for (uint32_t seed = 1; seed <= n; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const RandomStream s = svac3w::random_stream(kStreamSeeds + seed - 1);
        round_trip(s, false, kChunks[seed % 5]);
        if (HasFailure()) return;
    }
}

TEST(RandomStreams, RoundTripThroughTheAccessUnitCall)
{
    const uint32_t n = seed_count(12);
    for (uint32_t seed = 1; seed <= n; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const RandomStream s = svac3w::random_stream(kAuSeeds + seed - 1);
        round_trip(s, true, 0);
        if (HasFailure()) return;
    }
}

TEST(RandomStreams, LargerPicturesOfManyPatches)
{
    svac3w::RandomStreamOptions o;
    o.pictures = 3;
    o.max_width = 416;
    o.max_height = 336;
    const uint32_t n = seed_count(2);
    for (uint32_t seed = 1; seed <= n; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        round_trip(svac3w::random_stream(5000 + seed, o), seed % 2, 777);
        if (HasFailure()) return;
    }
}

// The streams CI decodes draw every kind of choice and code bins on every context word
// that 32x32 CTUs and the accepted sequence headers leave reachable.
TEST(RandomStreams, CoverEveryChoice)
{
    static const char *const kChoices[] = {
        "cbf.000", "cbf.001", "cbf.010", "cbf.011", "cbf.100", "cbf.101", "cbf.110", "cbf.111", "cbf.pass00",
        "cbf.pass01", "cbf.pass10", "cbf.pass11", "chroma.candidate", "chroma.dm", "chroma.n16", "chroma.n4",
        "chroma.n8", "chroma.pass_candidate", "chroma.pass_dm", "cons.inter", "cons.intra", "ctp.zero",
        "dqp.negative", "dqp.positive", "dqp.wrap_down", "dqp.wrap_up", "dqp.zero", "leaf.bottom_half",
        "leaf.size16", "leaf.size32", "leaf.size8", "level.escape", "level.huge", "luma_inter.n16",
        "luma_inter.n32", "luma_inter.n4", "luma_inter.n8", "luma_intra.n16", "luma_intra.n32", "luma_intra.n4",
        "luma_intra.n8", "mvd.large", "mvd.mid", "mvd.negative", "mvd.small", "mvd.zero", "parts.hor_ver",
        "parts.quad", "parts.ver_hor", "patch.header_aligned", "pcm.luma_only", "pcm.size16x16", "pcm.size32x16",
        "pcm.size32x32", "pcm.size8x8", "pcm.with_chroma", "picture.active_override", "picture.height_32k",
        "picture.height_32k16", "picture.i", "picture.p", "picture.patches_one", "picture.patches_several",
        "pred.direct0", "pred.direct3", "pred.inter_ref0", "pred.inter_ref_more", "pred.intra", "pred.intra_in_p",
        "pred.skip0", "pred.skip3", "region.any", "region.area16", "region.area4", "region.areamore",
        "region.column", "region.dc", "region.row", "region.small", "sao.band", "sao.edge_class0",
        "sao.edge_class1", "sao.edge_class2", "sao.edge_class3", "sao.merge_left", "sao.merge_up", "sao.off",
        "split.away", "split.bottom_half", "split.hor16", "split.hor32", "split.quad16", "split.quad32",
        "split.ver16", "split.ver32", "tree.bottom_half"};
    // Words no element reads (gaps between ranges), words of blocks or split nodes larger
    // than a CTU allows (40, 145-154, 173-182, 190-192, 202-203), the extended-quad split
    // mode (204-206), and luma significance words of regions of at most four positions
    // whose increments need more coded positions after them than such regions have, or
    // belong to positions that are inferred.
    static const std::set<int> kNever = {5,   6,   27,  29,  30,  31,  37,  40,  49,  53,  56,  57,  60,  61,  63,
                                         64,  145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 173, 174, 175, 176,
                                         177, 178, 179, 180, 181, 182, 189, 190, 191, 192, 202, 203, 204, 205, 206};
    std::set<std::string> seen;
    std::array<bool, svac3w::kNumContexts> used{};
    for (uint32_t first : {kStreamSeeds, kAuSeeds}) {
        for (uint32_t seed = first; seed < first + 12; seed++) {
            const RandomStream s = svac3w::random_stream(seed);
            for (const auto &c : s.choices) seen.insert(c.first);
            for (int i = 0; i < svac3w::kNumContexts; i++) used[i] = used[i] || s.contexts_used[i];
        }
    }
    for (const char *name : kChoices) EXPECT_TRUE(seen.count(name)) << name;
    for (int i = 0; i < svac3w::kNumContexts; i++) EXPECT_EQ(used[i], !kNever.count(i)) << "context " << i;
}

} // namespace

// Intra-mode and residual elements: bins, contexts, exact consumption, the chroma
// candidate that runs past the table, and the writer's bins for the same values.
#include "parse/syntax_bench.h"

namespace {

using namespace syntax_test;

// Remainder bins: weights 16, 8, 4, 2, 1 on contexts 19..23, then 32 on context 28.
std::vector<Bin> remainder_bins(u32 r)
{
    // The leading 0 on context 18 says the mode is not one of the two probable ones. The bit of
    // weight 32 comes last, not first: r = 18 gives 1 0 0 1 0 on contexts 19 to 23 and then 0 on
    // 28.
    return {{18, 0}, {19, (r >> 4) & 1}, {20, (r >> 3) & 1}, {21, (r >> 2) & 1},
            {22, (r >> 1) & 1}, {23, r & 1}, {28, (r >> 5) & 1}};
}

// The remainder numbers the 64 modes left once the two probable ones are taken out, so it has to
// step over each of them in ascending order. With the pair 10 and 20, remainder 18 passes 10 and
// becomes 19, while 19 becomes 20, meets the second mode and ends as 21. A 1 on context 18 instead
// selects from the pair, with context 24 giving the position.
TEST(IntraSyntax, LumaMode)
{
    struct Row {
        std::array<u8, 2> mpm;
        std::vector<Bin> bins;
        u32 mode;
    };
    const Row rows[] = {
        {{0, 2}, remainder_bins(0), 1},
        {{0, 2}, remainder_bins(1), 3},
        {{0, 2}, remainder_bins(63), 65},
        {{10, 20}, remainder_bins(9), 9},
        {{10, 20}, remainder_bins(10), 11},
        {{10, 20}, remainder_bins(18), 19},
        {{10, 20}, remainder_bins(19), 21},
        {{64, 65}, remainder_bins(63), 63},
        {{0, 1}, remainder_bins(0), 2},
        {{10, 20}, {{18, 1}, {24, 0}}, 10},
        {{10, 20}, {{18, 1}, {24, 1}}, 20},
        {{0, 33}, {{18, 1}, {24, 1}}, 33},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "mpm " << (int)r.mpm[0] << "," << (int)r.mpm[1] << " mode " << r.mode);
        Bench b;
        expect_decode(b, r.bins, r.mode, [&] { return decode_intra_dir(b.dec.get(), &b.sbac, r.mpm.data(), 2); });
        EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.intra_dir(r.mpm, r.mode); }), r.bins);
    }
}

// Every mode through the writer and back, for pairs at both ends and in the middle.
TEST(IntraSyntax, EveryLumaModeRoundTrips)
{
    // Adjacent pairs, such as 0 and 1, make one remainder step over both modes at once. Each pair
    // is in ascending order and holds two different modes.
    const std::array<u8, 2> pairs[] = {{0, 2}, {10, 20}, {0, 1}, {64, 65}, {31, 32}, {0, 65}};
    for (const auto &mpm : pairs) {
        for (u32 mode = 0; mode < 66; mode++) {
            SCOPED_TRACE(testing::Message() << "mpm " << (int)mpm[0] << "," << (int)mpm[1] << " mode " << mode);
            // The expected bins come from the writer here, so this checks that both sides agree;
            // the fixed bins in LumaMode tie them to the actual code.
            const std::vector<Bin> bins = writer_bins([&](svac3w::Binariser &w) { w.intra_dir(mpm, mode); });
            Bench b;
            expect_decode(b, bins, mode, [&] { return decode_intra_dir(b.dec.get(), &b.sbac, mpm.data(), 2); });
        }
    }
}

// Bins for a chroma mode that differs from luma: a 0 on context 25, then z zeros on context 26
// closed by a 1. At z = 3 the run has reached its limit and the 1 is left out.
std::vector<Bin> chroma_bins(u32 z)
{
    std::vector<Bin> bins = {{25, 0}};
    for (u32 i = 0; i < z; i++) bins.push_back({26, 0});
    if (z < 3) bins.push_back({26, 1});
    return bins;
}

// The run indexes the list 0, 24, 12, 2 with the luma mode removed, since equality has its own bin
// on context 25. For luma 24 the list is 0, 12, 2, so a run of 1 means 12; for luma 5 nothing is
// removed and a run of 1 means 24.
TEST(IntraSyntax, ChromaMode)
{
    struct Row {
        u8 luma;
        std::vector<Bin> bins;
        u32 chroma;
    };
    const Row rows[] = {
        {24, chroma_bins(0), 0},
        {24, chroma_bins(1), 12},
        {24, chroma_bins(2), 2},
        {0, chroma_bins(0), 24},
        {0, chroma_bins(1), 12},
        {0, chroma_bins(2), 2},
        {12, chroma_bins(1), 24},
        {12, chroma_bins(2), 2},
        {2, chroma_bins(2), 12},
        {5, chroma_bins(0), 0},
        {5, chroma_bins(1), 24},
        {5, chroma_bins(2), 12},
        {5, chroma_bins(3), 2},  // no candidate to skip: the run at its limit is bilinear
        {33, {{25, 1}}, 33},
        {65, {{25, 1}}, 65},
        {24, {{25, 1}}, 24},
        {1, {{25, 1}}, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "luma " << (int)r.luma << " chroma " << r.chroma);
        Bench b;
        expect_decode(b, r.bins, r.chroma, [&] { return decode_intra_dir_c(b.dec.get(), &b.sbac, r.luma); });
        // No valid run may log anything, which separates these rows from the ones that go past the
        // candidates.
        EXPECT_TRUE(b.host.log.empty());
        EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.intra_dir_c(r.luma, r.chroma); }), r.bins);
    }
}

// With a luma candidate only three others exist; the fourth run value is reported and
// gives 5, never a lookup past the table.
TEST(IntraSyntax, ChromaRunPastTheCandidates)
{
    for (u8 luma : {0, 24, 12, 2}) {
        SCOPED_TRACE((int)luma);
        Bench b;
        expect_decode(b, chroma_bins(3), 5, [&] { return decode_intra_dir_c(b.dec.get(), &b.sbac, luma); });
        // Must stop the test on failure, because the next lines index both log entries.
        ASSERT_EQ(b.host.log.size(), 2u);
        EXPECT_EQ(b.host.log[0].text, "[decode_intra_dir_c 1083] assert: ipm < SVAC3D_INTRA_CHROMA_BI\n");
        EXPECT_EQ(b.host.log[1].text, "[decode_intra_dir_c 1107] assert: 0\n");
        EXPECT_EQ(b.host.log[0].level, SVAC3D_LOG_ERROR);
        EXPECT_EQ(b.host.log[1].level, SVAC3D_LOG_ERROR);
        // The writer refuses this value, which is why the bins above are built by hand.
        EXPECT_THROW(writer_bins([&](svac3w::Binariser &w) { w.intra_dir_c(luma, 5); }), std::invalid_argument);
    }
}

// Each component has one context of its own, 41 to 43.
TEST(ResidualSyntax, CodedBlockFlags)
{
    for (u32 comp = 0; comp < 3; comp++) {
        for (u32 bin = 0; bin < 2; bin++) {
            SCOPED_TRACE(testing::Message() << "comp " << comp << " bin " << bin);
            const std::vector<Bin> bins = {{41 + (int)comp, bin}};
            Bench b;
            expect_decode(b, bins, bin, [&] { return decode_cbf(b.dec.get(), &b.sbac, comp); });
            EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.cbf(comp, bin); }), bins);
        }
    }
}

// The first bin is 1 for a zero delta, on context 44, 45 or 46 for a count of 0, 1, or 2 and more.
// Otherwise |delta| - 1 zeros and a closing 1 follow on context 47, then a bypass sign that is 1
// for negative. Delta 3 is therefore 0, 0, 0, 1 and sign 0.
TEST(ResidualSyntax, CuDeltaQp)
{
    struct Row {
        i32 dqp_cnt, delta;
        std::vector<Bin> bins;
    };
    auto escaped = [](int first, u32 zeros_n, bool closed, u32 sign) {
        std::vector<Bin> bins = cat({{{first, 0}}, zeros(47, zeros_n)});
        if (closed) bins.push_back({47, 1});
        bins.push_back({B, sign});
        return bins;
    };
    const Row rows[] = {
        {0, 0, {{44, 1}}},
        {1, 0, {{45, 1}}},
        {2, 0, {{46, 1}}},
        {5, 0, {{46, 1}}},
        {0, 1, {{44, 0}, {47, 1}, {B, 0}}},
        {0, -1, {{44, 0}, {47, 1}, {B, 1}}},
        {1, 3, {{45, 0}, {47, 0}, {47, 0}, {47, 1}, {B, 0}}},
        {0, 32, escaped(44, 31, true, 0)},
        {2, -32, escaped(46, 31, true, 1)},
        {0, 33, escaped(44, 32, true, 0)},
        {3, -33, escaped(46, 32, true, 1)},
        {0, 65, escaped(44, 64, true, 0)},
        {0, 66, escaped(44, 65, false, 0)},  // 65 zeros end the run without a 1
        {1, -66, escaped(45, 65, false, 1)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "count " << r.dqp_cnt << " delta " << r.delta);
        Bench b;
        expect_decode(b, r.bins, r.delta, [&] {
            // Set inside the lambda so that it happens after expect_decode has initialised the
            // decoder and just before the element is read.
            b.sbac.dqp_cnt = r.dqp_cnt;
            return decode_cu_delta_qp(&b.sbac);
        });
        EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.cu_delta_qp((u32)r.dqp_cnt, r.delta); }), r.bins);
    }
}

} // namespace

// SAO syntax elements: bins, contexts and exact consumption of each, and the writer's
// bins for the same values.
#include "loopfilter/sao_param.h"
#include "parse/syntax_bench.h"

namespace {

using namespace syntax_test;

// Checks the SAO element parsers against hand-written bin lists, in which the five constants here
// are the context numbers paired with bin values. A row gives the bins and the value they stand
// for; expect_decode runs the parser on a new Bench over those bins. Where a writer_bins call
// follows, svac3w::Binariser turns the same value back into bins that must equal the same list, so
// one table holds parser and writer together. The offset parser fills a structure instead of
// returning a number, so its result goes through pack first.
constexpr int kMerge1 = 207, kMerge2 = 208, kMerge3 = 209, kMode = 210, kBandZero = 211;

TEST(SaoSyntax, MergeMode)
{
    // The neighbours select the contexts as well as the number of bins. With one neighbour a
    // single bin on kMerge1 decides, and a 1 means whichever neighbour exists; with both, kMerge2
    // asks about left and kMerge3 about up, the latter only after a 0.
    struct Row {
        const char *name;
        bool left, up;
        std::vector<Bin> bins;
        u32 merge;
    };
    const Row rows[] = {
        {"no_neighbour", false, false, {}, SAO_MERGE_NONE},
        {"left_only_merge", true, false, {{kMerge1, 1}}, SAO_MERGE_LEFT},
        {"left_only_none", true, false, {{kMerge1, 0}}, SAO_MERGE_NONE},
        {"up_only_merge", false, true, {{kMerge1, 1}}, SAO_MERGE_UP},
        {"up_only_none", false, true, {{kMerge1, 0}}, SAO_MERGE_NONE},
        {"both_left", true, true, {{kMerge2, 1}}, SAO_MERGE_LEFT},
        {"both_up", true, true, {{kMerge2, 0}, {kMerge3, 1}}, SAO_MERGE_UP},
        {"both_none", true, true, {{kMerge2, 0}, {kMerge3, 0}}, SAO_MERGE_NONE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Bench b;
        expect_decode(b, r.bins, r.merge, [&] { return decode_sao_merge_mode(&b.sbac, r.left, r.up); });
        EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.sao_merge_mode(r.left, r.up, r.merge); }), r.bins);
    }
}

TEST(SaoSyntax, ModeAndEdgeClass)
{
    struct Row {
        std::vector<Bin> bins;
        u32 mode;
    };
    // A 1 on kMode means off and ends the element. A 0 needs a second bin, which picks edge (0) or
    // band (1).
    const Row modes[] = {
        {{{kMode, 1}}, SAO_MODE_OFF},
        {{{kMode, 0}, {B, 0}}, SAO_MODE_EO},
        {{{kMode, 0}, {B, 1}}, SAO_MODE_BO},
    };
    for (const Row &r : modes) {
        SCOPED_TRACE(r.mode);
        Bench b;
        expect_decode(b, r.bins, r.mode, [&] { return decode_sao_mode(&b.sbac); });
        EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.sao_mode(r.mode); }), r.bins);
    }
    // Bit 0 comes first.
    for (u32 cls = 0; cls < 4; cls++) {
        SCOPED_TRACE(cls);
        // The shift needs no mask because cls stays below 4. Class 2 gives the bins 0, 1.
        const std::vector<Bin> bins = {{B, cls & 1}, {B, cls >> 1}};
        Bench b;
        expect_decode(b, bins, cls, [&] { return decode_sao_EO_class(&b.sbac); });
        EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.sao_eo_class(cls); }), bins);
    }
}

// The four offsets packed into one number, entry 0 included.
i64 pack(const i8 *off)
{
    // Adding 8 turns offsets of -8 to 7 into one hexadecimal digit each, so different offset sets
    // in that range never share a number. For example 0, 1, 0, -1, -6 becomes 0x89872.
    i64 v = 0;
    for (int k = 0; k < 5; k++) v = v * 16 + (off[k] + 8);
    return v;
}

TEST(SaoSyntax, Offsets)
{
    struct Row {
        const char *name;
        u8 mode;
        std::array<int, 4> offsets;
        std::vector<Bin> bins;
    };
    const std::vector<Bin> b0 = {{B, 0}}, b1 = {{B, 1}};
    // An edge offset is a run of zeros: the middle two categories give 0 or 1 and 0 or -1, while
    // the fourth uses the first one's run values negated, so a run of 3 is -1 in the first and 1
    // in the fourth. A band offset starts with a zero flag; if that is 0, magnitude minus one
    // zeros follow, then a closing 1 unless the magnitude is 7, then the sign, 1 for negative. So
    // 3 is 0, 0, 0, 1, 0.
    const Row rows[] = {
        // Edge runs with limits 7, 1, 1, 7; a run at its limit has no closing 1.
        {"edge_run_ends", SAO_MODE_EO, {1, 0, -1, -6}, cat({b1, b1, b0, zeros(B, 7)})},
        {"edge_run_limits", SAO_MODE_EO, {6, 1, 0, 1}, cat({zeros(B, 7), b0, b1, zeros(B, 3), b1})},
        {"edge_cat1_run2", SAO_MODE_EO, {2, 0, 0, -1}, cat({zeros(B, 2), b1, b1, b1, b1})},
        {"edge_cat1_run3", SAO_MODE_EO, {-1, 0, 0, -1}, cat({zeros(B, 3), b1, b1, b1, b1})},
        {"edge_cat4_run1", SAO_MODE_EO, {1, 0, 0, 0}, cat({b1, b1, b1, b0, b1})},
        {"band_mixed", SAO_MODE_BO, {0, 1, -7, 3},
         {{kBandZero, 1},
          {kBandZero, 0}, {B, 1}, {B, 0},
          {kBandZero, 0}, {B, 0}, {B, 0}, {B, 0}, {B, 0}, {B, 0}, {B, 0}, {B, 1},
          {kBandZero, 0}, {B, 0}, {B, 0}, {B, 1}, {B, 0}}},
        {"band_all_zero", SAO_MODE_BO, {0, 0, 0, 0}, {{kBandZero, 1}, {kBandZero, 1}, {kBandZero, 1}, {kBandZero, 1}}},
        {"band_extremes", SAO_MODE_BO, {7, -1, -7, 2},
         cat({{{kBandZero, 0}}, zeros(B, 6), b0, {{kBandZero, 0}}, b1, b1, {{kBandZero, 0}}, zeros(B, 6), b1,
              {{kBandZero, 0}}, b0, b1, b0})},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Bench b;
        svac3_sao_param sao;
        // The fill makes untouched bytes recognisable: entry 0 of the decoded component has to be
        // written as 0 to match, and the components on both sides must still hold 0x55 afterwards.
        std::memset(&sao, 0x55, sizeof(sao));
        // The mode has to be set before the call, since the offset parser takes it from the
        // structure and not as an argument.
        sao.sao_mode[1] = r.mode;
        const i8 want[5] = {0, (i8)r.offsets[0], (i8)r.offsets[1], (i8)r.offsets[2], (i8)r.offsets[3]};
        expect_decode(b, r.bins, pack(want), [&] {
            decode_sao_offset(&b.sbac, &sao, 1);
            return pack(sao.sao_offset[1]);
        });
        // Only the component's own offsets are written.
        for (int k = 0; k < 5; k++) EXPECT_EQ(sao.sao_offset[0][k], 0x55) << k;
        for (int k = 0; k < 5; k++) EXPECT_EQ(sao.sao_offset[2][k], 0x55) << k;
        // The writer has its own mode constants, so the decoder's value is mapped and not passed
        // on.
        const u32 wmode = r.mode == SAO_MODE_BO ? svac3w::kSaoBand : svac3w::kSaoEdge;
        EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.sao_offset(wmode, r.offsets); }), r.bins);
    }
}

TEST(SaoSyntax, EdgeOffsetRunValuesOfCategoryOne)
{
    // Indexed by the length of the zero run. The small offsets come first and out of numeric
    // order: run 1 is 0, run 2 is 2 and run 3 is -1; from run 4 on the offset is the run minus
    // one.
    const int cat1[8] = {1, 0, 2, -1, 3, 4, 5, 6};
    for (u32 v = 0; v < 8; v++) {
        SCOPED_TRACE(v);
        std::vector<Bin> bins = zeros(B, v);
        // Run 7 is the limit and has no closing 1; adding one here would shift the bins of the
        // categories after it.
        if (v < 7) bins.push_back({B, 1});
        // Three empty runs finish the other categories, which gives 0, 0 and, by the negated
        // table, -1 in the last entry of want.
        for (int k = 0; k < 3; k++) bins.push_back({B, 1});
        Bench b;
        svac3_sao_param sao{};
        sao.sao_mode[0] = SAO_MODE_EO;
        const i8 want[5] = {0, (i8)cat1[v], 0, 0, -1};
        expect_decode(b, bins, pack(want), [&] {
            decode_sao_offset(&b.sbac, &sao, 0);
            return pack(sao.sao_offset[0]);
        });
    }
}

TEST(SaoSyntax, BandPositionAndItsTail)
{
    // The tail codes second as a run of zeros, a closing 1 and a suffix one bit longer than the
    // run, most significant bit first. Runs 0, 1 and 2 start at 0, 2 and 6, so 3 is 0, 1 and then
    // 01. A run of three zeros stands for 14 and has neither closing 1 nor suffix.
    struct Row {
        const char *name;
        u32 band, second;
        std::vector<Bin> tail;
    };
    // Band 13 is 1, 0, 1, 1, 0 least significant bit first.
    const Row rows[] = {
        {"conforming", 13, 0, {{B, 1}, {B, 0}}},
        {"second_1", 13, 1, {{B, 1}, {B, 1}}},
        {"second_3", 13, 3, {{B, 0}, {B, 1}, {B, 0}, {B, 1}}},
        {"second_13", 13, 13, {{B, 0}, {B, 0}, {B, 1}, {B, 1}, {B, 1}, {B, 1}}},
        {"second_14_no_suffix", 13, 14, {{B, 0}, {B, 0}, {B, 0}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<Bin> bins;
        for (u32 i = 0; i < 5; i++) bins.push_back({B, (r.band >> i) & 1});
        bins.insert(bins.end(), r.tail.begin(), r.tail.end());
        // The log checks below count lines from this row alone, so the bench must not be shared
        // between rows.
        Bench b;
        expect_decode(b, bins, r.band, [&] { return decode_sao_BO_position(b.dec.get(), &b.sbac); });
        // A nonzero second value does not change the returned band; it only leaves one error line
        // in the log.
        if (r.second == 0) {
            EXPECT_TRUE(b.host.log.empty());
        } else {
            ASSERT_EQ(b.host.log.size(), 1u);
            EXPECT_EQ(b.host.log[0].text, "[decode_sao_BO_position 798] assert: 0 == act_sym\n");
            EXPECT_EQ(b.host.log[0].level, SVAC3D_LOG_ERROR);
        }
        EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.sao_bo_position(r.band, r.second); }), bins);
    }
    // Bands 1 and 16 each set a single bin, the first or the last, so a reversed bit order would
    // swap them; 0 and 31 are the ends of the range.
    for (u32 band : {0u, 31u, 16u, 1u}) {
        SCOPED_TRACE(band);
        std::vector<Bin> bins;
        for (u32 i = 0; i < 5; i++) bins.push_back({B, (band >> i) & 1});
        bins.push_back({B, 1});
        bins.push_back({B, 0});
        Bench b;
        expect_decode(b, bins, band, [&] { return decode_sao_BO_position(b.dec.get(), &b.sbac); });
    }
}

} // namespace

// Partition and prediction elements: context selection by neighbours and node shape,
// binarisation, exact consumption, and the writer's bins for the same inputs.
#include "parse/syntax_bench.h"

namespace {

using namespace syntax_test;

// Each value needs its own branch in the switch of NeighbourContexts: a row without one would
// leave decode and write empty, and calling an empty std::function throws std::bad_function_call.
enum class El { Split, BtSplit, SplitMode, Skip, PredMode };

// Neighbour states. The node is 16x16 unless the row says otherwise; "small" is smaller
// than the node across the shared edge (log2h for the left unit, log2w for the upper).
constexpr Nb kSmall{true, 10, 2, 2, 0, -1};
constexpr Nb kSame{true, 10, 4, 4, 0, -1};
// Size, skip flag and mode would all count if this unit were used, so only its order, above the
// node's 1000, keeps it out. Paired with kSmall above, it lowers the split context from 188 to
// 187.
constexpr Nb kSmallNotDecoded{true, 0xFFFFFFFFu, 2, 2, 1, 7};
// Pins the order comparison as strict: a neighbour counts only when its order is below the node's
// own. Accepting an equal order would turn the expected 186 of split_same_order into 187.
constexpr Nb kSmallSameOrder{true, kNodeOrder, 2, 2, 1, 7};
// Small and decoded earlier, so the closed side flag alone must exclude it.
constexpr Nb kSmallClosed{false, 10, 2, 2, 1, 7};
constexpr Nb kTallNarrow{true, 10, 2, 5, 0, -1};  // small only in width
// Pairs with kTallNarrow to catch a swapped edge. To the left its height of 4 is below the node's
// 16 and counts; above, its width of 32 does not. kTallNarrow is the reverse, so one placement of
// the two gives 186 and the other 188.
constexpr Nb kWideFlat{true, 10, 5, 2, 0, -1};    // small only in height
constexpr Nb kSkipped{true, 10, 4, 4, 1, -1};
constexpr Nb kSkippedNotDecoded{true, 0xFFFFFFFFu, 4, 4, 1, -1};
constexpr Nb kSkippedClosed{false, 10, 4, 4, 1, -1};
// Mode 0 is an intra mode as well, because the map marks a unit without one by -1. A check for a
// non-zero mode would miss this neighbour and fail pred_left_dc_intra.
constexpr Nb kIntraDc{true, 10, 4, 4, 0, 0};
constexpr Nb kIntraPcm{true, 10, 4, 4, 0, 33};
constexpr Nb kIntraNotDecoded{true, 0xFFFFFFFFu, 4, 4, 0, 5};
constexpr Nb kIntraClosed{false, 10, 4, 4, 0, 5};

struct MapRow {
    const char *name;
    El el;
    NodeSpec node;
    // Context index that the decoder and the writer must both select for the element's single bin.
    int ctx;
};

// Puts every row through decoder and writer with both bin values. A neighbour contributes only if
// its side is open and its order is below the node's. Split flag and split mode then add the
// number of smaller neighbours to 186 and 204. The binary split flag adds it to a base set by the
// node's size: 190 for 64x32, 193 for 32x32, 32x16 and 16x32, 196 for 16x16 and 8x4.
TEST(CuSyntax, NeighbourContexts)
{
    // Skip rows use the number of skipped neighbours, 0 to 2, except that 4x4, 8x4 and 4x8 nodes
    // take 3 whatever lies beside them. For the prediction mode, intra neighbours come before
    // size: one gives 33 and two give 34, even for a 4x4 node. Without any, the size decides: 32
    // for 32x16, 35 for 16x16 and 16x8, 36 for 8x8 and 4x4.
    const MapRow rows[] = {
        {"split_closed", El::Split, {4, 4, kClosed, kClosed}, 186},
        {"split_both_small", El::Split, {4, 4, kSmall, kSmall}, 188},
        {"split_left_small", El::Split, {4, 4, kSmall, kSame}, 187},
        {"split_up_small", El::Split, {4, 4, kSame, kSmall}, 187},
        {"split_left_not_decoded", El::Split, {4, 4, kSmallNotDecoded, kSmall}, 187},
        {"split_same_order", El::Split, {4, 4, kSmallSameOrder, kClosed}, 186},
        {"split_sides_closed", El::Split, {4, 4, kSmallClosed, kSmallClosed}, 186},
        {"split_wrong_edges", El::Split, {4, 4, kTallNarrow, kWideFlat}, 186},
        {"split_right_edges", El::Split, {4, 4, kWideFlat, kTallNarrow}, 188},
        {"bt_32x32", El::BtSplit, {5, 5, kClosed, kClosed}, 193},
        {"bt_32x16_one_small", El::BtSplit, {5, 4, kSmall, kClosed}, 194},
        {"bt_32x16_both_small", El::BtSplit, {5, 4, kSmall, kSame}, 195},
        {"bt_16x16_both_small", El::BtSplit, {4, 4, kSmall, kSmall}, 198},
        {"bt_8x4", El::BtSplit, {3, 2, kClosed, kClosed}, 196},
        {"bt_16x32_up_small", El::BtSplit, {4, 5, kClosed, kSmall}, 194},
        {"bt_64x32", El::BtSplit, {6, 5, kSmall, kClosed}, 191},
        {"split_mode_closed", El::SplitMode, {3, 3, kClosed, kClosed}, 204},
        {"split_mode_both", El::SplitMode, {3, 3, kSmall, kSmall}, 206},
        {"skip_4x4_skipped_neighbours", El::Skip, {2, 2, kSkipped, kSkipped}, 3},
        {"skip_8x4", El::Skip, {3, 2, kSkipped, kClosed}, 3},
        {"skip_4x8", El::Skip, {2, 3, kClosed, kClosed}, 3},
        {"skip_8x8_none", El::Skip, {3, 3, kSame, kSame}, 0},
        {"skip_8x8_left", El::Skip, {3, 3, kSkipped, kSame}, 1},
        {"skip_16x8_both", El::Skip, {4, 3, kSkipped, kSkipped}, 2},
        {"skip_not_decoded", El::Skip, {4, 4, kSkippedNotDecoded, kSkipped}, 1},
        {"skip_closed", El::Skip, {5, 5, kSkippedClosed, kSkippedClosed}, 0},
        {"pred_left_dc_intra", El::PredMode, {4, 4, kIntraDc, kSame}, 33},
        {"pred_both_intra", El::PredMode, {2, 2, kIntraDc, kIntraPcm}, 34},
        {"pred_up_intra", El::PredMode, {5, 5, kClosed, kIntraPcm}, 33},
        {"pred_32x16", El::PredMode, {5, 4, kIntraNotDecoded, kIntraClosed}, 32},
        {"pred_16x16", El::PredMode, {4, 4, kSame, kSame}, 35},
        {"pred_16x8", El::PredMode, {4, 3, kClosed, kClosed}, 35},
        {"pred_8x8", El::PredMode, {3, 3, kClosed, kClosed}, 36},
        {"pred_4x4", El::PredMode, {2, 2, kIntraClosed, kIntraNotDecoded}, 36},
    };
    for (const MapRow &r : rows) {
        // The context is chosen before the bin is known, so both values must land on the same
        // index.
        for (u32 bin = 0; bin < 2; bin++) {
            SCOPED_TRACE(testing::Message() << r.name << " bin " << bin);
            // A new bench per bin, because place() fills just the two neighbouring units and
            // anything else in the maps has to be at its default.
            Bench b;
            const svac3_tree_node node = place(b, r.node);
            const svac3w::Node wn = writer_node(node);
            const svac3w::NeighbourMaps m = b.maps();
            i64 want = bin;
            // The lambdas assigned below capture by reference, so node, wn, m and bin have to
            // outlive both calls. Decoding happens inside expect_decode, after it has started the
            // decoder on the encoded bins.
            std::function<u32()> decode;
            std::function<void(svac3w::Binariser &)> write;
            switch (r.el) {
            case El::Split:
                decode = [&] { return decode_split_flag(b.dec.get(), &node); };
                write = [&](svac3w::Binariser &w) { w.split_flag(wn, m, bin); };
                break;
            case El::BtSplit:
                decode = [&] { return decode_bt_split_flag(b.dec.get(), &node); };
                write = [&](svac3w::Binariser &w) { w.bt_split_flag(wn, m, bin); };
                break;
            case El::SplitMode:
                decode = [&] { return decode_split_mode(b.dec.get(), &node); };
                write = [&](svac3w::Binariser &w) { w.split_mode(wn, m, bin); };
                break;
            case El::Skip:
                decode = [&] { return decode_skip_flag(b.dec.get(), &node); };
                write = [&](svac3w::Binariser &w) { w.skip_flag(wn, m, bin); };
                break;
            case El::PredMode:
                // The bin is the intra flag.
                want = bin ? MODE_INTRA : MODE_INTER;
                decode = [&] { return decode_pred_mode(b.dec.get(), &node); };
                // The writer's argument runs opposite to the bin: 0 stands for intra, so bin 1 is
                // passed as 0 and bin 0 as 1.
                write = [&](svac3w::Binariser &w) { w.pred_mode(wn, m, bin ? 0 : 1); };
                break;
            }
            const std::vector<Bin> bins = {{r.ctx, bin}};
            expect_decode(b, bins, want, decode);
            // The writer is compared with the table and not with the decoder, so a context mistake
            // shared by the two cannot cancel out.
            EXPECT_EQ(writer_bins(write), bins);
        }
    }
}

// Covers elements whose context depends on the node's shape alone. Their decoders take the
// arithmetic decoder and the node but no decoder object, so they cannot see the neighbour maps.
TEST(CuSyntax, ShapeContexts)
{
    struct Row {
        u8 log2w, log2h;
        // Expected contexts of the split direction, the direct flag and the ctp zero flag, in that
        // order.
        int dir_ctx, direct_ctx, ctp_ctx;
    };
    // Direction uses 199 for squares, 200 for wide and 201 for tall nodes, but 64x128 and 128x64
    // have 202 and 203 to themselves; 128x32 is still plain wide. The direct flag moves from 7 to
    // 8 below 64 samples (8x4 has 32, 8x8 has 64) and when a side is 128. The ctp zero flag moves
    // from 39 to 40 only for a side of 128.
    const Row rows[] = {
        {5, 5, 199, 7, 39}, {5, 4, 200, 7, 39}, {4, 5, 201, 7, 39}, {3, 2, 200, 8, 39}, {2, 3, 201, 8, 39},
        {2, 2, 199, 8, 39}, {3, 3, 199, 7, 39}, {6, 6, 199, 7, 39}, {6, 7, 202, 8, 40}, {7, 6, 203, 8, 40},
        {7, 5, 200, 8, 40}, {5, 7, 201, 8, 40}, {7, 7, 199, 8, 40},
    };
    for (const Row &r : rows) {
        for (u32 bin = 0; bin < 2; bin++) {
            SCOPED_TRACE(testing::Message() << (1 << r.log2w) << "x" << (1 << r.log2h) << " bin " << bin);
            Bench b;
            const svac3_tree_node node = place(b, {r.log2w, r.log2h, kClosed, kClosed});
            const svac3w::Node wn = writer_node(node);
            expect_decode(b, {{r.dir_ctx, bin}}, bin, [&] { return decode_split_dir(&b.sbac, &node); });
            EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.split_dir(wn, bin); }), (std::vector<Bin>{{r.dir_ctx, bin}}));
            // Each element gets its own bench and so starts from an untouched decoder. The node
            // made for the first bench can be reused, since it is a plain value and these decoders
            // read no maps.
            Bench b2;
            expect_decode(b2, {{r.direct_ctx, bin}}, bin, [&] { return decode_direct_flag(&b2.sbac, &node); });
            EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.direct_flag(wn, bin); }),
                      (std::vector<Bin>{{r.direct_ctx, bin}}));
            Bench b3;
            expect_decode(b3, {{r.ctp_ctx, bin}}, bin, [&] { return decode_ctp_zero_flag(&b3.sbac, &node); });
            EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.ctp_zero_flag(wn, bin); }),
                      (std::vector<Bin>{{r.ctp_ctx, bin}}));
        }
    }
}

// Both elements are a single bin whose meaning is easy to turn round: for the constraint a 1 is
// intra, and for the skip index a 1 is index 0.
TEST(CuSyntax, ConstraintAndMergeIndex)
{
    struct Row {
        std::vector<Bin> bins;
        u32 value;
    };
    for (const Row &r : {Row{{{38, 1}}, CONS_INTRA}, Row{{{38, 0}}, CONS_INTER}}) {
        Bench b;
        expect_decode(b, r.bins, r.value, [&] { return decode_cons_mode(&b.sbac); });
        EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.cons_mode(r.value); }), r.bins);
    }
    // The one bin chooses between indices 0 and 3; 1 and 2 have no code here.
    for (const Row &r : {Row{{{4, 1}}, 0}, Row{{{4, 0}}, 3}}) {
        Bench b;
        expect_decode(b, r.bins, r.value, [&] { return decode_skip_idx(b.dec.get(), &b.sbac); });
        EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.skip_idx(r.value); }), r.bins);
    }
}

// The index is a run of 0 bins closed by a 1, and the highest index drops the closing 1 because
// the reference count already ends the run. The first two bins have contexts 9 and 10, all later
// ones share 11.
TEST(CuSyntax, ReferenceIndex)
{
    struct Row {
        u8 refs;
        u32 idx;
        std::vector<Bin> bins;
    };
    // Index 15 of 16 references: fifteen zeros and no closing 1, two on their own contexts and
    // thirteen on context 11.
    std::vector<Bin> fifteen = {{9, 0}, {10, 0}};
    for (int i = 0; i < 13; i++) fifteen.push_back({11, 0});
    // With zero or one reference nothing is coded, so the decoder must return 0 without taking a
    // bin, or the sentinel check fails. With four references, index 2 is 0, 0, 1 and index 3 is 0,
    // 0, 0.
    const Row rows[] = {
        {0, 0, {}},
        {1, 0, {}},
        {2, 0, {{9, 1}}},
        {2, 1, {{9, 0}}},
        {4, 0, {{9, 1}}},
        {4, 1, {{9, 0}, {10, 1}}},
        {4, 2, {{9, 0}, {10, 0}, {11, 1}}},
        {4, 3, {{9, 0}, {10, 0}, {11, 0}}},
        {16, 5, {{9, 0}, {10, 0}, {11, 0}, {11, 0}, {11, 0}, {11, 1}}},
        {16, 15, fifteen},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "refs " << (int)r.refs << " idx " << r.idx);
        Bench b;
        expect_decode(b, r.bins, r.idx, [&] { return decode_refidx(&b.sbac, r.refs); });
        EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.refidx(r.refs, r.idx); }), r.bins);
    }
}

// The low n bits of v as bypass bins, highest bit first: 243 in eight bits becomes 1 1 1 1 0 0 1
// 1. The loop tests before it decrements, so n = 0 gives an empty list and the unsigned counter
// does not wrap inside the body.
std::vector<Bin> msb_bits(u64 v, u32 n)
{
    std::vector<Bin> out;
    for (u32 i = n; i-- > 0;) out.push_back({B, (u32)(v >> i) & 1});
    return out;
}

// Magnitudes 0 to 2 are that many 1 bins and a 0, each bin on the next context. From 3 up, three 1
// bins are followed by bypass bins: the parity of mag - 3, then half of it, rounded down, as an
// order-0 Exp-Golomb code.
TEST(CuSyntax, MvdMagnitudeAndSign)
{
    struct Row {
        u32 mag;
        std::vector<Bin> tail;  // after the three context bins of magnitudes 3 and above
    };
    // Magnitude 10 leaves 7, so parity 1 and half 3; 3 + 1 is 100 in binary, coded as two zeros
    // and then 1 0 0. In the last row the half is 2^29 - 2, which makes the magnitude 3 + 2 *
    // (2^29 - 2) = 2^30 - 1.
    const Row rows[] = {
        {3, {{B, 0}, {B, 1}}},
        {4, {{B, 1}, {B, 1}}},
        {5, {{B, 0}, {B, 0}, {B, 1}, {B, 0}}},
        {6, {{B, 1}, {B, 0}, {B, 1}, {B, 0}}},
        {10, {{B, 1}, {B, 0}, {B, 0}, {B, 1}, {B, 0}, {B, 0}}},
        // 997 = parity 1, EG0 498: eight zeros, a one, 243 in eight bits.
        {1000, cat({{{B, 1}}, zeros(B, 8), {{B, 1}}, msb_bits(243, 8)})},
        // The largest magnitude kept exactly: EG0 prefix 28, suffix all ones.
        {MAX_ABS_MVD, cat({{{B, 0}}, zeros(B, 28), {{B, 1}}, msb_bits((1u << 28) - 1, 28)})},
    };
    for (u32 hor = 0; hor < 2; hor++) {
        // The two components have separate contexts: 12 to 14 when hor is 1, 15 to 17 when it is
        // 0.
        const int c = hor ? 12 : 15;
        for (u32 mag = 0; mag < 3; mag++) {
            std::vector<Bin> bins;
            for (u32 i = 0; i < mag; i++) bins.push_back({c + (int)i, 1});
            bins.push_back({c + (int)mag, 0});
            SCOPED_TRACE(testing::Message() << "hor " << hor << " mag " << mag);
            Bench b;
            expect_decode(b, bins, mag, [&] { return decode_abs_mvd(&b.sbac, hor); });
            EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.abs_mvd(hor, mag); }), bins);
        }
        for (const Row &r : rows) {
            SCOPED_TRACE(testing::Message() << "hor " << hor << " mag " << r.mag);
            const std::vector<Bin> bins = cat({{{c, 1}, {c + 1, 1}, {c + 2, 1}}, r.tail});
            Bench b;
            expect_decode(b, bins, r.mag, [&] { return decode_abs_mvd(&b.sbac, hor); });
            EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.abs_mvd(hor, r.mag); }), bins);
        }
    }
    for (u32 neg = 0; neg < 2; neg++) {
        Bench b;
        expect_decode(b, {{B, neg}}, neg, [&] { return decode_sign_mvd(&b.sbac); });
        EXPECT_EQ(writer_bins([&](svac3w::Binariser &w) { w.sign_mvd(neg); }), (std::vector<Bin>{{B, neg}}));
    }
}

// Prefixes that a damaged stream may carry: reading stays bounded, the magnitude saturates.
TEST(CuSyntax, MvdMagnitudeSaturates)
{
    struct Row {
        const char *name;
        u32 parity, prefix;
        u64 suffix;
        bool closed;  // the prefix ends with its 1 bin
    };
    // The first row differs from the largest exact magnitude only in its parity bin, which brings
    // it to 2^30, one too many. Prefix 29 with a zero suffix is 2^30 + 1. The last row has 65
    // zeros and no closing 1, so the run has to stop by its own limit.
    const Row rows[] = {
        {"just_above", 1, 28, (1u << 28) - 1, true},
        {"prefix_29", 0, 29, 0, true},
        {"prefix_31_ones", 1, 31, 0x7FFFFFFF, true},
        {"prefix_40", 0, 40, 12345, true},
        {"prefix_65_unclosed", 1, 65, 0, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<Bin> bins = cat({{{12, 1}, {13, 1}, {14, 1}, {B, r.parity}}, zeros(B, r.prefix)});
        if (r.closed) bins.push_back({B, 1});
        // The suffix is as long as the prefix and must be consumed in full even though the result
        // saturates, or the sentinel would be read from the wrong place. Bit 64 of the longest row
        // is given as 0 directly, because shifting a 64-bit value by 64 is undefined.
        for (u32 i = r.prefix; i-- > 0;) bins.push_back({B, i < 64 ? (u32)(r.suffix >> i) & 1 : 0});
        Bench b;
        // Only the decoder is exercised: these bins are built by hand and are not compared with
        // the writer.
        expect_decode(b, bins, MAX_ABS_MVD, [&] { return decode_abs_mvd(&b.sbac, 1); });
    }
}

} // namespace

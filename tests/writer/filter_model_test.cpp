// The writer's picture-wide model of the loop filters, against hand-computed cases: edge
// strengths, the edge filters and their thresholds, which edges of a picture are
// filtered, and sample adaptive offset with its windows, borders and patch edges.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "svac3w/filter_model.h"

namespace {

using namespace svac3w;

// A picture of n x n CUs, all inter with the same motion, QP 32, one patch.
FilterInput grid(uint32_t w, uint32_t h, uint32_t n)
{
    // Every per-unit map starts at the size for a w x h picture; the loops below only add the CU
    // list and overwrite what the filters compare.
    FilterInput in = FilterInput::sized(w, h);
    // The loops step by n without looking at the picture's end, so the last CUs may reach past it:
    // grid(64, 48, 32) pushes CUs at y 0 and 32, the second covering rows 32 to 63 of a picture of
    // 48 rows.
    for (uint32_t y = 0; y < h; y += n)
        for (uint32_t x = 0; x < w; x += n) in.cus.push_back({x, y, n});
    // All units use list 0 alone and share one vector and reference, so motion gives strength 0 on
    // every edge. A 1 in a test then comes from what its setup changed.
    for (UnitMotion &m : in.motion) m.list_used = {1, 0};
    std::fill(in.qp.begin(), in.qp.end(), (int8_t)32);
    return in;
}

// Index of the 4x4 unit that covers luma sample (x, y), in raster order. In a 64 wide picture,
// with 16 units per row, (16, 28) is 7 * 16 + 4 = 116.
uint32_t unit(const FilterInput &in, uint32_t x, uint32_t y) { return (y / 4) * in.units_per_row() + x / 4; }

// Marks the units of an n x n luma square, n / 4 in each direction, so 16 samples set 16 entries.
// The map must have one entry per 4x4 unit, as intra and luma_cbf do; chroma_cbf has one per 8x8
// area and can't be passed here.
void set_units(FilterInput &in, std::vector<uint8_t> &map, uint32_t x, uint32_t y, uint32_t n)
{
    for (uint32_t j = y; j < y + n; j += 4)
        for (uint32_t i = x; i < x + n; i += 4) map[unit(in, i, j)] = 1;
}

// Changes list 0 only and leaves list_used as grid() set it, so the units stay one-list units.
// Vectors are in quarter samples.
void set_motion(FilterInput &in, uint32_t x, uint32_t y, uint32_t n, int16_t mvx, int16_t mvy, uint8_t ref = 0)
{
    for (uint32_t j = y; j < y + n; j += 4)
        for (uint32_t i = x; i < x + n; i += 4) {
            UnitMotion &m = in.motion[unit(in, i, j)];
            m.mv[0] = {mvx, mvy};
            m.ref_frame[0] = ref;
        }
}

// A segment: the vertical edge left of (x, y) or the horizontal edge above it.
struct Segment {
    // An edge segment is 4 samples long and is stored with the unit on its right or lower side.
    // The vertical edge between x 15 and 16 is thus looked up at x 16, never at 12.
    bool ver;
    uint32_t x, y;
    uint8_t strength;
};

// Each case starts from the grid of equal motion, applies its setup and checks a few segments by
// hand-set values. After that the whole of both maps is scanned for strengths away from CU edges,
// which the short lists would miss.
TEST(FilterModel, BoundaryStrengths)
{
    struct Case {
        const char *name;
        uint32_t w, h, cu;
        std::function<void(FilterInput &)> setup;
        std::vector<Segment> expect;
    };
    const std::vector<Case> cases = {
        {"picture edges are never edges", 64, 64, 16,
         [](FilterInput &in) { std::fill(in.intra.begin(), in.intra.end(), 1); },
         {{false, 0, 0, 0}, {false, 20, 0, 0}, {true, 0, 0, 0}, {true, 0, 36, 0}, {false, 0, 16, 1}, {true, 16, 0, 1}}},
        {"an intra side on either side", 64, 64, 16, [](FilterInput &in) { set_units(in, in.intra, 16, 16, 16); },
         {{false, 16, 16, 1}, {true, 16, 28, 1}, {false, 20, 32, 1}, {true, 32, 16, 1}, {false, 48, 16, 0},
          {true, 48, 16, 0}}},
        {"luma coefficients on the CU side", 64, 64, 16,
         [](FilterInput &in) { set_units(in, in.luma_cbf, 16, 16, 16); },
         {{false, 28, 16, 1}, {true, 16, 28, 1}, {true, 32, 20, 1}, {false, 16, 32, 1}, {true, 48, 16, 0}}},
        {"chroma coefficients mark 8x8 areas", 64, 64, 16,
         [](FilterInput &in) {
             // The two marks are entries 2 * 8 + 2 = 18 and 3 * 8 + 3 = 27, the areas at (16, 16)
             // and (24, 24) of the CU at (16, 16). The unit at (16, 28) lies in the unmarked area
             // (16, 24), so the edge below it at (16, 32) is 0, while (24, 28) lies in a marked
             // one and gives 1.
             in.chroma_cbf[(16 / 8) * (64 / 8) + 16 / 8] = 1;
             in.chroma_cbf[(24 / 8) * (64 / 8) + 24 / 8] = 1;
         },
         // The CU's own top-left area counts for every segment of its edges; a neighbour
         // counts by the area its unit lies in.
         {{false, 28, 16, 1}, {true, 16, 28, 1}, {false, 16, 32, 0}, {false, 24, 32, 1}, {true, 32, 16, 0},
          {true, 32, 28, 1}}},
        {"motion: 3 quarter samples apart is still the same", 64, 64, 16,
         [](FilterInput &in) {
             // Against the zero vectors around it, (3, -3) differs by 3 at most and gives 0. The
             // next two vectors are measured against this one: x 7 - 3 = 4 and y 1 - (-3) = 4,
             // each just enough for strength 1.
             set_motion(in, 16, 16, 16, 3, -3);
             set_motion(in, 32, 16, 16, 7, 0);
             set_motion(in, 16, 32, 16, 3, 1);
         },
         {{false, 16, 16, 0}, {true, 16, 16, 0}, {true, 32, 16, 1}, {false, 16, 32, 1}}},
        {"motion: another reference picture", 64, 64, 16, [](FilterInput &in) { set_motion(in, 16, 16, 16, 0, 0, 1); },
         {{false, 16, 16, 1}, {true, 16, 20, 1}, {true, 32, 16, 1}, {false, 32, 16, 0}}},
        {"a closed patch edge", 64, 64, 16,
         [](FilterInput &in) {
             // With everything intra, any CU edge inside the picture would be 1, so a 0 can only
             // come from the patch edge.
             std::fill(in.intra.begin(), in.intra.end(), 1);
             // Patch numbers are per CTU of 32x32 in raster order. Entries 2 and 3 are the lower
             // CTU row, which puts the patch edge at y 32; the edge at x 32 between these two CTUs
             // stays inside patch 1 and keeps its strength.
             in.patch[2] = in.patch[3] = 1;
         },
         {{false, 0, 32, 0}, {false, 60, 32, 0}, {false, 0, 48, 1}, {true, 32, 32, 1}, {false, 0, 16, 1}}},
        {"an open patch edge", 64, 64, 16,
         [](FilterInput &in) {
             std::fill(in.intra.begin(), in.intra.end(), 1);
             in.patch[2] = in.patch[3] = 1;
             // Same patches as the case before, so this switch alone turns the segments at y 32
             // from 0 to 1.
             in.cross_patch_filter = true;
         },
         {{false, 0, 32, 1}, {false, 60, 32, 1}}},
        {"a closed edge between patch columns", 64, 32, 16,
         [](FilterInput &in) {
             std::fill(in.intra.begin(), in.intra.end(), 1);
             // A 64x32 picture has two CTUs side by side; giving the right one its own patch
             // closes the vertical edge at x 32 and leaves those at 16 and 48, which lie within a
             // patch.
             in.patch[1] = 1;
         },
         {{true, 32, 0, 0}, {true, 32, 28, 0}, {true, 16, 0, 1}, {true, 48, 0, 1}}},
        {"four parts, the top-left coded", 32, 32, 8, [](FilterInput &in) { in.luma_cbf[unit(in, 8, 8)] = 1; },
         {{false, 8, 8, 1}, {false, 12, 8, 1}, {true, 8, 8, 1}, {true, 8, 12, 1}, {true, 16, 8, 0}, {false, 8, 16, 0}}},
        {"four parts, the top-right coded", 32, 32, 8, [](FilterInput &in) { in.luma_cbf[unit(in, 12, 8)] = 1; },
         // The CU is judged at its top-left part: its top edge goes by the motion; the CU
         // to its right sees the coded part as its neighbour.
         {{false, 8, 8, 0}, {false, 12, 8, 0}, {true, 16, 8, 1}, {true, 16, 12, 0}}},
        {"a CU of 32 over a last row of 16", 64, 48, 32,
         [](FilterInput &in) {
             // The lower CUs start at y 32 and are 32 high, but the picture ends at 48. Their
             // vertical edge has strengths down to the segment at y 44, and the maps have no
             // entries for the rows below.
             in.cus = {{0, 0, 32}, {32, 0, 32}, {0, 32, 32}, {32, 32, 32}};
             std::fill(in.intra.begin(), in.intra.end(), 1);
         },
         {{true, 32, 32, 1}, {true, 32, 44, 1}, {false, 36, 32, 1}}},
        {"the loop filter disabled", 64, 64, 16,
         [](FilterInput &in) {
             std::fill(in.intra.begin(), in.intra.end(), 1);
             in.loop_filter = false;
         },
         {{false, 0, 16, 0}, {true, 16, 0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FilterInput in = grid(c.w, c.h, c.cu);
        c.setup(in);
        const EdgeStrengths bs = boundary_strengths(in);
        // Fatal on failure, because the checks below index the maps by unit number.
        ASSERT_EQ(bs.ver.size(), in.intra.size());
        for (const Segment &s : c.expect)
            EXPECT_EQ((s.ver ? bs.ver : bs.hor)[unit(in, s.x, s.y)], s.strength)
                << (s.ver ? "vertical" : "horizontal") << " at " << s.x << "," << s.y;
        // Strengths only on CU edges of the 8-sample grid.
        for (uint32_t u = 0; u < bs.ver.size(); u++) {
            // The inverse of unit(): in a 64 wide picture, unit 116 gives x = 116 % 16 * 4 = 16
            // and y = 116 / 16 * 4 = 28.
            const uint32_t x = u % in.units_per_row() * 4, y = u / in.units_per_row() * 4;
            // Units off a CU's left edge must hold 0 in the vertical map, and the next line says
            // the same of top edges in the horizontal one. Nothing is asked of units on a CU edge
            // here, since their strength depends on the case.
            EXPECT_TRUE(x % c.cu == 0 || bs.ver[u] == 0) << x << "," << y;
            EXPECT_TRUE(y % c.cu == 0 || bs.hor[u] == 0) << x << "," << y;
        }
    }
}

// Arguments go by kind, not by list: both use flags, both references, then both vectors. Values
// given for a list whose flag is 0 are there to show that they don't count, such as the 9s in the
// case of list 0 against list 1.
UnitMotion motion(uint8_t l0, uint8_t l1, uint8_t r0, uint8_t r1, std::array<int16_t, 2> mv0,
                  std::array<int16_t, 2> mv1 = {0, 0})
{
    UnitMotion m;
    m.list_used = {l0, l1};
    m.ref_frame = {r0, r1};
    m.mv = {mv0, mv1};
    return m;
}

// Tests the motion rule on a pair of units, with no picture around it. The result doesn't depend
// on list numbers as such: what counts is which pictures are referenced and how far apart the
// vectors to the same picture are.
TEST(FilterModel, MotionStrength)
{
    struct Case {
        const char *name;
        UnitMotion cur, nb;
        uint8_t strength;
    };
    // A component difference of 3 is still the same motion, 4 isn't, in either sign. The case
    // across the 16-bit range needs a wider type for the subtraction: 32767 - (-32768) is 65535,
    // which cut to 16 bits would be -1 and look close.
    const Case cases[] = {
        {"same vector", motion(1, 0, 2, 0, {5, -7}), motion(1, 0, 2, 0, {5, -7}), 0},
        {"x differs by 3", motion(1, 0, 2, 0, {5, 0}), motion(1, 0, 2, 0, {2, 0}), 0},
        {"x differs by 4", motion(1, 0, 2, 0, {5, 0}), motion(1, 0, 2, 0, {1, 0}), 1},
        {"y differs by -4", motion(1, 0, 2, 0, {0, -2}), motion(1, 0, 2, 0, {0, 2}), 1},
        {"across the 16-bit range", motion(1, 0, 2, 0, {32767, 0}), motion(1, 0, 2, 0, {-32768, 0}), 1},
        {"another reference", motion(1, 0, 2, 0, {0, 0}), motion(1, 0, 3, 0, {0, 0}), 1},
        {"one list each, list 0 against list 1", motion(1, 0, 4, 9, {1, 1}), motion(0, 1, 9, 4, {9, 9}, {3, 3}), 0},
        {"one list against two", motion(1, 0, 2, 2, {0, 0}), motion(1, 1, 2, 2, {0, 0}), 1},
        {"two lists, pairwise", motion(1, 1, 2, 5, {0, 0}, {8, 8}), motion(1, 1, 2, 5, {3, 0}, {8, 5}), 0},
        {"two lists, pairwise apart", motion(1, 1, 2, 5, {0, 0}, {8, 8}), motion(1, 1, 2, 5, {0, 0}, {8, 4}), 1},
        {"two lists, crosswise", motion(1, 1, 2, 5, {0, 0}, {8, 8}), motion(1, 1, 5, 2, {8, 8}, {0, 0}), 0},
        // Both references one picture: the pairwise test takes it, the crosswise never runs.
        {"two lists of one picture", motion(1, 1, 2, 2, {0, 0}, {8, 8}), motion(1, 1, 2, 2, {8, 8}, {0, 0}), 1},
        {"two lists, no match", motion(1, 1, 2, 5, {0, 0}, {0, 0}), motion(1, 1, 2, 6, {0, 0}, {0, 0}), 1},
    };
    for (const Case &c : cases) EXPECT_EQ(motion_strength(c.cur, c.nb), c.strength) << c.name;
}

// The index into each table is the average QP plus that table's offset, held within 0 to 63. The
// cases push it past both ends, and the alpha and beta offsets in opposite directions, to show
// that the two indices are clipped apart.
TEST(FilterModel, ThresholdsClipAtTheTableEnds)
{
    struct Case {
        const char *name;
        bool chroma;
        int qp_p, qp_q;
        // Read for chroma cases only; luma_thresholds takes no such argument. It moves the index
        // before the chroma mapping: 60 + 10 is clipped to 63 and 63 - 128 to 0.
        int8_t qp_offset;
        // These span the whole 32-bit range. Adding INT32_MAX to a QP of 63 doesn't fit an
        // int32_t, so a plain 32-bit sum before the clip would overflow.
        int32_t alpha_offset, beta_offset;
        // Alpha comes first, then beta. In the case that moves each table alone, the average 40
        // gives index 0 for alpha and 63 for beta, hence {0, 27}.
        Thresholds t;
    };
    const Case cases[] = {
        {"luma average rounds half up", false, 30, 31, 0, 0, 0, {4, 3}},
        {"luma top of the tables", false, 63, 63, 0, 0, 0, {59, 27}},
        {"luma bottom of the tables", false, 0, 0, 0, 0, 0, {0, 0}},
        {"offsets past 63", false, 0, 2, 0, 100, 64, {59, 27}},
        {"offsets below 0", false, 63, 63, 0, -64, -100, {0, 0}},
        {"offsets move each table alone", false, 40, 40, 0, -40, 23, {0, 27}},
        {"the largest coded offsets", false, 63, 63, 0, INT32_MAX, INT32_MAX, {59, 27}},
        {"the smallest coded offsets", false, 0, 0, 0, -INT32_MAX, INT32_MIN, {0, 0}},
        {"largest offsets at QP 0", false, 0, 0, 0, INT32_MAX, INT32_MAX, {59, 27}},
        {"smallest offsets at QP 63", false, 63, 63, 0, INT32_MIN, -INT32_MAX, {0, 0}},
        {"chroma maps each side, then averages", true, 45, 46, 0, 0, 0, {11, 11}},
        {"chroma index clipped before the map", true, 60, 60, 10, 0, 0, {21, 18}},
        {"chroma offset -128", true, 63, 63, -128, 0, 0, {0, 0}},
        {"chroma offset 127", true, 0, 0, 127, 0, 0, {21, 18}},
        {"chroma with picture offsets", true, 40, 41, -3, 6, -6, {11, 4}},
        {"chroma largest offsets", true, 0, 0, -128, INT32_MAX, INT32_MIN, {59, 0}},
    };
    for (const Case &c : cases) {
        const Thresholds t = c.chroma ? chroma_thresholds(c.qp_p, c.qp_q, c.qp_offset, c.alpha_offset, c.beta_offset)
                                      : luma_thresholds(c.qp_p, c.qp_q, c.alpha_offset, c.beta_offset);
        EXPECT_EQ(t.alpha, c.t.alpha) << c.name;
        EXPECT_EQ(t.beta, c.t.beta) << c.name;
    }
}

// One line of samples across an edge is filtered at a time: p3 p2 p1 p0 | q0 q1 q2 q3 in luma, and
// the inner six in chroma. Both the filter chosen and the samples it leaves are checked, since two
// filters can give equal samples on flat input.
TEST(FilterModel, EdgeFilterLines)
{
    using L = std::array<uint8_t, 8>;
    struct Case {
        const char *name;
        L in;
        // Beta comes before alpha here and in the filter calls, the reverse of the order in
        // Thresholds. Swapping them would still compile.
        int beta, alpha;
        EdgeFilter luma;
        L luma_out;
        EdgeFilter chroma;  // on p2..q2 of the same line
        std::array<uint8_t, 6> chroma_out;
    };
    // Many cases sit right at a comparison. A step of 10 with alpha 10 isn't below alpha, so the
    // strong filter gives way to the smooth one. With beta 0 no difference is below beta, not even
    // 0, so nothing is filtered. |p1 - q1| = |11 - 14| = 3 fails with beta 3 and passes with beta
    // 4.
    const Case cases[] = {
        {"strong", {10, 10, 10, 10, 20, 20, 20, 20}, 27, 59, EdgeFilter::kStrong, {10, 11, 12, 13, 17, 18, 19, 20},
         EdgeFilter::kStrong, {10, 11, 12, 18, 19, 20}},
        {"step not below alpha", {10, 10, 10, 10, 20, 20, 20, 20}, 27, 10, EdgeFilter::kSmooth,
         {10, 10, 11, 13, 17, 19, 20, 20}, EdgeFilter::kMedium, {10, 10, 12, 18, 20, 20}},
        {"alpha 0", {10, 10, 10, 10, 20, 20, 20, 20}, 27, 0, EdgeFilter::kSmooth, {10, 10, 11, 13, 17, 19, 20, 20},
         EdgeFilter::kMedium, {10, 10, 12, 18, 20, 20}},
        {"beta 0", {10, 10, 10, 10, 20, 20, 20, 20}, 0, 59, EdgeFilter::kNone, {10, 10, 10, 10, 20, 20, 20, 20},
         EdgeFilter::kNone, {10, 10, 10, 20, 20, 20}},
        {"beta 3: strong needs equal pairs", {10, 10, 10, 10, 20, 20, 20, 20}, 3, 59, EdgeFilter::kStrong,
         {10, 11, 12, 13, 17, 18, 19, 20}, EdgeFilter::kStrong, {10, 11, 12, 18, 19, 20}},
        {"beta 3: p0 off by one", {10, 10, 10, 11, 20, 20, 20, 20}, 3, 59, EdgeFilter::kSmooth,
         {10, 10, 11, 14, 17, 19, 20, 20}, EdgeFilter::kMedium, {10, 10, 13, 18, 20, 20}},
        {"FS 5 with equal pairs", {0, 30, 10, 10, 12, 12, 13, 40}, 5, 59, EdgeFilter::kSmooth,
         {0, 30, 14, 12, 11, 12, 13, 40}, EdgeFilter::kMedium, {30, 10, 10, 12, 12, 13}},
        {"FS 5", {0, 30, 10, 11, 14, 14, 15, 40}, 5, 59, EdgeFilter::kMedium, {0, 30, 10, 11, 13, 14, 15, 40},
         EdgeFilter::kMedium, {30, 10, 11, 13, 14, 15}},
        {"FS 4, FL 2", {0, 40, 10, 12, 30, 32, 70, 0}, 5, 59, EdgeFilter::kMedium, {0, 40, 10, 15, 27, 32, 70, 0},
         EdgeFilter::kMedium, {40, 10, 15, 27, 32, 70}},
        {"FS 4, FL 3", {0, 10, 11, 12, 14, 30, 15, 0}, 5, 59, EdgeFilter::kWeak, {0, 10, 11, 13, 14, 30, 15, 0},
         EdgeFilter::kNone, {10, 11, 12, 14, 30, 15}},
        {"FS 3, |p1 - q1| equal to beta", {0, 10, 11, 12, 20, 14, 30, 0}, 3, 59, EdgeFilter::kNone,
         {0, 10, 11, 12, 20, 14, 30, 0}, EdgeFilter::kNone, {10, 11, 12, 20, 14, 30}},
        {"FS 3, |p1 - q1| below beta", {0, 10, 11, 12, 20, 14, 30, 0}, 4, 59, EdgeFilter::kWeak,
         {0, 10, 11, 14, 18, 14, 30, 0}, EdgeFilter::kNone, {10, 11, 12, 20, 14, 30}},
        {"flat", {100, 100, 100, 100, 100, 100, 100, 100}, 27, 59, EdgeFilter::kStrong,
         {100, 100, 100, 100, 100, 100, 100, 100}, EdgeFilter::kStrong, {100, 100, 100, 100, 100, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The filter works in place, so it gets a copy and the case's input stays whole for the
        // chroma run.
        L l = c.in;
        EXPECT_EQ(filter_luma_line(l, c.beta, c.alpha), c.luma);
        EXPECT_EQ(l, c.luma_out);
        std::array<uint8_t, 6> m;
        // Takes p2 to q2 from the untouched input, not from l, which the luma filter has already
        // changed.
        std::copy(c.in.begin() + 1, c.in.begin() + 7, m.begin());
        EXPECT_EQ(filter_chroma_line(m, c.beta, c.alpha), c.chroma);
        EXPECT_EQ(m, c.chroma_out);
    }
}

// The seed must not be 0: shifts and exclusive ors of 0 stay 0, and the noise would be black. The
// state runs on between calls and tests, so the samples depend on which tests ran before; callers
// therefore compare a noise picture with itself, never with fixed values.
uint32_t rng_state = 1;
uint8_t noise_sample()
{
    // One xorshift step. From state 1 the three lines give 0x2001, 0x2001 again and 0x42021, so
    // the first sample is the low byte 0x21, or 33.
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return (uint8_t)rng_state;
}

Yuv noise(uint32_t w, uint32_t h)
{
    Yuv p = Yuv::filled(w, h, 0, 0, 0);
    for (auto &plane : p.plane)
        for (uint8_t &v : plane) v = noise_sample();
    return p;
}

// Covers two ways to switch deblocking off: strength maps full of 0 passed straight to deblock(),
// and the picture's loop_filter flag. All other settings favour filtering, so an unchanged picture
// shows that the switch did it.
TEST(FilterModel, NoStrengthChangesNothing)
{
    FilterInput in = grid(96, 48, 8);
    std::fill(in.intra.begin(), in.intra.end(), 1);
    std::fill(in.qp.begin(), in.qp.end(), (int8_t)63);
    const Yuv p = Yuv::filled(96, 48, 10, 10, 10);
    Yuv q = p;
    // A luma step of 10 at x 48, which is a CU edge. At QP 63 it would be smoothed if its strength
    // were 1.
    for (uint32_t x = 48; x < 96; x++)
        for (uint32_t y = 0; y < 48; y++) q.at(0, x, y) = 20;
    Yuv r = q;
    // Both maps are value-initialised, hence all 0. deblock() changes its picture in place, so it
    // works on r and q is kept to compare with.
    deblock(in, EdgeStrengths{std::vector<uint8_t>(in.intra.size()), std::vector<uint8_t>(in.intra.size())}, r);
    EXPECT_TRUE(r == q);
    in.loop_filter = false;
    const Yuv n = noise(96, 48);
    EXPECT_TRUE(loop_filter(in, n) == n);
}

// Samples of a picture after deblocking, as hand-computed from the edge filters.
struct Probe {
    // Plane 0 is luma, 1 and 2 are chroma. Positions count the plane's own samples, so luma column
    // 32 is column 16 in planes 1 and 2.
    uint32_t c, x, y;
    uint8_t value;
};

// Runs the whole filter on pictures with a step of 10 and probes samples beside it. Luma is
// filtered on edges of the 8-sample grid, chroma on those whose luma position is a multiple of 16,
// so a step at 24 or 40 stays sharp in chroma.
TEST(FilterModel, WhichEdgesArePictureWideFiltered)
{
    struct Case {
        const char *name;
        uint32_t w, h, cu;
        std::function<void(FilterInput &, Yuv &)> setup;
        std::vector<Probe> expect;
    };
    // Left half 10, right half 20 in every plane, from luma column x.
    auto halves = [](Yuv &p, uint32_t x) {
        // The shift binds tighter than the comparison: the limit is x in luma and x / 2 in chroma,
        // so x 40 starts the right half at chroma column 20.
        for (uint32_t c = 0; c < 3; c++)
            for (uint32_t j = 0; j < p.h(c); j++)
                for (uint32_t i = 0; i < p.w(c); i++) p.at(c, i, j) = i >= x >> (c ? 1 : 0) ? 20 : 10;
    };
    auto rows = [](Yuv &p, uint32_t y) {
        for (uint32_t c = 0; c < 3; c++)
            for (uint32_t j = 0; j < p.h(c); j++)
                for (uint32_t i = 0; i < p.w(c); i++) p.at(c, i, j) = j >= y >> (c ? 1 : 0) ? 20 : 10;
    };
    // At QP 63 a step from 10 to 20 takes the strong filter, so the probes repeat its output
    // lines: 10 11 12 13 | 17 18 19 20 in luma columns 28 to 35, and 11 12 | 18 19 in chroma
    // columns 14 to 17.
    const std::vector<Case> cases = {
        {"a vertical edge on the 16-grid: luma and chroma", 64, 32, 32,
         [&](FilterInput &, Yuv &p) { halves(p, 32); },
         {{0, 28, 5, 10}, {0, 29, 5, 11}, {0, 31, 31, 13}, {0, 32, 0, 17}, {0, 34, 9, 19}, {0, 35, 9, 20},
          {1, 14, 3, 11}, {1, 15, 15, 12}, {1, 16, 0, 18}, {2, 17, 7, 19}, {2, 18, 7, 20}}},
        {"a vertical edge at 16m + 8: luma only", 64, 32, 8,
         [&](FilterInput &, Yuv &p) { halves(p, 40); },
         {{0, 39, 0, 13}, {0, 40, 31, 17}, {1, 19, 0, 10}, {1, 20, 15, 20}}},
        {"a horizontal edge at 16m + 8: luma only", 32, 64, 8,
         [&](FilterInput &, Yuv &p) { rows(p, 24); },
         {{0, 0, 23, 13}, {0, 31, 24, 17}, {0, 5, 26, 19}, {1, 0, 11, 10}, {2, 15, 12, 20}}},
        {"QPs 0 and 63 average to 32", 64, 32, 32,
         [&](FilterInput &in, Yuv &p) {
             halves(p, 32);
             // The first 8 units of a row are the 32 samples left of the edge. Their QP 0 and the
             // 63 on the right average to (0 + 63 + 1) >> 1 = 32, where either side's own QP would
             // pick other thresholds.
             for (uint32_t u = 0; u < in.qp.size(); u++) in.qp[u] = u % in.units_per_row() < 8 ? 0 : 63;
         },
         // alpha 4 at index 32: the step of 10 takes the smooth filter.
         {{0, 29, 0, 10}, {0, 30, 0, 11}, {0, 31, 0, 13}, {0, 32, 0, 17}, {0, 33, 0, 19}, {0, 34, 0, 20}}},
        {"a last row of 16: edges at its top in luma and chroma, at 8 in luma", 32, 48, 8,
         [&](FilterInput &, Yuv &p) {
             for (uint32_t c = 0; c < 3; c++)
                 for (uint32_t j = 0; j < p.h(c); j++)
                     for (uint32_t i = 0; i < p.w(c); i++) {
                         // Brings a chroma row to its luma position, so all planes step at luma
                         // rows 32 and 40. The first is filtered in all of them; the second is not
                         // on the 16 grid, so chroma rows 19 and 20 keep 20 and 30.
                         const uint32_t y = c ? 2 * j : j;
                         p.at(c, i, j) = y < 32 ? 10 : y < 40 ? 20 : 30;
                     }
         },
         {{0, 3, 31, 13}, {0, 3, 32, 17}, {0, 3, 39, 23}, {0, 30, 40, 27}, {0, 30, 47, 30}, {1, 3, 15, 12},
          {1, 3, 16, 18}, {2, 3, 19, 20}, {2, 3, 20, 30}}},
        {"a closed patch edge", 32, 64, 32,
         [&](FilterInput &in, Yuv &p) {
             rows(p, 32);
             // In a 32 wide picture, CTU 1 is the one below CTU 0, so this puts the patch edge on
             // the step at row 32.
             in.patch[1] = 1;
         },
         {{0, 0, 31, 10}, {0, 0, 32, 20}, {1, 0, 15, 10}, {1, 0, 16, 20}}},
        {"an open patch edge", 32, 64, 32,
         [&](FilterInput &in, Yuv &p) {
             rows(p, 32);
             in.patch[1] = 1;
             in.cross_patch_filter = true;
         },
         {{0, 0, 31, 13}, {0, 0, 32, 17}, {1, 0, 15, 12}, {1, 0, 16, 18}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FilterInput in = grid(c.w, c.h, c.cu);
        // Intra everywhere gives strength 1 on all CU edges inside a patch, and QP 63 the top
        // thresholds. Setup runs after both lines so that a case can still replace the QPs.
        std::fill(in.intra.begin(), in.intra.end(), 1);
        std::fill(in.qp.begin(), in.qp.end(), (int8_t)63);
        Yuv p = Yuv::filled(c.w, c.h, 0, 0, 0);
        c.setup(in, p);
        const Yuv out = loop_filter(in, p);
        for (const Probe &e : c.expect)
            EXPECT_EQ(out.at(e.c, e.x, e.y), e.value) << "plane " << e.c << " at " << e.x << "," << e.y;
    }
}

// SAO records of one mode for a component.
SaoRecord band(uint32_t c, uint8_t start, std::array<int8_t, 4> off)
{
    // One component gets a mode; the others keep the record's defaults. off[0] goes to band start,
    // off[1] to the next band and so on, counting on from 31 to 0. Entry 0 of the stored offsets
    // belongs to no band and is 0.
    SaoRecord r;
    r.mode[c] = kSaoBand;
    r.bo_start[c] = start;
    r.offset[c] = {0, off[0], off[1], off[2], off[3]};
    return r;
}

// The same class and offsets in all three planes. Entry 0 is for samples in no category; the
// different values 6, 1, -1 and -6 let a test tell from the result which category a sample fell
// into.
SaoRecord edge(uint8_t cls)
{
    SaoRecord r;
    for (uint32_t c = 0; c < 3; c++) {
        r.mode[c] = kSaoEdge;
        r.eo_class[c] = cls;
        r.offset[c] = {0, 6, 1, -1, -6};
    }
    return r;
}

// Gives every CTU the same record and turns all three components on in every patch. Tests then
// change single CTUs or switches.
FilterInput sao_input(uint32_t w, uint32_t h, const SaoRecord &r)
{
    FilterInput in = FilterInput::sized(w, h);
    in.loop_filter = false;
    std::fill(in.sao.begin(), in.sao.end(), r);
    std::fill(in.patch_sao.begin(), in.patch_sao.end(), std::array<bool, 3>{true, true, true});
    return in;
}

TEST(FilterModel, BandOffsetsOfOneBandStart)
{
    // Bands 30, 31, 0 and 1 take the four offsets; the others stay.
    FilterInput in = sao_input(32, 16, band(0, 30, {3, -2, 5, -7}));
    Yuv p = Yuv::filled(32, 16, 0, 0, 0);
    // A band is 8 values wide, so the band number is the sample >> 3: 240 is in band 30 and gets
    // 3, 248 and 255 in band 31 get -2, 3 in band 0 gets 5 and 8 in band 1 gets -7. 16 and 100 lie
    // in bands 2 and 12 and stay.
    const uint8_t in_v[8] = {240, 248, 0, 8, 16, 255, 3, 100};
    const uint8_t out_v[8] = {243, 246, 5, 1, 16, 253, 8, 100};
    for (uint32_t i = 0; i < 8; i++) p.at(0, i, 5) = in_v[i];
    const Yuv out = sao(in, p);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(out.at(0, i, 5), out_v[i]) << i;
    // Clipping at both ends, in chroma.
    in = sao_input(32, 16, band(1, 31, {7, -7, 0, 0}));
    p = Yuv::filled(32, 16, 0, 0, 0);
    // Here bands 31, 0, 1 and 2 take 7, -7, 0 and 0. 250 + 7 = 257 is clipped to 255 and 5 - 7 =
    // -2 to 0, while 28 lies in band 3, the first one past the four.
    p.at(1, 0, 0) = 250;
    p.at(1, 1, 0) = 5;
    p.at(1, 2, 0) = 28;
    const Yuv o2 = sao(in, p);
    EXPECT_EQ(o2.at(1, 0, 0), 255);
    EXPECT_EQ(o2.at(1, 1, 0), 0);
    EXPECT_EQ(o2.at(1, 2, 0), 28);
}

TEST(FilterModel, SaoWindowsSitFourSamplesUpAndLeft)
{
    // 3x3 CTUs, the last row 16 high; every CTU offsets band 12 (the flat 100) by its own
    // value, so each sample shows whose window it lies in.
    FilterInput in = sao_input(96, 80, SaoRecord{});
    for (uint32_t ry = 0; ry < 3; ry++)
        for (uint32_t rx = 0; rx < 3; rx++) {
            SaoRecord r;
            for (uint32_t c = 0; c < 3; c++) {
                // The CTU number less 4, so the nine offsets run from -4 to 4. owner() below
                // undoes it: a sample of 103 gives 103 - 100 + 4 = 7, the middle CTU of the last
                // row.
                const int8_t v = (int8_t)(3 * ry + rx - 4);
                r.mode[c] = kSaoBand;
                r.bo_start[c] = 12;
                r.offset[c] = {0, v, 0, 0, 0};
            }
            in.sao[ry * 3 + rx] = r;
        }
    const Yuv out = sao(in, Yuv::filled(96, 80, 100, 100, 100));
    auto owner = [&](uint32_t c, uint32_t x, uint32_t y) { return out.at(c, x, y) - 100 + 4; };
    struct Edge {
        uint32_t c, x, y, ctu;
    };
    // Windows begin at 32 - 4 = 28 and 64 - 4 = 60 in luma and at 16 - 4 = 12 and 32 - 4 = 28 in
    // chroma: the shift is four samples of the plane itself, not halved for chroma. The first
    // window in a row is short, and the last runs on to the picture border, to x 95 and y 79 here.
    const Edge edges[] = {
        {0, 0, 0, 0},   {0, 27, 27, 0}, {0, 28, 0, 1},  {0, 59, 0, 1},  {0, 60, 0, 2},  {0, 95, 0, 2},
        {0, 0, 28, 3},  {0, 0, 59, 3},  {0, 0, 60, 6},  {0, 95, 79, 8}, {0, 28, 28, 4}, {0, 27, 28, 3},
        {1, 11, 0, 0},  {1, 12, 0, 1},  {1, 27, 0, 1},  {1, 28, 0, 2},  {1, 47, 0, 2},  {1, 0, 11, 0},
        {1, 0, 12, 3},  {1, 0, 27, 3},  {1, 0, 28, 6},  {1, 47, 39, 8}, {2, 12, 12, 4}, {2, 11, 12, 3},
    };
    for (const Edge &e : edges) EXPECT_EQ(owner(e.c, e.x, e.y), (int)e.ctu) << e.c << " at " << e.x << "," << e.y;
}

// Stripes of 100 and 200 across columns (vertical stripes) or rows: every sample is a
// local extreme along the direction across them.
Yuv stripes(uint32_t w, uint32_t h, bool across_columns)
{
    Yuv p = Yuv::filled(w, h, 0, 0, 0);
    // Even columns or rows are 100 and odd ones 200. Diagonal neighbours also lie one column away,
    // so stripes across columns serve the diagonal classes as well.
    for (uint32_t c = 0; c < 3; c++)
        for (uint32_t j = 0; j < p.h(c); j++)
            for (uint32_t i = 0; i < p.w(c); i++) p.at(c, i, j) = ((across_columns ? i : j) % 2) ? 200 : 100;
    return p;
}

// Whether sample (x, y) of plane c took an offset.
bool changed(const Yuv &out, const Yuv &in, uint32_t c, uint32_t x, uint32_t y)
{
    return out.at(c, x, y) != in.at(c, x, y);
}

// Edge offset compares a sample with its two neighbours along the class direction. Where one of
// them lies outside the picture or across a closed patch edge the sample is kept; the case lists
// set such samples against the nearest ones that do change.
TEST(FilterModel, EdgeOffsetAtBordersAndPatchEdges)
{
    struct Case {
        const char *name;
        uint8_t cls;
        bool across_columns;
        uint32_t w, h;
        std::function<void(FilterInput &)> setup;
        // Luma: the sample kept, or changed, at these positions.
        std::vector<std::array<uint32_t, 3>> kept, moved;  // x, y, plane
    };
    auto two_patch_rows = [](bool cross) {
        // The inner lambda is returned and called later from the case table, so it must hold its
        // own copy of cross. A reference would outlive the parameter.
        return [cross](FilterInput &in) {
            for (uint32_t k = 2; k < 4; k++) in.patch[k] = 1;
            in.cross_patch_filter = cross;
        };
    };
    // With a closed edge at row 32 and a vertical class, rows 31 and 32 each need the other and
    // are kept, while 30 and 33 change. Row 30 already lies in a window of the lower CTU row, so
    // it is the sample's own place that counts for the edge, not its window. The horizontal class
    // stays within a row and never meets that edge.
    const std::vector<Case> cases = {
        {"horizontal class: left and right borders", 0, true, 64, 32, [](FilterInput &) {},
         {{0, 5, 0}, {63, 5, 0}, {0, 3, 1}, {31, 3, 2}}, {{1, 0, 0}, {62, 31, 0}, {1, 0, 1}, {30, 15, 2}}},
        {"vertical class: top and bottom borders", 1, false, 64, 32, [](FilterInput &) {},
         {{5, 0, 0}, {5, 31, 0}, {3, 0, 1}, {3, 15, 2}}, {{0, 1, 0}, {63, 30, 0}, {0, 1, 1}, {31, 14, 2}}},
        {"diagonal 135: every border", 2, true, 64, 32, [](FilterInput &) {},
         {{0, 5, 0}, {63, 5, 0}, {5, 0, 0}, {5, 31, 0}, {0, 0, 0}, {0, 7, 1}, {7, 15, 2}},
         {{1, 1, 0}, {62, 30, 0}, {1, 1, 1}, {30, 14, 2}}},
        {"diagonal 45: every border", 3, true, 64, 32, [](FilterInput &) {},
         {{63, 0, 0}, {0, 31, 0}, {63, 31, 0}, {31, 0, 1}}, {{62, 1, 0}, {1, 30, 0}, {30, 1, 1}}},
        {"vertical class: closed patch edge", 1, false, 64, 64, two_patch_rows(false),
         {{0, 31, 0}, {40, 32, 0}, {0, 15, 1}, {9, 16, 2}}, {{0, 30, 0}, {40, 33, 0}, {0, 14, 1}, {9, 17, 2}}},
        {"vertical class: open patch edge", 1, false, 64, 64, two_patch_rows(true), {},
         {{0, 31, 0}, {40, 32, 0}, {0, 15, 1}, {9, 16, 2}}},
        {"diagonal 45: closed patch edge", 3, true, 64, 64, two_patch_rows(false),
         {{10, 31, 0}, {10, 32, 0}, {5, 15, 1}, {5, 16, 2}}, {{10, 30, 0}, {10, 33, 0}, {5, 14, 1}, {5, 17, 2}}},
        {"horizontal class ignores a patch row edge", 0, true, 64, 64, two_patch_rows(false), {},
         {{10, 31, 0}, {10, 32, 0}, {5, 15, 1}, {5, 16, 2}}},
        {"horizontal class: closed edge between patch columns", 0, true, 64, 32,
         [](FilterInput &in) { in.patch[1] = 1; },
         {{31, 0, 0}, {32, 31, 0}, {15, 0, 1}, {16, 15, 2}}, {{30, 0, 0}, {33, 31, 0}, {14, 0, 1}, {17, 15, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FilterInput in = sao_input(c.w, c.h, edge(c.cls));
        c.setup(in);
        const Yuv p = stripes(c.w, c.h, c.across_columns);
        const Yuv out = sao(in, p);
        for (const auto &k : c.kept)
            EXPECT_FALSE(changed(out, p, k[2], k[0], k[1])) << k[0] << "," << k[1] << " plane " << k[2];
        // A local minimum takes category 1's offset, a maximum category 4's.
        for (const auto &m : c.moved)
            EXPECT_EQ(out.at(m[2], m[0], m[1]), p.at(m[2], m[0], m[1]) == 100 ? 106 : 194)
                << m[0] << "," << m[1] << " plane " << m[2];
    }
}

TEST(FilterModel, SaoFollowsTheSwitchesOfEachWindowsPatch)
{
    // Patch 1 (the second CTU row) switches luma off: its windows, which begin 4 rows
    // into patch 0, keep their luma; chroma is on in both.
    FilterInput in = sao_input(64, 64, band(0, 12, {5, 0, 0, 0}));
    for (SaoRecord &r : in.sao) {
        r.mode[1] = kSaoBand;
        r.bo_start[1] = 12;
        r.offset[1] = {0, -3, 0, 0, 0};
    }
    in.patch[2] = in.patch[3] = 1;
    // Row 27 is the last of the upper CTUs' windows and becomes 105. Row 28 is still in patch 0
    // but in a window of a CTU of patch 1, where luma is off, so it stays 100.
    in.patch_sao[1] = {false, true, true};
    const Yuv out = sao(in, Yuv::filled(64, 64, 100, 100, 100));
    EXPECT_EQ(out.at(0, 0, 27), 105);
    EXPECT_EQ(out.at(0, 63, 28), 100);
    EXPECT_EQ(out.at(0, 10, 63), 100);
    EXPECT_EQ(out.at(1, 0, 31), 97);
    EXPECT_EQ(out.at(1, 0, 0), 97);
    EXPECT_EQ(out.at(2, 0, 0), 100);  // Cr's mode is off
    // Every switch off: nothing changes.
    in.patch_sao[0] = in.patch_sao[1] = {false, false, false};
    const Yuv n = noise(64, 64);
    EXPECT_TRUE(sao(in, n) == n);
}

// add_ctu() turns the coded block flags of a CTU's records into the maps the strengths are read
// from: luma per 4x4 unit, chroma per 8x8 area, with Cb and Cr sharing one mark.
TEST(FilterModel, CodedBlockMarksOfInterCus)
{
    struct Case {
        const char *name;
        CuRecord cu;
        std::vector<TuRecord> tus;
        std::vector<std::array<uint32_t, 2>> luma;    // marked units, luma x, y
        std::vector<std::array<uint32_t, 2>> chroma;  // marked 8x8 areas
    };
    // The cases use prediction mode 0 for intra, 1 for inter and 2 for skip. The size is given as
    // a base 2 logarithm, so 3 is an 8x8 CU.
    auto cu_of = [](uint32_t x, uint32_t y, uint8_t log2, uint32_t mode, uint32_t tus) {
        CuRecord c;
        c.x0 = x;
        c.y0 = y;
        c.log2_size = log2;
        c.pred_mode = mode;
        c.tu_count = tus;
        return c;
    };
    auto tu_of = [](uint32_t x, uint32_t y, uint8_t log2, uint8_t y_cbf, uint8_t cb, uint8_t cr) {
        TuRecord t;
        t.x = x;
        t.y = y;
        t.log2_size = log2;
        t.cbf_y = y_cbf;
        t.cbf_cb = cb;
        t.cbf_cr = cr;
        return t;
    };
    // In the CU of four parts the last part has both chroma flags set, and still no chroma area is
    // marked. Intra CUs leave no mark even with all flags set.
    const std::vector<Case> cases = {
        {"16x16 with luma and Cb", cu_of(16, 0, 4, 1, 1), {tu_of(16, 0, 4, 1, 1, 0)},
         {{16, 0}, {28, 12}}, {{16, 0}, {24, 8}}},
        {"32x32 with Cr only", cu_of(0, 0, 5, 1, 1), {tu_of(0, 0, 5, 0, 0, 1)}, {}, {{0, 0}, {24, 24}}},
        {"four parts: only the coded part, no chroma mark", cu_of(8, 8, 3, 1, 4),
         {tu_of(8, 8, 2, 0, 0, 0), tu_of(12, 8, 2, 1, 0, 0), tu_of(8, 12, 2, 0, 0, 0), tu_of(12, 12, 2, 0, 1, 1)},
         {{12, 8}}, {}},
        {"intra leaves no mark", cu_of(0, 0, 5, 0, 1), {tu_of(0, 0, 5, 1, 1, 1)}, {}, {}},
        {"skip leaves no mark", cu_of(0, 0, 4, 2, 0), {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FilterInput in = FilterInput::sized(64, 32);
        CtuRecord rec;
        rec.cu_count = 1;
        rec.cus[0] = c.cu;
        for (size_t i = 0; i < c.tus.size(); i++) rec.tus[i] = c.tus[i];
        add_ctu(in, rec);
        ASSERT_EQ(in.cus.size(), 1u);
        EXPECT_EQ(in.cus[0].size, 1u << c.cu.log2_size);
        size_t luma = 0, chroma = 0;
        // Marks are 0 or 1, so the sums count them. The totals catch stray marks that the listed
        // positions alone would not show.
        for (uint8_t v : in.luma_cbf) luma += v;
        for (uint8_t v : in.chroma_cbf) chroma += v;
        const uint32_t n = 1u << c.cu.log2_size;
        // With one transform block the luma list gives only sample positions of a fully marked CU,
        // 16 * 16 / 16 = 16 units for a 16x16 one. With four parts the list is complete and its
        // length is the count.
        const bool whole = !c.luma.empty() && c.tus.size() == 1;
        EXPECT_EQ(luma, whole ? n * n / 16 : c.luma.size());
        EXPECT_EQ(chroma, c.chroma.empty() ? 0 : n * n / 64);
        // 16 and 8 are the units and areas in a row of the 64 wide picture. Luma (28, 12) is entry
        // 3 * 16 + 7 = 55, chroma area (24, 8) entry 1 * 8 + 3 = 11.
        for (const auto &u : c.luma) EXPECT_EQ(in.luma_cbf[(u[1] / 4) * 16 + u[0] / 4], 1);
        for (const auto &a : c.chroma) EXPECT_EQ(in.chroma_cbf[(a[1] / 8) * 8 + a[0] / 8], 1);
    }
}

} // namespace

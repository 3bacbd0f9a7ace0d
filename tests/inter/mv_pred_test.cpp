/*
 * Checks how a PU's motion vector is derived from its neighbours, from the arithmetic up to whole
 * derivations. The first tests feed plain numbers to the median, the distance, the scale factor
 * and the reference list lookups. The later ones describe a picture as a list of Cu entries, which
 * Scene::layout turns into mode and order maps plus motion records. Scene::ctu then sets the
 * neighbour flags, and amvp_predict or merge_motion writes its result into a record that the test
 * compares. The layout has to be complete before the derivation runs, because the maps and records
 * are its input.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "inter/inter_scene.h"
#include "inter/mv_pred.h"

namespace {

using namespace itest;

// The expected value is the mean of two of the three inputs, halved toward zero. When the signs
// are mixed and no input is zero, the two of equal sign are taken: 5, -7, -1 gives (-7 - 1) / 2 =
// -4. Otherwise the closest pair is taken: 1, 2, 10 gives 3 / 2 = 1.
TEST(MvpMedian, SignRuleClosestPairAndTieOrder)
{
    // In the case notes dab, dbc and dac are the distances between the inputs. For 2, 6, 4 they
    // are 4, 2 and 2, so the tie goes to (b, c) and gives 5. The cases at the 16-bit ends need a
    // sum wider than 16 bits: 32767 + 32767 is 65534 before halving.
    struct Case {
        i32 a, b, c, want;
    } cases[] = {
        {4, -2, 6, 5},     // the odd sign out is left out
        {-4, 2, -6, -5},
        {5, -7, -1, -4},   // the odd one first
        {1, 2, 10, 1},     // 3 / 2 truncates
        {0, 5, -3, -1},    // a zero turns the sign rule off; -3 / 2 gives -1
        {0, 4, 2, 3},
        {2, 6, 4, 5},      // dac = dbc: (b, c)
        {6, 2, 4, 3},      // dac = dbc < dab: (b, c)
        {3, 5, 7, 4},      // dab = dbc = dac / 2: (a, b) first
        {-6, -2, -3, -2},
        {8, 12, 0, 10},    // two neighbours and a missing third
        {0, 0, 0, 0},
        {7, 7, -7, 7},
        {32767, 32767, -32768, 32767},
        {-32768, -32768, 32767, -32768},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetMvpMedian(c.a, c.b, c.c), c.want) << c.a << ", " << c.b << ", " << c.c;
}

// The factor is 16384 divided by the neighbour's distance, truncated, then multiplied by the
// current distance. The division comes first, so 6 over 6 gives 2730 x 6 = 16380 and not 16384.
// The vector is then multiplied by the factor and divided by 16384 with rounding.
TEST(MvScaling, DistancesFactorsAndRounding)
{
    // d_cur is the distance of the PU's own reference and d_nb that of the neighbour's. For 12
    // over 8 the factor is 2048 x 12 = 24576, and 5 x 24576 / 16384 = 7.5 becomes 8. A zero on
    // either side gives the neutral factor 16384, which also keeps the division from seeing a
    // zero.
    struct Case {
        i32 d_cur, d_nb, factor;
        i16 v, want;
    } cases[] = {
        {6, 6, 16380, 30000, 29993},   // distance 3 each side: the factor falls short of 16384
        {6, 6, 16380, -30000, -29993},
        {4, 4, 16384, 12345, 12345},   // powers of two keep the vector
        {8, 8, 16384, -7, -7},
        {4, 2, 32768, 3, 6},
        {4, 2, 32768, -3, -6},
        {2, 6, 5460, 7, 2},            // 2730 x 2
        {0, 6, 16384, 99, 99},         // a reference that is the picture itself
        {6, 0, 16384, -99, -99},
        {4, 2, 32768, 30000, 32767},   // saturation
        {4, 2, 32768, -30000, -32768},
        {8, 8, 16384, 0, 0},
        {4, 8, 8192, 1, 1},            // 0.5 rounds away from zero
        {4, 8, 8192, -1, -1},
        {4, 8, 8192, -3, -2},
        {12, 8, 24576, 5, 8},          // 7.5
        {-4, 2, -32768, 5, -10},       // a reference after the picture
        {327680, 4, 1342177280, 30000, 32767},  // products beyond 32 bits
    };
    // The factor is checked by itself before it is applied, so a failure tells whether the
    // division or the rounding went wrong.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.d_cur << " / " << c.d_nb << " of " << c.v);
        const i32 f = mv_scale_factor(c.d_cur, c.d_nb);
        EXPECT_EQ(f, c.factor);
        EXPECT_EQ(mv_scale(c.v, f), c.want);
    }
    // The product 30000 x 163840 is 4915200000, more than 32 bits hold; the scaled vector would be
    // 300000, so it saturates.
    EXPECT_EQ(mv_scale(30000, 163840), 32767);
    EXPECT_EQ(mv_scale(-30000, 163840), -32768);
    // Products of exactly +-8192 round to +-1.
    EXPECT_EQ(mv_scale(1, 8192), 1);
    // Rounding works on the magnitude. Adding 8192 to the signed product and shifting right by 14
    // would give 0 here instead of -1.
    EXPECT_EQ(mv_scale(-1, 8192), -1);
    // One below the tie: 8191 + 8192 = 16383 is still short of 16384, so the result is 0 for both
    // signs.
    EXPECT_EQ(mv_scale(1, 8191), 0);
    EXPECT_EQ(mv_scale(-1, 8191), 0);
}

// Pins the wrapped values exactly, since signed overflow is undefined in C++ and the results must
// not depend on the compiler.
TEST(MvScaling, DisplayOrdersBeyondThirtyBitsWrapLikeThirtyTwoBitArithmetic)
{
    // An entry never found reads display order 0, so the distance is twice the
    // picture's own, which for large display orders exceeds 32 bits.
    EXPECT_EQ(mv_distance(8, 6), 4);
    EXPECT_EQ(mv_distance(6, 8), -4);
    // Twice 2^30 is 2^31, one past INT_MAX, and wraps to INT_MIN; three more in the display order
    // adds 6 to the wrapped value.
    EXPECT_EQ(mv_distance(1 << 30, 0), INT_MIN);
    EXPECT_EQ(mv_distance((1 << 30) + 3, 0), INT_MIN + 6);
    // The difference is 2^32 - 1; doubled it is 2^33 - 2, whose low 32 bits read as -2.
    EXPECT_EQ(mv_distance(INT_MAX, INT_MIN), -2);
    // (16384 / 2) x 2^30 is 2^43: its low 32 bits are 0.
    EXPECT_EQ(mv_scale_factor(1 << 30, 2), 0);
    // 8192 x 262146 is 2^31 + 16384, so the wrapped factor is that product less 2^32, a negative
    // number.
    EXPECT_EQ(mv_scale_factor(131073 * 2, 2), (i32)((i64)8192 * 262146 - ((i64)1 << 32)));
    // 8192 x -2^31 is -2^44, whose low 32 bits are 0. In the next check 16384 / INT_MIN truncates
    // to 0 before the multiplication.
    EXPECT_EQ(mv_scale_factor(INT_MIN, 2), 0);
    EXPECT_EQ(mv_scale_factor(6, INT_MIN), 0);
}

// Indices 0 to 16 are read from the list; 17 and the negative ones must give 0 without touching
// the arrays. The index is stored as a signed 8-bit value, so -128 is the lowest it can take.
TEST(MvScaling, ListEntriesPastTheListReadAsNeverFound)
{
    svac3_ref_list l{};
    // Both arrays get nonzero values throughout, so a 0 read back can't come from a filled entry.
    for (int i = 0; i < 17; i++) {
        l.ref_poi[i] = 100 + i;
        l.ref_frm_idx[i] = i + 1;
    }
    EXPECT_EQ(list_ref_poi(l, 0), 100);
    EXPECT_EQ(list_ref_poi(l, 16), 116);
    EXPECT_EQ(list_ref_frm_idx(l, 16), 17);
    EXPECT_EQ(list_ref_poi(l, 17), 0);
    EXPECT_EQ(list_ref_frm_idx(l, 17), 0);
    EXPECT_EQ(list_ref_poi(l, -1), 0);
    EXPECT_EQ(list_ref_frm_idx(l, -128), 0);
}

// A layout in a 128x96 picture (4 x 3 CTUs), the PU's CTU, its flags and reference
// index, and the predictor it must get.
struct AmvpCase {
    const char *what;
    // Listed in decoding order, since Scene numbers the units in a CTU by how many were placed
    // before them. Exactly one entry is a PU.
    std::vector<Cu> cus;
    // rx and ry must be the PU's position divided by 32; the flags go to that CTU and say which
    // neighbouring CTUs may be used.
    u32 rx, ry;
    u8 flags;
    // The PU's reference index. Indices 0 to 3 have distances 4, 8, 6 and 4 in Scene, which
    // decides how a neighbour's vector is scaled.
    i8 ref;
    i16 ex, ey;
};

// Intra CUs get no motion record. They also fill space in a layout, so that the CUs after them
// receive the right decode-order numbers.
Cu intra(u32 x, u32 y, u32 s) { return {Cu::INTRA, x, y, s}; }
Cu inter(u32 x, u32 y, u32 s, i16 mx, i16 my, i8 ref = 0) { return {Cu::INTER, x, y, s, mx, my, ref}; }
Cu pu(u32 x, u32 y, u32 s) { return {Cu::PU, x, y, s}; }
// Must be listed after the PU, which gives its units a higher order number than the PU's.
Cu later(u32 x, u32 y, u32 s, i16 mx, i16 my) { return {Cu::LATER, x, y, s, mx, my}; }
Cu early(u32 x, u32 y, u32 s, i16 mx, i16 my) { return {Cu::EARLY, x, y, s, mx, my}; }

// CTU (1, 0) as four quadrants, T at (32, 31) in the lower left, TR at (48, 31) in the
// lower right, for a PU at (32, 32).
std::vector<Cu> above_quads(Cu lower_left, Cu lower_right)
{
    // The two intra quadrants count 16 units each, so the lower quadrants start at units 32 and 48
    // of the CTU, as they would in a real decode.
    return {intra(32, 0, 16), intra(48, 0, 16), lower_left, lower_right};
}

// The parts are appended as given, so they have to be passed in decoding order.
std::vector<Cu> join(std::initializer_list<std::vector<Cu>> parts)
{
    std::vector<Cu> v;
    for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// The median takes its inputs as left, above and above-right, with above-left standing in for an
// above-right that can't be used. A lone usable neighbour is taken unchanged, while with two the
// third input is zero.
TEST(AmvpList, CandidatesByPositionAvailabilityAndOrder)
{
    // Most wanted values separate the right choice from a near miss. When TL stands in for an
    // intra TR the inputs are 9, 1, 5, and the tie rule gives (1 + 5) / 2 = 3. With nothing usable
    // on the left they are 0, 4, 6 across and 0, 8, -2 down, giving 5 and -1. In the scaling cases
    // distance 8 to 4 halves (10, -3) to (5, -2), and 4 to 6 turns it into (15, -5), both halves
    // rounding away from zero.
    const AmvpCase cases[] = {
        {"the picture's first PU", {pu(0, 0, 16)}, 0, 0, 0, 0, 0, 0},
        {"no usable neighbour: all intra",
         join({{intra(0, 0, 32)}, above_quads(intra(32, 16, 16), intra(48, 16, 16)), {intra(0, 32, 32), pu(32, 32, 16)}}),
         1, 1, F_ALL, 0, 0, 0},
        {"one usable neighbour is the predictor though the others exist",
         join({{intra(0, 0, 32)}, above_quads(intra(32, 16, 16), intra(48, 16, 16)),
               {inter(0, 32, 32, 7, -3), pu(32, 32, 16)}}),
         1, 1, F_ALL, 0, 7, -3},
        {"only TR usable",
         join({{intra(0, 0, 32)}, above_quads(intra(32, 16, 16), inter(48, 16, 16, -9, 11)),
               {intra(0, 32, 32), pu(32, 32, 16)}}),
         1, 1, F_ALL, 0, -9, 11},
        {"two usable: the third is zero in the median",
         join({{intra(0, 0, 32)}, above_quads(inter(32, 16, 16, 12, 0), intra(48, 16, 16)),
               {inter(0, 32, 32, 8, 0), pu(32, 32, 16)}}),
         1, 1, F_ALL, 0, 10, 0},
        {"three usable with mixed signs",
         join({{intra(0, 0, 32)}, above_quads(inter(32, 16, 16, -2, 2), inter(48, 16, 16, 6, 10)),
               {inter(0, 32, 32, 4, 1), pu(32, 32, 16)}}),
         1, 1, F_ALL, 0, 5, 1},
        {"intra TR gives way to TL",
         join({{inter(0, 0, 32, 5, 5)}, above_quads(inter(32, 16, 16, 1, 1), intra(48, 16, 16)),
               {inter(0, 32, 32, 9, 9), pu(32, 32, 16)}}),
         1, 1, F_ALL, 0, 3, 3},
        {"TR right of the CTU below its top row: TL",
         {early(64, 32, 32, 100, 100), inter(32, 32, 16, 1, 1), inter(48, 32, 16, 20, 20), inter(32, 48, 16, 3, 3),
          pu(48, 48, 16)},
         1, 1, F_ALL, 0, 2, 2},
        {"TR from the CTU above-right, found in the row above",
         {intra(0, 0, 32), inter(32, 0, 32, 8, 0), inter(64, 0, 32, 30, -6), intra(0, 32, 32), inter(32, 32, 16, 2, 2),
          pu(48, 32, 16)},
         1, 1, F_ALL, 0, 5, 1},
        {"no CTU above-right: TL",
         {intra(0, 0, 32), inter(32, 0, 32, 8, 0), inter(64, 0, 32, 30, -6), intra(0, 32, 32), inter(32, 32, 16, 2, 2),
          pu(48, 32, 16)},
         1, 1, F_ALL & ~F_UP_RIGHT, 0, 8, 0},
        {"TR in a quadrant decoded later: TL",
         {inter(0, 0, 8, 5, 0), inter(8, 0, 8, 1, 0), inter(0, 8, 8, 9, 0), pu(8, 8, 8), later(16, 0, 16, 40, 0)},
         0, 0, 0, 0, 3, 0},
        {"a patch starts at the PU's CTU row: nothing above counts",
         {inter(0, 0, 32, 50, 50), inter(32, 0, 32, 60, 60), inter(0, 32, 32, 7, 7), pu(32, 32, 16)},
         1, 1, F_LEFT, 0, 7, 7},
        {"a patch starts at the PU's CTU column: nothing left counts",
         join({{inter(0, 0, 32, 50, 50)}, above_quads(inter(32, 16, 16, 4, 8), inter(48, 16, 16, 6, -2)),
               {inter(0, 32, 32, 20, 20), pu(32, 32, 16)}}),
         1, 1, F_UP | F_UP_RIGHT, 0, 5, -1},
        {"a neighbour on a farther reference is scaled down",
         join({{intra(0, 0, 32)}, above_quads(intra(32, 16, 16), intra(48, 16, 16)),
               {inter(0, 32, 32, 10, -3, 1), pu(32, 32, 16)}}),
         1, 1, F_ALL, 0, 5, -2},
        {"a PU on a farther reference scales its neighbour up",
         join({{intra(0, 0, 32)}, above_quads(intra(32, 16, 16), intra(48, 16, 16)),
               {inter(0, 32, 32, 10, -3, 0), pu(32, 32, 16)}}),
         1, 1, F_ALL, 2, 15, -5},
        {"left flag claimed at the picture's left edge: zero",
         {inter(0, 0, 32, 9, 9), pu(0, 32, 16)}, 0, 1, F_ALL, 0, 0, 0},
        {"up-right flag claimed at the picture's right edge: zero",
         {inter(96, 0, 32, 9, 9), inter(64, 32, 32, 3, 3), inter(96, 32, 16, 1, 1), pu(112, 32, 16)},
         3, 1, F_ALL, 0, 0, 0},
    };
    for (const AmvpCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new scene for each case, because the unit counts and motion records accumulate.
        Scene s(128, 96);
        s.layout(c.cus);
        const Cu *p = nullptr;
        for (const Cu &cu : c.cus)
            if (cu.kind == Cu::PU) p = &cu;
        ASSERT_NE(p, nullptr);
        MvInfo rec{};
        rec.iListUsed[0] = 1;
        rec.iRefIdx[0] = c.ref;
        rec.iMv[1][0] = rec.iMv[1][1] = 77;  // cleared by the derivation, unless it stops early
        amvp_predict(s.m.rs, s.ctu(c.rx, c.ry, c.flags), p->x, p->y, p->size, rec);
        EXPECT_EQ(rec.iMv[0][0], c.ex);
        EXPECT_EQ(rec.iMv[0][1], c.ey);
        // The reference index is an input here; the derivation must leave it as it was.
        EXPECT_EQ(rec.iRefIdx[0], c.ref);
    }
}

// With one usable neighbour the predictor is its vector (4, 4). The record starts with 77 in list
// one, so the zeros must have been written by the call.
TEST(AmvpList, TheListOneVectorIsCleared)
{
    Scene s(128, 96);
    s.layout({inter(0, 0, 32, 4, 4), pu(32, 0, 16)});
    MvInfo rec{};
    rec.iMv[1][0] = rec.iMv[1][1] = 77;
    amvp_predict(s.m.rs, s.ctu(1, 0, F_LEFT), 32, 0, 16, rec);
    EXPECT_EQ(rec.iMv[0][0], 4);
    EXPECT_EQ(rec.iMv[1][0], 0);
    EXPECT_EQ(rec.iMv[1][1], 0);
}

// Merge candidates of a 16x16 PU at (32, 48), the lower-left quadrant of CTU (1, 1):
// each of the six positions lies in its own CU, decoded before the PU.
struct Six {
    // intra_at[i] makes position i + 1 intra. An inter position p carries the vector (11p, -11p)
    // and reference p % 3, so the result names its source: 44, -44 on reference 1 is position 4.
    static std::vector<Cu> layout(const bool intra_at[6])
    {
        auto cu = [&](int pos, u32 x, u32 y, u32 s) {
            const i16 v = (i16)(10 * pos + pos);
            return intra_at[pos - 1] ? intra(x, y, s) : Cu{Cu::INTER, x, y, s, v, (i16)-v, (i8)(pos % 3)};
        };
        // For this PU position 1 covers (31, 63), 2 covers (47, 47), 3 covers (48, 47), 4 covers
        // (31, 48), 5 covers (32, 47) and 6 covers (31, 47). The small intra CUs between them keep
        // the decoding order complete.
        return {intra(0, 0, 32), intra(32, 0, 32),
                // CTU (0, 1): position 6 in its upper-right quadrant, 4 and 1 in its lower right.
                intra(0, 32, 16), cu(6, 16, 32, 16), intra(0, 48, 16), intra(16, 48, 8), cu(4, 24, 48, 8),
                intra(16, 56, 8), cu(1, 24, 56, 8),
                // CTU (1, 1): 5 and 2 in its upper-left quadrant, 3 the upper right.
                intra(32, 32, 8), intra(40, 32, 8), cu(5, 32, 40, 8), cu(2, 40, 40, 8), cu(3, 48, 32, 16),
                pu(32, 48, 16), later(48, 48, 16, 99, 99)};
    }
};

TEST(MergeCandidate, FirstInterPositionOfSixInOrder)
{
    for (int first = 1; first <= 7; first++) {
        SCOPED_TRACE(testing::Message() << "positions before " << first << " intra");
        bool intra_at[6];
        // The positions from first onward stay inter, so a search in the wrong order would return
        // a different vector. With first at 7 all six are intra.
        for (int i = 0; i < 6; i++) intra_at[i] = i + 1 < first;
        Scene s(128, 96);
        s.layout(Six::layout(intra_at));
        test::Host host;
        // Starts with values that no expected result has, so a field left unwritten shows.
        MvInfo rec = record(1, 2, 3, 4);
        // The merge index is 3, yet the first inter position is expected and not the third one
        // after it. Only index 0 is treated apart, in the last test.
        merge_motion(s.m.rs, s.ctu(1, 1, F_ALL), {&host, test::host_log}, 3, 32, 48, 16, 16, rec);
        // None left: the zero vector on reference 0.
        const i16 v = first <= 6 ? (i16)(11 * first) : 0;
        EXPECT_EQ(rec.iMv[0][0], v);
        EXPECT_EQ(rec.iMv[0][1], -v);
        EXPECT_EQ(rec.iRefIdx[0], first <= 6 ? first % 3 : 0);
        EXPECT_EQ(rec.iListUsed[0], 1);
        EXPECT_EQ(rec.iRefFrmIdx[0], 0) << "the neighbour's frame index is not copied";
        EXPECT_TRUE(host.log.empty());
    }
}

// Unlike AmvpCase, the PU's position is given directly and must match the PU entry in cus; w
// serves as both width and height.
struct MergeCase {
    const char *what;
    std::vector<Cu> cus;
    u32 rx, ry;
    u8 flags;
    u32 x, y, w;
    i16 ex, ey;
    i8 eref;
};

TEST(MergeCandidate, AvailabilityRowsAndOrder)
{
    // CTU (0, 1) with its upper-right quadrant split: (31, 32) and (31, 47), left of a
    // PU at (32, 32), lie in different CUs.
    const std::vector<Cu> left_of_32_32 = {inter(32, 0, 32, 60, 60), intra(0, 32, 16),      intra(16, 32, 8),
                                           inter(24, 32, 8, 7, 7),   intra(16, 40, 8),      intra(24, 40, 8),
                                           intra(0, 48, 16),         intra(16, 48, 16),     pu(32, 32, 16)};
    // Each layout leaves few inter CUs, so the expected vector shows which position was accepted.
    // The two cases on left_of_32_32 differ only in flags: (31, 47) is intra, so with all flags
    // the search goes on to the CU above and gets 60. With only the left flag it passes over
    // everything above and reaches (31, 32), which gives 7.
    const MergeCase cases[] = {
        {"above-right decoded later is passed over",
         {inter(32, 0, 8, 6, 6), intra(40, 0, 8), intra(32, 8, 8), pu(40, 8, 8), later(48, 0, 16, 40, 40)}, 1, 0,
         F_ALL, 40, 8, 8, 6, 6, 0},
        {"above-right from the CTU above-right, found in the row above",
         {intra(0, 0, 32), intra(32, 0, 32), inter(64, 0, 32, -5, 9, 2), intra(0, 32, 32), intra(32, 32, 16),
          pu(48, 32, 16)},
         1, 1, F_ALL, 48, 32, 16, -5, 9, 2},
        {"above-right right of the CTU below its top row is never taken",
         {early(64, 32, 32, 70, 70), inter(32, 32, 16, 3, 3), intra(48, 32, 16), intra(32, 48, 16), pu(48, 48, 16)},
         1, 1, F_ALL, 48, 48, 16, 3, 3, 0},
        {"above the PU in its patch", left_of_32_32, 1, 1, F_ALL, 32, 32, 16, 60, 60, 0},
        {"a patch starts at the PU's row: nothing above, the left of the top-left sample", left_of_32_32, 1, 1,
         F_LEFT, 32, 32, 16, 7, 7, 0},
        {"above-left across the corner needs its own flag",
         {inter(0, 0, 32, 5, 5), intra(32, 0, 32), intra(0, 32, 32), pu(32, 32, 16)}, 1, 1, F_ALL & ~F_UP_LEFT, 32, 32,
         16, 0, 0, 0},
        {"above-left across the corner",
         {inter(0, 0, 32, 5, 5), intra(32, 0, 32), intra(0, 32, 32), pu(32, 32, 16)}, 1, 1, F_ALL, 32, 32, 16, 5, 5,
         0},
        {"left flag claimed at the picture's left edge finds nothing there",
         {intra(0, 0, 32), pu(0, 32, 16)}, 0, 1, F_ALL, 0, 32, 16, 0, 0, 0},
    };
    for (const MergeCase &c : cases) {
        SCOPED_TRACE(c.what);
        Scene s(128, 96);
        s.layout(c.cus);
        test::Host host;
        MvInfo rec{};
        merge_motion(s.m.rs, s.ctu(c.rx, c.ry, c.flags), {&host, test::host_log}, 3, c.x, c.y, c.w, c.w, rec);
        EXPECT_EQ(rec.iMv[0][0], c.ex);
        EXPECT_EQ(rec.iMv[0][1], c.ey);
        EXPECT_EQ(rec.iRefIdx[0], c.eref);
        EXPECT_EQ(rec.iListUsed[0], 1);
    }
}

// The left neighbour is a usable inter CU with vector (7, 7) on reference 1, so a zero result
// shows that index 0 doesn't search the neighbours.
TEST(MergeCandidate, IndexZeroIsTheZeroVectorLoggedTwiceEachTime)
{
    Scene s(128, 96);
    s.layout({inter(0, 32, 32, 7, 7, 1), pu(32, 32, 16)});
    test::Host host;
    // The second round shows that the messages are repeated on every call and not limited to the
    // first.
    for (int n = 1; n <= 2; n++) {
        MvInfo rec = record(3, 3, 2, 5);
        merge_motion(s.m.rs, s.ctu(1, 1, F_ALL), {&host, test::host_log}, 0, 32, 32, 16, 16, rec);
        EXPECT_EQ(rec.iMv[0][0], 0);
        EXPECT_EQ(rec.iMv[0][1], 0);
        EXPECT_EQ(rec.iRefIdx[0], 0);
        EXPECT_EQ(rec.iRefFrmIdx[0], 0);
        EXPECT_EQ(rec.iListUsed[0], 1);
        // Stops the test on a wrong count, since the checks below index into the log: call n owns
        // entries 2n - 2 and 2n - 1.
        ASSERT_EQ(host.log.size(), 2u * n);
        EXPECT_EQ(host.log[2 * n - 2].text, "[GetMrgList 84] assert: iMrgIdx != 0\n");
        EXPECT_EQ(host.log[2 * n - 1].text, "[TemporalMv 77] assert: 0\n");
        EXPECT_EQ(host.log[2 * n - 1].level, SVAC3D_LOG_ERROR);
    }
}

} // namespace

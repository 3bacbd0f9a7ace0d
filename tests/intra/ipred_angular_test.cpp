/*
 * Tests angular intra prediction: the filter and direction tables, the rule that chooses a filter
 * type, and the kernels of the four families. Family 3 projects samples onto the top array, family
 * 25 onto the left one, and families 13 and 18 onto either. model_sample computes one sample from
 * the projection rules, and ref_angular turns it into kernels that can be compared with the
 * portable ones over the same table slots. The remaining tests use references chosen so that the
 * result can be worked out by hand. Throughout, the arrays run from -3 to 2N - 1 and reads past
 * the upper end repeat the last entry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "intra/intra_refs.h"
#include "intra/ipred.h"
#include "intra/ipred_angular.h"
#include "support/kernels.h"

namespace {

using test::Refs;

const u32 kLog2Sizes[] = {2, 3, 4, 5};

TEST(AngularTables, FiltersAndDirectionsAreConsistent)
{
    for (int p = 0; p < 32; p++) {
        int s0 = 0, s1 = 0, s2 = 0, sa = 0;
        for (int k = 0; k < 4; k++) {
            s0 += s_intra_pred_adi[0][p][k];
            s1 += s_intra_pred_adi[1][p][k];
            s2 += s_intra_pred_adi[2][p][k];
            sa += s_intra_pred_adi_add[p][k];
        }
        // The taps have to add up to the divisor used in filter, 128 for a shift by 7 and 64 for a
        // shift by 6. Otherwise a flat reference would come out brighter or darker.
        EXPECT_EQ(s1, 128) << p;
        EXPECT_EQ(s2, 128) << p;
        EXPECT_EQ(sa, 64) << p;
        EXPECT_EQ(s0, 128) << p;
        EXPECT_EQ(s_intra_pred_adi[0][p][3], p);
    }
    for (int m = 0; m < 66; m++) {
        const i32 dx = I_INTRA_PRED_DX_DY[m][0], dy = I_INTRA_PRED_DX_DY[m][1];
        // These modes have no slope in the table, so the product rule below does not apply to
        // them.
        if (m == 0 || m == 1 || m == 2 || m == 12 || m == 24 || m == 33) {
            EXPECT_EQ(dx, 0) << m;
            EXPECT_EQ(dy, 0) << m;
        } else {
            // Steps are in 1/1024 of a sample, and dx and dy describe the same line seen from the
            // two sides, so they are reciprocal: a dy of 512 goes with a dx of about 2048. The
            // tolerance absorbs the rounding of the table entries.
            EXPECT_NEAR(dx * dy, 1 << 20, 1100) << m;
        }
    }
}

// Filter type by block as a table: how many rows or columns next to the
// reference are near, their type, and the type of the others.
struct TypeRule {
    int near_count, near_type, other_type;
};
// Small blocks use types 2 and 1, larger ones 1 and 0. In luma one line next to the reference is
// near, in chroma two.
TypeRule type_rule(int comp, int n)
{
    if (comp == 0) return n == 4 || n == 8 ? TypeRule{1, 2, 1} : TypeRule{1, 1, 0};
    return n == 4 ? TypeRule{2, 2, 1} : TypeRule{2, 1, 0};
}
// At distance 1 in a 4x4 block, luma has already left its single near line and gets type 1, while
// chroma is still near and gets type 2.
int model_type(int comp, int n, int d)
{
    const TypeRule r = type_rule(comp, n);
    return d < r.near_count ? r.near_type : r.other_type;
}

TEST(AngularFilter, TypeByComponentSizeAndDistance)
{
    for (u32 comp = 0; comp < 3; comp++)
        for (u32 log2n : kLog2Sizes) {
            const int n = 1 << log2n;
            for (int d = 0; d < n; d++)
                ASSERT_EQ(intra_ang_filter_type(comp, (u32)n, (u32)d), model_type((int)comp, n, d))
                    << "comp " << comp << " N " << n << " d " << d;
        }
}

int filter(int type, int phase, int r0, int r1, int r2, int r3)
{
    // The type is not the table index: type 2 takes the separate table with a sum of 64, type 1
    // takes set 2 and type 0 takes set 1.
    const i16 *t = type == 2 ? s_intra_pred_adi_add[phase] : s_intra_pred_adi[type == 1 ? 2 : 1][phase];
    const int sum = t[0] * r0 + t[1] * r1 + t[2] * r2 + t[3] * r3;
    // Some taps are negative, so the sum can leave the 8-bit range and has to be limited.
    return std::clamp(type == 2 ? (sum + 32) >> 6 : (sum + 64) >> 7, 0, 255);
}

// Per-sample models of the four families, written from the projection rules.
u8 model_sample(int family, int comp, int mode, int n, const u8 *top, const u8 *left, int i, int j)
{
    const int m = 2 * n - 1, dx = I_INTRA_PRED_DX_DY[mode][0], dy = I_INTRA_PRED_DX_DY[mode][1];
    // Only the upper end is limited. Negative indices go through unchanged, because the two-sided
    // families read entries below 0.
    auto lim = [m](int k) { return std::min(k, m); };
    if (family == 3 || family == 25) {
        const bool rows = family == 3;
        const u8 *ref = rows ? top : left;
        // The offset grows with the distance from the reference, counted from 1. Its bits from 10
        // up are whole samples and the five bits below are the phase: with dy = 512, column 2 has
        // offset 1536, which is one sample and phase 16.
        const int o = (rows ? dx : dy) * ((rows ? j : i) + 1);
        const int p = (o >> 10) + (rows ? i : j), type = model_type(comp, n, rows ? j : i);
        return (u8)filter(type, (o >> 5) & 31, ref[lim(p - 1)], ref[lim(p)], ref[lim(p + 1)], ref[lim(p + 2)]);
    }
    // In family 13 the filter type follows the row and in family 18 the column, whichever array
    // the sample ends up on.
    const int type = model_type(comp, n, family == 13 ? j : i);
    // The left array is tried first, and a negative q means the line passes above its entry 0, so
    // the sample is projected onto top. Taps run towards lower indices here, the opposite of the
    // one-sided families. With pos = -1 the last tap is at -3, which is why the arrays have three
    // entries below 0.
    const int oy = dy * (i + 1), q = j - (oy >> 10);
    if (q >= 0)
        return (u8)filter(type, (oy >> 5) & 31, left[lim(q + 1)], left[lim(q)], left[lim(q - 1)], left[lim(q - 2)]);
    const int ox = dx * (j + 1), pos = i - (ox >> 10);
    return (u8)filter(type, (ox >> 5) & 31, top[lim(pos + 1)], top[lim(pos)], top[lim(pos - 1)], top[lim(pos - 2)]);
}

void run_family(int family, int comp, int mode, u32 log2n, Refs &r, test::Plane<u8> &c)
{
    // The caller must pass a mode that belongs to the family, as no check is made here and the
    // default branch stands for family 18.
    const SVAC3D_FXN_TABLE &t = test::portable_kernels();
    const int k = kt_size_idx((int)log2n);
    const u32 s = (u32)c.stride();
    switch (family) {
    case 3: t.IntraAng3Fxn[k](comp, mode, r.top(), s, c.org()); break;
    case 25: t.IntraAng25Fxn[k](comp, mode, r.left(), s, c.org()); break;
    case 13: t.IntraAng13Fxn[k](comp, mode, r.top(), r.left(), s, c.org()); break;
    default: t.IntraAng18Fxn[k](comp, mode, r.top(), r.left(), s, c.org()); break;
    }
}

// The per-sample models as kernels of the four families.
template <int FAMILY, int N>
void ref_angular(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) dst[j * stride + i] = model_sample(FAMILY, comp, mode, N, top, left, i, j);
}
// Kernels of this family take no left array. The null pointer is never read, since model_sample
// returns from its one-sided branch before it gets to left.
template <int N>
void ref_ang3(i32 comp, i32 mode, const u8 *top, u32 stride, u8 *dst)
{
    ref_angular<3, N>(comp, mode, top, nullptr, stride, dst);
}
template <int N>
void ref_ang25(i32 comp, i32 mode, const u8 *left, u32 stride, u8 *dst)
{
    ref_angular<25, N>(comp, mode, nullptr, left, stride, dst);
}

TEST(AngularKernels, EveryFamilyMatchesItsPerSampleModel)
{
    // Starting from a copy of the portable table leaves the other slots as they are; only the
    // angular ones are replaced by the model.
    SVAC3D_FXN_TABLE ref = test::portable_kernels();
    test::put(ref.IntraAng3Fxn, ref_ang3<4>, ref_ang3<8>, ref_ang3<16>, ref_ang3<32>);
    test::put(ref.IntraAng25Fxn, ref_ang25<4>, ref_ang25<8>, ref_ang25<16>, ref_ang25<32>);
    test::put(ref.IntraAng13Fxn, ref_angular<13, 4>, ref_angular<13, 8>, ref_angular<13, 16>, ref_angular<13, 32>);
    test::put(ref.IntraAng18Fxn, ref_angular<18, 4>, ref_angular<18, 8>, ref_angular<18, 16>, ref_angular<18, 32>);
    // Four families in four sizes give the 16 slots under comparison.
    test::expect_portable_matches(ref, test::slot_range(24, 16));
}

TEST(AngularKernels, FlatReferencesGiveFlatBlocksInEveryMode)
{
    const SVAC3D_FXN_TABLE &t = test::portable_kernels();
    for (u32 log2n : kLog2Sizes)
        for (u32 comp = 0; comp < 3; comp++)
            for (u32 mode = 0; mode < SVAC3D_INTRA_MODES; mode++)
                for (u8 v : {0, 1, 128, 255}) {
                    const int n = 1 << log2n;
                    // The entries below 0 hold the value too, so reading the corner or beyond it
                    // does not disturb the flat result. 0 and 255 are included because the limits
                    // of the 8-bit range lie there.
                    Refs r(n, v);
                    auto c = test::canvas(n);
                    auto before = c;
                    intra_pred_by_mode(&t, comp, mode, log2n, r.top(), r.left(), 1, 1, (u32)c.stride(), c.org());
                    for (int y = 0; y < n; y++)
                        for (int x = 0; x < n; x++)
                            ASSERT_EQ(c.at(x, y), v) << "mode " << mode << " N " << n << " comp " << comp;
                    ASSERT_TRUE(test::unchanged_outside(c, before)) << "mode " << mode << " N " << n;
                }
}

Refs ramp_top(int n)
{
    Refs r(n, 0);
    // The two ramps differ in slope and offset, so reading the wrong array is noticed. For n = 16
    // the top ramp wraps from k = 22 on, where 260 becomes 4; expected values are taken from the
    // same array, so this does no harm.
    for (int k = -3; k < 2 * n; k++) r.top()[k] = (u8)(10 * k + 40);
    for (int k = -3; k < 2 * n; k++) r.left()[k] = (u8)(7 * k + 30);
    return r;
}

TEST(AngularKernels, PhaseZeroRowsOfModes6And30)
{
    // 4x4 luma, mode 6, top[k] = 10k: row 0 copies top[i + 1]; the last sample
    // reaches past index 7 and repeats top[7].
    Refs r(4, 0);
    for (int k = 0; k < 8; k++) r.top()[k] = (u8)(10 * k);
    auto c = test::canvas(4);
    run_family(3, 0, 6, 2, r, c);
    // The 69 comes from the repeated last entry. The taps (11, 106, 12, -1) fall on 60, 70, 70,
    // 70, which gives 8850, and (8850 + 64) >> 7 = 69.
    const u8 want[4][4] = {{10, 20, 30, 40}, {20, 30, 40, 50}, {30, 40, 50, 60}, {40, 50, 60, 69}};
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) EXPECT_EQ(c.at(i, j), want[j][i]) << i << "," << j;

    // 16x16 luma: row 0 with (11, 106, 12, -1), the others with (23, 82, 21, 2),
    // centred on top[i + j + 1]; mode 30 is the same down the columns from left.
    const int n = 16, m = 31;
    Refs g = ramp_top(n);
    auto c6 = test::canvas(n), c30 = test::canvas(n);
    run_family(3, 0, 6, 4, g, c6);
    run_family(25, 0, 30, 4, g, c30);
    const int near_taps[4] = {11, 106, 12, -1}, far_taps[4] = {23, 82, 21, 2};
    // d is the distance that picks the taps and a is the index under the second, largest tap.
    auto tap = [&](const u8 *ref, int d, int a) {
        const int *w = d == 0 ? near_taps : far_taps;
        const int sum = w[0] * ref[std::min(a - 1, m)] + w[1] * ref[std::min(a, m)] + w[2] * ref[std::min(a + 1, m)] +
                        w[3] * ref[std::min(a + 2, m)];
        return std::clamp((sum + 64) >> 7, 0, 255);
    };
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            // Mode 6 takes its distance from the row and mode 30 from the column, so the two
            // blocks use the same formula with i and j exchanged in that one place.
            ASSERT_EQ(c6.at(i, j), tap(g.top(), j, i + j + 1)) << "mode 6 " << i << "," << j;
            ASSERT_EQ(c30.at(i, j), tap(g.left(), i, i + j + 1)) << "mode 30 " << i << "," << j;
        }
}

TEST(AngularKernels, Mode3ClampsToTheLastEntry)
{
    std::mt19937 rng(7);
    Refs r(32);
    r.randomise(rng);
    auto c = test::canvas(32);
    run_family(3, 0, 3, 5, r, c);
    // From row 23 on all four taps land on index 63 or past it, even in column 0. The taps then
    // weigh one value only and return it unchanged.
    for (int j = 23; j < 32; j++)
        for (int i = 0; i < 32; i++) ASSERT_EQ(c.at(i, j), r.top()[63]) << i << "," << j;
    // Row 22 still reaches inside the array.
    bool differs = false;
    // This guards against clamping too early. One differing sample in the row is enough.
    for (int i = 0; i < 32; i++) differs |= c.at(i, 22) != r.top()[63];
    EXPECT_TRUE(differs);
}

TEST(AngularKernels, Mode28FilterTypeFollowsTheColumn)
{
    // dy = 512: column i has phase 16 for even i, 0 for odd i, base (i + 1) / 2.
    Refs r(4);
    std::mt19937 rng(8);
    r.randomise(rng);
    // One type per column: luma leaves type 2 after the first column, chroma after the second.
    // Choosing by row would give a different pattern.
    const int types[2][4] = {{2, 1, 1, 1}, {2, 2, 1, 1}};  // luma, chroma
    for (int comp = 0; comp < 2; comp++) {
        auto c = test::canvas(4);
        run_family(25, comp, 28, 2, r, c);
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) {
                const int p = (i + 1) / 2 + j, phase = i % 2 ? 0 : 16;
                auto at = [&](int k) { return r.left()[std::min(k, 7)]; };
                EXPECT_EQ(c.at(i, j), filter(types[comp][i], phase, at(p - 1), at(p), at(p + 1), at(p + 2)))
                    << "comp " << comp << " column " << i << " row " << j;
            }
    }
}

// With every entry of left (negatives included) at 200 and of top at 50, each
// sample shows which array it was projected onto.
test::Plane<u8> split_sides(int family, int mode, u32 log2n)
{
    const int n = 1 << log2n;
    Refs r(n);
    std::fill(r.top_buf.begin(), r.top_buf.end(), 50);
    std::fill(r.left_buf.begin(), r.left_buf.end(), 200);
    auto c = test::canvas(n);
    run_family(family, 0, mode, log2n, r, c);
    return c;
}

TEST(AngularKernels, TwoSidedProjectionSplit)
{
    // Mode 13 on 16x16: only column 0 from row 8 down reads left.
    const auto c13 = split_sides(13, 13, 4);
    // In column 0 the vertical offset is 8 whole samples, so q = j - 8 is negative above row 8.
    // Column 1 has twice the offset, at least 16, which lies beyond the last row.
    for (int j = 0; j < 16; j++)
        for (int i = 0; i < 16; i++) ASSERT_EQ(c13.at(i, j), i == 0 && j >= 8 ? 200 : 50) << i << "," << j;
    // Mode 18: below the diagonal from left, on and above it from top.
    for (u32 log2n : kLog2Sizes) {
        const int n = 1 << log2n;
        const auto c18 = split_sides(18, 18, log2n);
        // Mode 18 moves one whole sample per step, so q = j - (i + 1) is not negative exactly when
        // j > i.
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) ASSERT_EQ(c18.at(i, j), j > i ? 200 : 50) << n << ": " << i << "," << j;
    }
}

TEST(AngularKernels, TwoSidedKernelsReadBelowTheCorner)
{
    // Mode 18, 4x4 luma, sample (1, 1): pos -1 with the (11, 106, 12, -1) taps on
    // top[0], top[-1], top[-2], top[-3], the last two standing for left[0], left[1].
    Refs r(4, 100);
    // Only top is changed. A kernel that read left[0] and left[1] in place of these entries would
    // find 100 there and predict 100 at (1, 1).
    r.top()[-2] = 20;
    r.top()[-3] = 240;
    auto c = test::canvas(4);
    run_family(18, 0, 18, 2, r, c);
    // The sum is 1100 + 10600 + 240 - 240 + 64 = 11764, and shifted by 7 it gives 91.
    EXPECT_EQ(c.at(1, 1), std::clamp((11 * 100 + 106 * 100 + 12 * 20 - 240 + 64) >> 7, 0, 255));
    EXPECT_EQ(c.at(0, 0), 100);  // type 2 at phase 0 reads top[-1] alone
}

} // namespace

/*
 * Checks the intra predictors on 4x4 to 32x32 blocks, partly against samples worked out by hand
 * and partly against slow models that follow the formula sample by sample. A test fills the top
 * and left reference arrays, predicts into a canvas and compares the samples; several also compare
 * with a copy taken before the call, to catch writes outside the block. DC and plane are called
 * directly, the other kernels through the function table. The dispatch test swaps table entries
 * for spies that leave their arguments in one shared record, which has to be reset before each
 * call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "intra/intra_refs.h"
#include "intra/ipred.h"
#include "support/kernels.h"

namespace {

using test::Refs;

// Base-2 logarithms of the block widths 4, 8, 16 and 32; the tests derive n as 1 << log2n.
const u32 kLog2Sizes[] = {2, 3, 4, 5};

TEST(IntraDc, AveragesOnlyTheAvailableSides)
{
    struct Case {
        u32 l, t;
        // With both sides the mean is (200 + 50) / 2 = 125. With neither side the references are
        // ignored and the block takes the mid value 128.
        u8 expect;
    };
    // top 200, left 50 over the first N entries; the second halves hold 0 and
    // must not count.
    const Case cases[] = {{1, 1, 125}, {1, 0, 50}, {0, 1, 200}, {0, 0, 128}};
    for (u32 log2n : kLog2Sizes) {
        const int n = 1 << log2n;
        for (const Case &cs : cases) {
            Refs r(n, 0);
            std::fill(r.top(), r.top() + n, 200);
            std::fill(r.left(), r.left() + n, 50);
            auto c = test::canvas(n);
            const auto before = c;
            intra_pred_dc(r.top(), r.left(), log2n, cs.l, cs.t, (u32)c.stride(), c.org());
            for (int y = 0; y < n; y++)
                for (int x = 0; x < n; x++) ASSERT_EQ(c.at(x, y), cs.expect) << n << " l" << cs.l << " t" << cs.t;
            EXPECT_TRUE(test::unchanged_outside(c, before));
        }
        // Largest possible sum: at n = 32 it is 64 * 255 = 16320, and adding half the divisor
        // before the shift gives 16352 >> 6 = 255, so rounding must not spill over 8 bits.
        Refs full(n, 255);
        auto c = test::canvas(n);
        intra_pred_dc(full.top(), full.left(), log2n, 1, 1, (u32)c.stride(), c.org());
        EXPECT_EQ(c.at(n - 1, n - 1), 255) << n;
    }
}

// Half the number of counted samples is added before the shift. For 4x4 with both sides, (101 + 10
// + 4) >> 3 = 14, where plain truncation gives 13; for 8x8 with left only, (36 + 4) >> 3 = 5
// instead of 4.
TEST(IntraDc, RoundsEachSideCount)
{
    struct Case {
        u32 log2n, l, t;
        u8 expect;
    };
    // 4x4: top 10 20 30 41 (101), left 1 2 3 4 (10). 8x8: left 1..8 (36), top 255.
    const Case cases[] = {{2, 1, 1, 14}, {2, 0, 1, 25}, {2, 1, 0, 3}, {3, 1, 0, 5}, {3, 1, 1, 130}};
    for (const Case &cs : cases) {
        const int n = 1 << cs.log2n;
        Refs r(n, 255);
        if (n == 4) {
            const u8 top[] = {10, 20, 30, 41}, left[] = {1, 2, 3, 4};
            std::copy(top, top + 4, r.top());
            std::copy(left, left + 4, r.left());
        } else {
            // The top keeps its fill of 255, so both sides give (2040 + 36 + 8) >> 4 = 130.
            for (int k = 0; k < n; k++) r.left()[k] = (u8)(k + 1);
        }
        auto c = test::canvas(n);
        intra_pred_dc(r.top(), r.left(), cs.log2n, cs.l, cs.t, (u32)c.stride(), c.org());
        EXPECT_EQ(c.at(1, 2), cs.expect) << n << " l" << cs.l << " t" << cs.t;
    }
}

// The plane rule written out per sample.
void model_plane(int n, const u8 *top, const u8 *left, test::Plane<u8> &c)
{
    const int im[] = {13, 17, 5, 11}, is[] = {7, 10, 11, 15};
    const int i = n == 4 ? 0 : n == 8 ? 1 : n == 16 ? 2 : 3, h = n / 2;
    int ch = 0, cv = 0;
    // Differences are taken symmetrically about index h - 1 and weighted by distance. At k = h the
    // lower index is -1, so both pointers need a readable corner entry in front of them.
    for (int k = 1; k <= h; k++) {
        ch += k * (top[h - 1 + k] - top[h - 1 - k]);
        cv += k * (left[h - 1 + k] - left[h - 1 - k]);
    }
    // The gradient can be negative, so the shift has to be arithmetic and round towards minus
    // infinity; a division would round differently.
    const int b = (ch * 32 * im[i] + (1 << (is[i] - 1))) >> is[i];
    const int cc = (cv * 32 * im[i] + (1 << (is[i] - 1))) >> is[i];
    const int a = 16 * (left[n - 1] + top[n - 1]);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
            c.at(x, y) = (u8)std::clamp((a + (x - (h - 1)) * b + (y - (h - 1)) * cc + 16) >> 5, 0, 255);
}

TEST(IntraPlane, HandExample)
{
    // With left and corner 0, ch = 255 + 2 * 255 = 765, b = (765 * 416 + 64) >> 7 = 2486, cc = 0
    // and a = 4080. Column 0 is (4080 - 2486 + 16) >> 5 = 50, column 1 is 4096 >> 5 = 128, and
    // column 3 reaches 283 and is clamped to 255.
    Refs r(4, 0);
    const u8 top[] = {0, 0, 255, 255};
    std::copy(top, top + 4, r.top());
    auto c = test::canvas(4);
    const auto before = c;
    intra_pred_plane(r.top(), r.left(), 2, (u32)c.stride(), c.org());
    const u8 row[] = {50, 128, 205, 255};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(c.at(x, y), row[x]) << x << "," << y;
    EXPECT_TRUE(test::unchanged_outside(c, before));
}

TEST(IntraPlane, MatchesModelAndKeepsFlatReferences)
{
    std::mt19937 rng(21);
    for (u32 log2n : kLog2Sizes) {
        const int n = 1 << log2n;
        for (int rep = 0; rep < 50; rep++) {
            Refs r(n);
            r.randomise(rng);
            auto got = test::canvas(n, n, rng());
            // Both canvases start with equal content, so a mismatch can only come from what the
            // two predictors write.
            auto want = got;
            intra_pred_plane(r.top(), r.left(), log2n, (u32)got.stride(), got.org());
            model_plane(n, r.top(), r.left(), want);
            ASSERT_TRUE(test::same_elements(got, want)) << n;
        }
        // Equal references make both gradients 0, leaving (16 * 154 + 16) >> 5 = 77 at every
        // position.
        Refs flat(n, 77);
        auto c = test::canvas(n);
        intra_pred_plane(flat.top(), flat.left(), log2n, (u32)c.stride(), c.org());
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) ASSERT_EQ(c.at(x, y), 77);
    }
}

// Reference kernels, sample by sample from the formulas.
template <int N>
void ref_pcm(u32 stride, const i16 *samples, u8 *dst)
{
    // The source is packed with N samples per row, while the destination advances by stride.
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) dst[y * stride + x] = (u8)(samples[y * N + x] & 0xFF);
}
template <int N>
void ref_ver(const u8 *top, u32 stride, u8 *dst)
{
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) dst[y * stride + x] = top[x];
}
template <int N>
void ref_hor(const u8 *left, u32 stride, u8 *dst)
{
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) dst[y * stride + x] = left[y];
}
template <int N>
void ref_bil(const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    // k is log2 of N, so the two shifts by k below scale each directional term by N * N.
    const int k = N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : 5;
    const int a = top[N - 1], b = left[N - 1], w = (a + b) & 1;
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            // The horizontal term runs from the left sample to the last top sample a, the vertical
            // one from the top sample to the last left sample b. Their sum carries a factor of
            // 2^(2k + 1), which the final shift removes after adding half of it.
            const int hb = ((left[y] << k) + (x + 1) * (a - left[y])) << k;
            const int vb = ((top[x] << k) + (y + 1) * (b - top[x])) << k;
            dst[y * stride + x] = (u8)std::clamp((hb + vb + x * y * w + (1 << 2 * k)) >> (2 * k + 1), 0, 255);
        }
}

TEST(IntraKernels, PcmVerticalHorizontalAndBilinearMatchTheirReferences)
{
    // This has to be a copy: the references replace entries in it, while the table under test
    // keeps its own kernels.
    SVAC3D_FXN_TABLE ref = test::portable_kernels();
    test::put(ref.IntraPcmFxn, ref_pcm<4>, ref_pcm<8>, ref_pcm<16>, ref_pcm<32>);
    test::put(ref.IntraVerFxn, ref_ver<4>, ref_ver<8>, ref_ver<16>, ref_ver<32>);
    test::put(ref.IntraHorFxn, ref_hor<4>, ref_hor<8>, ref_hor<16>, ref_hor<32>);
    test::put(ref.IntraBilFxn, ref_bil<4>, ref_bil<8>, ref_bil<16>, ref_bil<32>);
    test::expect_portable_matches(ref, test::slot_range(8, 16));
}

// For sample (3, 2) the horizontal term is 4080 and the vertical one 1020. Adding x * y * w = 6
// and the rounding 16 gives 5122 >> 5 = 160; without the 6 it is 5116 >> 5 = 159.
TEST(IntraBilinear, HandValuesShowTheOddCornerTerm)
{
    // a = 255, b = 0: w = 1 lifts sample (3, 2) from 159 to 160.
    Refs r(4, 0);
    const u8 top[] = {64, 255, 0, 255}, left[] = {128, 0, 192, 0};
    std::copy(top, top + 4, r.top());
    std::copy(left, left + 4, r.left());
    auto c = test::canvas(4);
    const auto before = c;
    test::portable_kernels().IntraBilFxn[0](r.top(), r.left(), (u32)c.stride(), c.org());
    const u8 want[4][4] = {{104, 191, 112, 223}, {48, 128, 96, 191}, {112, 144, 120, 160}, {32, 64, 96, 128}};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(c.at(x, y), want[y][x]) << x << "," << y;
    EXPECT_TRUE(test::unchanged_outside(c, before));
}

TEST(IntraBilinear, FlatReferencesGiveFlatBlocks)
{
    for (u32 log2n : kLog2Sizes) {
        const int n = 1 << log2n;
        const IntraBilKernel bil = test::portable_kernels().IntraBilFxn[kt_size_idx((int)log2n)];
        // With a = b the sum is even, so the odd-corner term vanishes and both directional terms
        // equal v * n * n. The values at both ends of the range show that rounding neither lifts 0
        // nor overflows 255.
        for (u8 v : {0, 1, 254, 255}) {
            Refs flat(n, v);
            auto c = test::canvas(n);
            bil(flat.top(), flat.left(), (u32)c.stride(), c.org());
            for (int y = 0; y < n; y++)
                for (int x = 0; x < n; x++) ASSERT_EQ(c.at(x, y), v) << n;
        }
    }
}

TEST(IntraPcm, WritesTheLowByteOfEachSample)
{
    // High bits are cut off, not clamped: 0x0100 becomes 0 rather than 255, and -1 becomes 255.
    const i16 samples[] = {0x01FF, 0x0100, -1, 0x7F80, 0, 255, 0x0042, -256};
    const u8 bytes[] = {255, 0, 255, 0x80, 0, 255, 0x42, 0};
    for (u32 log2n : kLog2Sizes) {
        const int n = 1 << log2n;
        std::vector<i16> pcm(n * n);
        // Adding i / n shifts the pattern by one per row. Without it, rows of 8 or more samples
        // would all be equal and a kernel that mixed up rows would still pass.
        for (int i = 0; i < n * n; i++) pcm[i] = samples[(i + i / n) % 8];
        auto c = test::canvas(n);
        const auto before = c;
        test::portable_kernels().IntraPcmFxn[kt_size_idx((int)log2n)]((u32)c.stride(), pcm.data(), c.org());
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) ASSERT_EQ(c.at(x, y), bytes[(y * n + x + y) % 8]) << n << ": " << x << "," << y;
        EXPECT_TRUE(test::unchanged_outside(c, before));
    }
}

// Which slot group the dispatch reached, with what.
struct Reached {
    // The defaults mean that no spy ran; family -1 equals NONE, so an untouched record compares
    // equal to the expected family of a mode computed without a kernel.
    int family = -1, size = -1;
    i32 comp = -1, mode = -1;
    const u8 *top = nullptr, *left = nullptr;
} reached;

// The order matters: the dispatch test uses f >= ANG3 to pick the families whose kernels also
// receive the component and mode.
enum Family { NONE = -1, BIL, VER, HOR, ANG3, ANG25, ANG13, ANG18 };

// The spies store pointers without reading them and write no samples. Arguments a kernel does not
// take are recorded as -1 or null.
template <int S>
void spy_bil(const u8 *t, const u8 *l, u32, u8 *) { reached = {BIL, S, -1, -1, t, l}; }
template <int S>
void spy_ver(const u8 *t, u32, u8 *) { reached = {VER, S, -1, -1, t, nullptr}; }
template <int S>
void spy_hor(const u8 *l, u32, u8 *) { reached = {HOR, S, -1, -1, nullptr, l}; }
template <int S>
void spy_ang3(i32 c, i32 m, const u8 *t, u32, u8 *) { reached = {ANG3, S, c, m, t, nullptr}; }
template <int S>
void spy_ang25(i32 c, i32 m, const u8 *l, u32, u8 *) { reached = {ANG25, S, c, m, nullptr, l}; }
template <int S>
void spy_ang13(i32 c, i32 m, const u8 *t, const u8 *l, u32, u8 *) { reached = {ANG13, S, c, m, t, l}; }
template <int S>
void spy_ang18(i32 c, i32 m, const u8 *t, const u8 *l, u32, u8 *) { reached = {ANG18, S, c, m, t, l}; }

// S is the table's size slot, 0 to 3, not the log2 size; the slot is compiled into each spy so
// that a call reveals which entry was used.
template <int S>
void install_spies(SVAC3D_FXN_TABLE &t)
{
    t.IntraBilFxn[S] = spy_bil<S>;
    t.IntraVerFxn[S] = spy_ver<S>;
    t.IntraHorFxn[S] = spy_hor<S>;
    t.IntraAng3Fxn[S] = spy_ang3<S>;
    t.IntraAng25Fxn[S] = spy_ang25<S>;
    t.IntraAng13Fxn[S] = spy_ang13<S>;
    t.IntraAng18Fxn[S] = spy_ang18<S>;
}

// Spans include both ends. Modes 0, 1 and 33 lie in none of them and yield NONE, as does anything
// above 65.
Family family_of(u32 mode)
{
    struct Span {
        u32 lo, hi;
        Family f;
    };
    const Span spans[] = {{2, 2, BIL},     {12, 12, VER},   {24, 24, HOR},   {3, 11, ANG3},   {34, 43, ANG3},
                          {25, 32, ANG25}, {58, 65, ANG25}, {13, 17, ANG13}, {44, 50, ANG13}, {18, 23, ANG18},
                          {51, 57, ANG18}};
    for (const Span &s : spans)
        if (mode >= s.lo && mode <= s.hi) return s.f;
    return NONE;
}

TEST(IntraDispatch, EveryModeReachesItsFamilyBySize)
{
    SVAC3D_FXN_TABLE t = test::portable_kernels();
    install_spies<0>(t);
    install_spies<1>(t);
    install_spies<2>(t);
    install_spies<3>(t);
    for (u32 log2n : kLog2Sizes) {
        const int n = 1 << log2n;
        for (u32 comp = 0; comp < 3; comp++) {
            for (u32 mode = 0; mode < SVAC3D_INTRA_MODES; mode++) {
                // A flat 90 makes the modes without a kernel predict 90 whatever their formula, so
                // one check covers them.
                Refs r(n, 90);
                auto c = test::canvas(n);
                // Without this reset, a mode that calls no kernel would show the previous mode's
                // record.
                reached = {};
                intra_pred_by_mode(&t, comp, mode, log2n, r.top(), r.left(), 1, 1, (u32)c.stride(), c.org());
                const Family f = family_of(mode);
                ASSERT_EQ(reached.family, f) << "mode " << mode;
                if (f == NONE) {
                    // DC, plane and the PCM mark are computed in place.
                    ASSERT_EQ(c.at(n - 1, n - 1), 90) << "mode " << mode;
                    continue;
                }
                EXPECT_EQ(reached.size, kt_size_idx((int)log2n));
                if (f >= ANG3) {
                    EXPECT_EQ(reached.comp, (i32)comp);
                    EXPECT_EQ(reached.mode, (i32)mode);
                }
                if (f == BIL || f == VER || f == ANG3 || f == ANG13 || f == ANG18) {
                    EXPECT_EQ(reached.top, r.top());
                }
                if (f == BIL || f == HOR || f == ANG25 || f == ANG13 || f == ANG18) {
                    EXPECT_EQ(reached.left, r.left());
                }
            }
        }
    }
}

TEST(IntraDispatch, DcAndPlaneUseTheFlagsAndBothArrays)
{
    const SVAC3D_FXN_TABLE &t = test::portable_kernels();
    Refs r(8, 0);
    std::fill(r.top(), r.top() + 8, 40);
    std::fill(r.left(), r.left() + 8, 80);
    struct Case {
        u32 mode, l, t;
        u8 expect;
    };
    // Mode 33 with only the top available gives 40, the same as DC would.
    const Case cases[] = {{0, 1, 1, 60}, {0, 1, 0, 80}, {0, 0, 1, 40}, {0, 0, 0, 128}, {33, 0, 1, 40}};
    for (const Case &cs : cases) {
        auto c = test::canvas(8);
        intra_pred_by_mode(&t, 0, cs.mode, 3, r.top(), r.left(), cs.l, cs.t, (u32)c.stride(), c.org());
        EXPECT_EQ(c.at(3, 5), cs.expect) << "mode " << cs.mode;
    }
    Refs p(8);
    std::mt19937 rng(5);
    p.randomise(rng);
    auto got = test::canvas(8);
    auto want = got;
    // Both availability flags are 0, yet the result must equal the model, which takes no flags:
    // plane reads both arrays regardless.
    intra_pred_by_mode(&t, 1, SVAC3D_INTRA_PLANE, 3, p.top(), p.left(), 0, 0, (u32)got.stride(), got.org());
    model_plane(8, p.top(), p.left(), want);
    EXPECT_TRUE(test::same_elements(got, want));
}

} // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "residual/itrans.h"
#include "support/kernels.h"

namespace {


const int kLog2Sizes[] = {2, 3, 4, 5};

void run_itrans(int log2n, test::Plane<u8> &c, const std::vector<i16> &coef)
{
    test::portable_kernels().ITransFxn[kt_size_idx(log2n)]((u32)c.stride(), coef.data(), c.org());
}

// Basis k of the 32-point transform at sample n, straight from its definition.
int basis32(int k, int n)
{
    if (k == 0) return 32;
    return (int)std::lround(32.0 * std::sqrt(2.0) * std::cos((2 * n + 1) * k * M_PI / 64.0));
}

// The two passes as plain matrix products, with their rounding and clips.
template <int N>
void ref_itrans(u32 stride, const i16 *d, u8 *dst)
{
    const int step = 32 / N;
    std::vector<i32> v(N * N);
    for (int y = 0; y < N; y++)
        for (int u = 0; u < N; u++) {
            i64 sum = 0;
            for (int m = 0; m < N; m++) sum += (i64)basis32(step * m, y) * d[m * N + u];
            v[y * N + u] = (i32)std::clamp<i64>((sum + 16) >> 5, -32768, 32767);
        }
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            i64 sum = 0;
            for (int m = 0; m < N; m++) sum += (i64)basis32(step * m, x) * v[y * N + m];
            const int r = (int)std::clamp<i64>((sum + 2048) >> 12, -256, 255);
            dst[y * stride + x] = (u8)std::clamp(dst[y * stride + x] + r, 0, 255);
        }
}

TEST(InverseTransform, MatrixFollowsItsDefinition)
{
    for (int k = 0; k < 32; k++)
        for (int n = 0; n < 32; n++) ASSERT_EQ(TRANS_MATRIX_32[k][n], basis32(k, n)) << k << "," << n;
}

TEST(InverseTransform, DcOnlyAddsRoundedValueEverywhere)
{
    struct Case {
        i16 dc;
        u8 pred, expect;
    };
    // A lone DC value c adds (c + 64) >> 7; the extremes clip at 0 and 255.
    const Case cases[] = {{63, 100, 100},  {64, 100, 101},  {-64, 100, 100}, {-65, 100, 99},
                          {191, 100, 101}, {192, 100, 102}, {32767, 0, 255}, {-32768, 255, 0},
                          {6400, 200, 250}, {6400, 210, 255}, {-6400, 40, 0}};
    for (int log2n : kLog2Sizes) {
        const int n = 1 << log2n;
        for (const Case &cs : cases) {
            auto c = test::canvas(n);
            c.fill_block(cs.pred);
            const auto before = c;
            std::vector<i16> coef(n * n, 0);
            coef[0] = cs.dc;
            run_itrans(log2n, c, coef);
            for (int y = 0; y < n; y++)
                for (int x = 0; x < n; x++)
                    ASSERT_EQ(c.at(x, y), cs.expect) << "N " << n << " dc " << cs.dc << " at " << x << "," << y;
            EXPECT_TRUE(test::unchanged_outside(c, before)) << "N " << n;
        }
    }
}

TEST(InverseTransform, FirstHarmonicsKeepTheirOrientation)
{
    // Entry (row v, column u) is vertical frequency v, horizontal u.
    const int ramp[4] = {10, 4, -4, -10};
    for (int vertical = 0; vertical < 2; vertical++) {
        auto c = test::canvas(4);
        c.fill_block(128);
        std::vector<i16> coef(16, 0);
        coef[vertical ? 4 : 1] = 1000;
        run_itrans(2, c, coef);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) EXPECT_EQ(c.at(x, y), 128 + ramp[vertical ? y : x]) << x << "," << y;
    }
}

// Random, sparse and extreme blocks, and columns that follow the signs of one
// basis function (the largest first-pass sums); the coefficients stay unchanged.
TEST(InverseTransform, MatchesMatrixModelAndKeepsCoefficients)
{
    SVAC3D_FXN_TABLE ref = test::portable_kernels();
    test::put(ref.ITransFxn, ref_itrans<4>, ref_itrans<8>, ref_itrans<16>, ref_itrans<32>);
    test::expect_portable_matches(ref, test::slot_range(4, 4));
}

} // namespace

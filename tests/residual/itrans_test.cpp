#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "residual/itrans.h"
#include "support/kernels.h"

namespace {

using test::Canvas;

const int kLog2Sizes[] = {2, 3, 4, 5};

void run_itrans(int log2n, Canvas &c, const std::vector<i16> &coef)
{
    test::portable_kernels().ITransFxn[kt_size_idx(log2n)]((u32)c.stride, coef.data(), c.blk());
}

// Basis k of the 32-point transform at sample n, straight from its definition.
int basis32(int k, int n)
{
    if (k == 0) return 32;
    return (int)std::lround(32.0 * std::sqrt(2.0) * std::cos((2 * n + 1) * k * M_PI / 64.0));
}

// The two passes as plain matrix products, with their rounding and clips.
void model_itrans(int n, const std::vector<i16> &d, Canvas &c)
{
    const int step = 32 / n;
    std::vector<i32> v(n * n);
    for (int y = 0; y < n; y++)
        for (int u = 0; u < n; u++) {
            i64 sum = 0;
            for (int m = 0; m < n; m++) sum += (i64)basis32(step * m, y) * d[m * n + u];
            v[y * n + u] = (i32)std::clamp<i64>((sum + 16) >> 5, -32768, 32767);
        }
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            i64 sum = 0;
            for (int m = 0; m < n; m++) sum += (i64)basis32(step * m, x) * v[y * n + m];
            const int r = (int)std::clamp<i64>((sum + 2048) >> 12, -256, 255);
            c.at(x, y) = (u8)std::clamp(c.at(x, y) + r, 0, 255);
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
            Canvas c(n);
            c.fill_block(cs.pred);
            const Canvas before = c;
            std::vector<i16> coef(n * n, 0);
            coef[0] = cs.dc;
            run_itrans(log2n, c, coef);
            for (int y = 0; y < n; y++)
                for (int x = 0; x < n; x++)
                    ASSERT_EQ(c.at(x, y), cs.expect) << "N " << n << " dc " << cs.dc << " at " << x << "," << y;
            EXPECT_TRUE(c.outside_unchanged(before)) << "N " << n;
        }
    }
}

TEST(InverseTransform, FirstHarmonicsKeepTheirOrientation)
{
    // Entry (row v, column u) is vertical frequency v, horizontal u.
    const int ramp[4] = {10, 4, -4, -10};
    for (int vertical = 0; vertical < 2; vertical++) {
        Canvas c(4);
        c.fill_block(128);
        std::vector<i16> coef(16, 0);
        coef[vertical ? 4 : 1] = 1000;
        run_itrans(2, c, coef);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) EXPECT_EQ(c.at(x, y), 128 + ramp[vertical ? y : x]) << x << "," << y;
    }
}

TEST(InverseTransform, MatchesMatrixModelAndKeepsCoefficients)
{
    std::mt19937 rng(11);
    enum Kind { SMALL, SPARSE, FULL, ALL_MAX, ALL_MIN, BASIS_SIGNS };
    for (int log2n : kLog2Sizes) {
        const int n = 1 << log2n;
        for (int kind = SMALL; kind <= BASIS_SIGNS; kind++) {
            for (int rep = 0; rep < 4; rep++) {
                std::vector<i16> coef(n * n, 0);
                std::vector<int> peak(n);
                for (int &k : peak) k = (int)(rng() % n);
                for (int i = 0; i < n * n; i++) {
                    switch (kind) {
                    case SMALL: coef[i] = (i16)((int)(rng() % 257) - 128); break;
                    case SPARSE: coef[i] = rng() % 8 == 0 ? (i16)((int)(rng() % 8193) - 4096) : 0; break;
                    case FULL: coef[i] = (i16)rng(); break;
                    case ALL_MAX: coef[i] = 32767; break;
                    case ALL_MIN: coef[i] = -32768; break;
                    default:
                        // Column u follows the signs of the basis values at one output
                        // sample: the largest sum the first pass can see there.
                        coef[i] = basis32((32 / n) * (i / n), peak[i % n]) >= 0 ? 32767 : -32768;
                    }
                }
                Canvas got(n, rng()), want = got;
                const std::vector<i16> kept = coef;
                run_itrans(log2n, got, coef);
                model_itrans(n, coef, want);
                ASSERT_EQ(got.buf, want.buf) << "N " << n << " kind " << kind << " rep " << rep;
                ASSERT_EQ(coef, kept);
            }
        }
    }
}

} // namespace

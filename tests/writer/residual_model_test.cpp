// The writer's residual model: the transform matrix, where a coefficient's frequencies
// land in the block, DC blocks against the exact intra coder's rule, and saturation.
#include <gtest/gtest.h>

#include "svac3w/exact_intra.h"
#include "svac3w/residual_model.h"

namespace {

using namespace svac3w;

TEST(ResidualModel, MatrixRowsOfEverySize)
{
    const int32_t m8[8][8] = {
        {32, 32, 32, 32, 32, 32, 32, 32},     {44, 38, 25, 9, -9, -25, -38, -44},
        {42, 17, -17, -42, -42, -17, 17, 42}, {38, -9, -44, -25, 25, 44, 9, -38},
        {32, -32, -32, 32, 32, -32, -32, 32}, {25, -44, 9, 38, -38, -9, 44, -25},
        {17, -42, 42, -17, -17, 42, -42, 17}, {9, -25, 38, -44, 44, -38, 25, -9},
    };
    for (uint32_t k = 0; k < 8; k++)
        for (uint32_t n = 0; n < 8; n++) EXPECT_EQ(transform_matrix(4 * k, n), m8[k][n]) << k << "," << n;
    const int32_t row1[16] = {45, 45, 44, 43, 41, 39, 36, 34, 30, 27, 23, 19, 15, 11, 7, 2};
    const int32_t row2[8] = {45, 43, 40, 35, 29, 21, 13, 4};
    for (uint32_t n = 0; n < 16; n++) {
        EXPECT_EQ(transform_matrix(1, n), row1[n]);
        EXPECT_EQ(transform_matrix(1, 31 - n), -row1[n]);
    }
    for (uint32_t n = 0; n < 8; n++) EXPECT_EQ(transform_matrix(2, n), row2[n]);
}

TEST(ResidualModel, FrequenciesLandByRowAndColumn)
{
    // At QP 0 a level 2 of a 4x4 block dequantises to 64. Horizontal frequency 1 (row 0,
    // column 1) varies along each row; vertical frequency 1 (row 1, column 0) down each
    // column.
    int16_t h[16] = {}, v[16] = {};
    h[1] = 2;
    v[4] = 2;
    const std::vector<int32_t> rh = block_residual(h, 0, 2), rv = block_residual(v, 0, 2);
    const int32_t ramp[4] = {1, 0, 0, -1};
    for (uint32_t y = 0; y < 4; y++)
        for (uint32_t x = 0; x < 4; x++) {
            EXPECT_EQ(rh[y * 4 + x], ramp[x]) << x << "," << y;
            EXPECT_EQ(rv[y * 4 + x], ramp[y]) << x << "," << y;
        }
}

TEST(ResidualModel, DcBlocksAgreeWithTheExactIntraRule)
{
    for (uint32_t log2n = 2; log2n <= 5; log2n++)
        for (uint32_t qp : {0u, 7u, 16u, 31u, 40u, 63u})
            for (int32_t level : {1, 2, -2, -3, 15, 16, -17, 100, -1000, 32767, -32768}) {
                const uint32_t n = 1u << log2n;
                std::vector<int16_t> l((size_t)n * n, 0);
                l[0] = (int16_t)level;
                const std::vector<int32_t> r = block_residual(l.data(), qp, log2n);
                const int32_t want = dc_residual(level, qp, log2n);
                for (int32_t s : r) ASSERT_EQ(s, want) << "log2 " << log2n << " qp " << qp << " level " << level;
            }
}

TEST(ResidualModel, AdditionClipsToSamples)
{
    int16_t l[16] = {};
    l[0] = 32767;
    const std::vector<int32_t> r = block_residual(l, 63, 2);
    EXPECT_EQ(r[0], 255);
    uint8_t block[4 * 8] = {};
    block[0] = 10;
    block[5] = 200;  // past the block's 4 columns: left alone
    add_residual(r, 4, block, 8);
    EXPECT_EQ(block[0], 255);
    EXPECT_EQ(block[3 * 8 + 3], 255);
    EXPECT_EQ(block[4], 0);
    EXPECT_EQ(block[5], 200);
    l[0] = -32768;
    add_residual(block_residual(l, 63, 2), 4, block, 8);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[5], 200);
}

} // namespace

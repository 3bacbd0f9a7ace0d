// The writer's exact intra coder: DC residuals of single DC levels, DC prediction from
// flat neighbours, and the choice between DC leaves and PCM.
#include <gtest/gtest.h>

#include "svac3w/exact_intra.h"

namespace {

using namespace svac3w;

TEST(ExactIntra, DcResidualOfOneLevel)
{
    struct Row {
        int32_t level;
        uint32_t qp, log2n;
        int32_t residual;
    };
    const Row rows[] = {
        // QP 0: a level L dequantises to 32 L in a 4x4 block and 4 L in a 32x32 block; the
        // block then adds (c + 64) >> 7.
        {1, 0, 2, 0},       {2, 0, 2, 1},          {-2, 0, 2, 0},      {-3, 0, 2, -1},
        {15, 0, 5, 0},      {16, 0, 5, 1},         {-16, 0, 5, 0},     {-17, 0, 5, -1},
        // Saturation: the dequantised value at 32767, the residual at 255 and -256.
        {32767, 63, 3, 255}, {-32768, 63, 3, -256}, {0, 40, 4, 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(dc_residual(r.level, r.qp, r.log2n), r.residual)
            << "level " << r.level << " qp " << r.qp << " log2 " << r.log2n;
}

TEST(ExactIntra, LowQpsReachEveryResidual)
{
    for (uint32_t qp : {0u, 9u, 16u})
        for (uint32_t log2n = 2; log2n <= 5; log2n++)
            for (int32_t r = -255; r <= 255; r++) {
                const std::optional<int32_t> l = dc_level(r, qp, log2n);
                ASSERT_TRUE(l.has_value()) << "qp " << qp << " log2 " << log2n << " residual " << r;
                EXPECT_EQ(dc_residual(*l, qp, log2n), r);
            }
    // Above QP 16 one level step can move a 4x4 residual by more than one.
    bool gap = false;
    for (int32_t r = -255; r <= 255 && !gap; r++) gap = !dc_level(r, 17, 2).has_value();
    EXPECT_TRUE(gap);
}

TEST(ExactIntra, DcPredictionUsesOnlyTheSidesThatExist)
{
    Yuv p = Yuv::filled(64, 64, 0, 0, 0);
    for (uint32_t x = 0; x < 64; x++) p.at(0, x, 15) = 100;  // the row above (16, 16)
    for (uint32_t y = 0; y < 64; y++) p.at(0, 15, y) = 51;   // the column left of it
    for (uint32_t x = 0; x < 32; x++) p.at(1, x, 7) = 200;
    EXPECT_EQ(dc_prediction(p, 0, 0, 0, 16), 128);
    EXPECT_EQ(dc_prediction(p, 0, 16, 16, 16), (16 * 100 + 16 * 51 + 16) >> 5);
    EXPECT_EQ(dc_prediction(p, 0, 16, 0, 8), 51);   // left only
    EXPECT_EQ(dc_prediction(p, 0, 0, 16, 8), 100);  // above only
    EXPECT_EQ(dc_prediction(p, 1, 0, 8, 4), 200);
}

// The coder's tree for one CTU, as a short text: D a DC leaf, P a PCM leaf, Q(...) a quad
// split, H(...) and V(...) binary splits.
std::string shape(const TreeDecision &t)
{
    if (t.split == TreeDecision::kLeaf) return t.leaf.luma_mode == kModePcm ? "P" : "D";
    std::string s = t.split == TreeDecision::kQuad ? "Q(" : t.split == TreeDecision::kHor ? "H(" : "V(";
    for (const TreeDecision &k : t.children) s += shape(k);
    return s + ")";
}

TEST(ExactIntra, FlatAreasBecomeDcLeavesAndTheRestPcm)
{
    Yuv p = Yuv::filled(96, 48, 90, 100, 110);
    auto noise = [&](uint32_t x0, uint32_t y0, uint32_t n, uint32_t m) {
        for (uint32_t y = y0; y < y0 + m; y++)
            for (uint32_t x = x0; x < x0 + n; x++) p.at(0, x, y) = (uint8_t)(x * 7 + y * 3);
    };
    noise(32, 0, 16, 16);  // CTU 1: one busy 16x16 quadrant
    noise(64, 0, 32, 32);  // CTU 2: busy everywhere
    noise(80, 32, 16, 16); // bottom row, CTU 2: its right half busy
    noise(32, 32, 32, 16); // bottom row, CTU 1: busy
    ExactIntraCoder coder(12);
    EXPECT_EQ(shape(coder.ctu(p, 0, 0).tree), "D");
    EXPECT_EQ(shape(coder.ctu(p, 1, 0).tree), "Q(PDDD)");
    EXPECT_EQ(shape(coder.ctu(p, 2, 0).tree), "P");
    EXPECT_EQ(shape(coder.ctu(p, 0, 1).tree), "H(V(DD))");
    EXPECT_EQ(shape(coder.ctu(p, 1, 1).tree), "H(P)");
    EXPECT_EQ(shape(coder.ctu(p, 2, 1).tree), "H(V(DP))");
    EXPECT_EQ(coder.dc_leaves(), 7u);
    EXPECT_EQ(coder.pcm_leaves(), 4u);

    // At QP 63 no level adds 1 to the 128 of the picture's first block: that block goes as
    // PCM, and the areas predicted from it need no residual.
    Yuv q = Yuv::filled(32, 32, 128 + 1, 128, 128);
    ExactIntraCoder high(63);
    EXPECT_EQ(shape(high.ctu(q, 0, 0).tree), "Q(Q(PDDD)DDD)");
    EXPECT_EQ(pcm_leaf(q, 0, 0, 32, 32).pcm_cb.size(), 256u);
}

} // namespace

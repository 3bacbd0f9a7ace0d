// The writer's intra model on its own: the reference arrays with their continuations,
// padding and defaults, the neighbour flags by CTU flags and decode order, and the
// angular families' projections and filter choices on references built so that each
// rule shows in the samples.
#include <gtest/gtest.h>

#include <vector>

#include "svac3w/intra_model.h"

namespace {

using namespace svac3w;

// References of an n x n block: top(k), left(k) for k = -3 .. 2n - 1 as given.
IntraRefs refs(uint32_t n, const std::function<int(int)> &top, const std::function<int(int)> &left, int corner)
{
    IntraRefs r;
    r.n = n;
    r.avail_l = r.avail_t = true;
    for (int k = 0; k < (int)(2 * n); k++) {
        r.t[(size_t)(k + 3)] = (uint8_t)top(k);
        r.l[(size_t)(k + 3)] = (uint8_t)left(k);
    }
    r.t[2] = r.l[2] = (uint8_t)corner;
    r.l[1] = r.t[3];
    r.t[1] = r.l[3];
    r.t[0] = r.l[4];
    r.l[0] = r.t[4];
    return r;
}

std::vector<uint8_t> predict(const IntraRefs &r, uint32_t c, uint32_t mode)
{
    std::vector<uint8_t> out((size_t)r.n * r.n);
    intra_predict(r, c, mode, out.data(), r.n);
    return out;
}

int taps(const int t[4], int a, int b, int c, int d, int shift)
{
    return std::clamp((t[0] * a + t[1] * b + t[2] * c + t[3] * d + (1 << (shift - 1))) >> shift, 0, 255);
}

TEST(IntraModel, FlatReferencesGiveTheirValueInEveryModeAndSize)
{
    // Every filter's taps sum to its divisor, so no mode moves a flat reference.
    for (uint32_t n = 4; n <= 32; n *= 2)
        for (uint32_t c = 0; c < 3; c++)
            for (uint32_t m = 0; m < kIntraModes; m++) {
                if (m == 33) continue;
                for (int v : {0, 77, 255}) {
                    const IntraRefs r = refs(n, [&](int) { return v; }, [&](int) { return v; }, v);
                    for (uint8_t s : predict(r, c, m)) ASSERT_EQ(s, v) << "n " << n << " c " << c << " mode " << m;
                }
            }
}

TEST(IntraModel, PhaseZeroDiagonalsTakeTheFilterOfTheirDistance)
{
    // Mode 6 steps one sample per row: row 0 of a 16x16 luma block from the near filter,
    // the others from the far one, each centred on top[i + j + 1]; in a 4x4 luma block
    // row 0 copies top[i + 1].
    auto ramp = [](int k) { return 3 * k + (k % 3) * 7; };
    const IntraRefs r16 = refs(16, ramp, [](int) { return 9; }, 40);
    const std::vector<uint8_t> p16 = predict(r16, 0, 6);
    const int near[4] = {11, 106, 12, -1}, far[4] = {23, 82, 21, 2};
    for (int j = 0; j < 16; j++)
        for (int i = 0; i < 16; i++) {
            const int p = i + j + 1;
            const int want = taps(j == 0 ? near : far, r16.top(p - 1), r16.top(p), r16.top(std::min(p + 1, 31)),
                                  r16.top(std::min(p + 2, 31)), 7);
            EXPECT_EQ(p16[(size_t)j * 16 + i], want) << i << "," << j;
        }
    const IntraRefs r4 = refs(4, ramp, [](int) { return 9; }, 40);
    const std::vector<uint8_t> p4 = predict(r4, 0, 6);
    for (int i = 0; i < 4; i++) EXPECT_EQ(p4[(size_t)i], r4.top(i + 1));
    // Mode 30 is the same toward the below-left, by columns.
    const IntraRefs l16 = refs(16, [](int) { return 9; }, ramp, 40);
    const std::vector<uint8_t> q16 = predict(l16, 0, 30);
    for (int j = 0; j < 16; j++)
        for (int i = 0; i < 16; i++) {
            const int p = i + j + 1;
            const int want = taps(i == 0 ? near : far, l16.left(p - 1), l16.left(p), l16.left(std::min(p + 1, 31)),
                                  l16.left(std::min(p + 2, 31)), 7);
            EXPECT_EQ(q16[(size_t)j * 16 + i], want) << i << "," << j;
        }
}

TEST(IntraModel, FarProjectionsRepeatTheLastReferenceSample)
{
    // Mode 3 on a 32x32 block: from row 23 on every index is limited to 63, and taps
    // summing to 128 give top[63] back.
    const IntraRefs r = refs(32, [](int k) { return k * 4 % 251; }, [](int) { return 0; }, 0);
    const std::vector<uint8_t> p = predict(r, 0, 3);
    for (int j = 23; j < 32; j++)
        for (int i = 0; i < 32; i++) EXPECT_EQ(p[(size_t)j * 32 + i], r.top(63)) << i << "," << j;
}

TEST(IntraModel, ChromaTakesTheNearFilterForTwoColumns)
{
    // A 4x4 block in mode 28 (toward the below-left, by columns): chroma uses the
    // 64-sum filter for columns 0 and 1, luma for column 0 only. A reference with a
    // single bright sample makes the two filters differ.
    auto spike = [](int k) { return k == 3 ? 200 : 20; };
    const IntraRefs r = refs(4, [](int) { return 20; }, spike, 20);
    const std::vector<uint8_t> chroma = predict(r, 1, 28), luma = predict(r, 0, 28);
    bool column1_differs = false;
    for (int j = 0; j < 4; j++) {
        EXPECT_EQ(chroma[(size_t)j * 4], luma[(size_t)j * 4]) << "row " << j;
        column1_differs |= chroma[(size_t)j * 4 + 1] != luma[(size_t)j * 4 + 1];
        EXPECT_EQ(chroma[(size_t)j * 4 + 2], luma[(size_t)j * 4 + 2]);
    }
    EXPECT_TRUE(column1_differs);
}

TEST(IntraModel, TwoSidedModesSplitBetweenLeftAndTop)
{
    // Flat top 200 and flat left 50 (corner 120): mode 13 on 16x16 projects column 0
    // onto the left from row 8 down and everything else onto the top; mode 18 takes the
    // left below the diagonal and the top (corner included) on and above it.
    struct Row {
        uint32_t mode;
        std::function<bool(int i, int j)> from_left;
    };
    const Row rows[] = {{13, [](int i, int j) { return i == 0 && j >= 8; }}, {18, [](int i, int j) { return j > i; }}};
    const IntraRefs r = refs(16, [](int) { return 200; }, [](int) { return 50; }, 120);
    for (const Row &row : rows) {
        const std::vector<uint8_t> p = predict(r, 0, row.mode);
        for (int j = 0; j < 16; j++)
            for (int i = 0; i < 16; i++) {
                const uint8_t v = p[(size_t)j * 16 + i];
                if (row.from_left(i, j))
                    EXPECT_LT(v, 120) << "mode " << row.mode << " at " << i << "," << j;
                else
                    EXPECT_GT(v, 110) << "mode " << row.mode << " at " << i << "," << j;
            }
    }
}

// A 96x64 picture whose samples name their position, every 4x4 unit decoded as a quad
// tree of 4x4 leaves decodes them: CTUs in raster order, units in z order inside.
struct Scene {
    uint32_t w = 96, h = 64;
    std::vector<uint8_t> plane = std::vector<uint8_t>((size_t)96 * 64);
    std::vector<uint32_t> order = std::vector<uint32_t>((size_t)24 * 16);
    Scene()
    {
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) plane[(size_t)y * w + x] = (uint8_t)(x + 3 * y);
        for (uint32_t uy = 0; uy < h / 4; uy++)
            for (uint32_t ux = 0; ux < w / 4; ux++) {
                uint32_t z = 0;
                for (uint32_t b = 0; b < 3; b++) z |= ((ux >> b) & 1) << (2 * b) | ((uy >> b) & 1) << (2 * b + 1);
                order[(size_t)uy * (w / 4) + ux] = ((uy / 8) * (w / 32) + ux / 8) * 64 + z;
            }
    }
    IntraPlace place(uint32_t rx, uint32_t ry, bool up, bool left, bool up_left, bool up_right) const
    {
        IntraPlace p;
        p.ctu = {rx, ry, up, left, up_left, up_right};
        p.width = w;
        p.height = h;
        p.decode_order = order.data();
        p.stride4 = w / 4;
        return p;
    }
};

TEST(IntraModel, NeighbourFlagsFollowTheCtuFlagsAndTheDecodeOrder)
{
    Scene s;
    struct Row {
        const char *what;
        uint32_t rx, ry, x, y, size;
        bool up, left, up_left, up_right;
        IntraAvail want;
    };
    const Row rows[] = {
        {"first block of the picture", 0, 0, 0, 0, 8, false, false, false, false, {}},
        {"left picture edge", 0, 1, 0, 40, 8, true, false, false, true, {false, false, false, true, true}},
        {"CTU top row reads the CTU above-right", 1, 1, 56, 32, 8, true, true, true, true, {false, true, true, true, true}},
        {"right CTU edge below the top row", 1, 1, 56, 40, 8, true, true, true, true, {false, true, true, true, false}},
        {"below-left below the CTU", 1, 1, 32, 48, 16, true, true, true, true, {false, true, true, true, true}},
        {"patch above closed", 1, 1, 40, 32, 8, false, true, false, false, {false, true, false, false, false}},
        {"below-left decoded first", 1, 1, 40, 32, 4, true, true, true, true, {true, true, true, true, true}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(intra_avail(s.place(r.rx, r.ry, r.up, r.left, r.up_left, r.up_right), r.x, r.y, r.size), r.want);
    }
    // A unit decoded after the block is not a neighbour, even inside the CTU: the
    // bottom-left 4x4 part of an 8x8 CU seen from its top-right part.
    Scene q;
    const uint32_t w4 = q.w / 4;
    q.order[(40 / 4) * w4 + 36 / 4] = 1000;  // top-right part at (36, 40)
    q.order[(44 / 4) * w4 + 32 / 4] = 1001;  // bottom-left part at (32, 44), decoded later
    EXPECT_FALSE(intra_avail(q.place(1, 1, true, true, true, true), 36, 40, 4).bl);
    q.order[(44 / 4) * w4 + 32 / 4] = 999;
    EXPECT_TRUE(intra_avail(q.place(1, 1, true, true, true, true), 36, 40, 4).bl);
}

TEST(IntraModel, ReferenceArraysCopyPadAndDefault)
{
    Scene s;
    auto at = [&](uint32_t x, uint32_t y) { return s.plane[(size_t)y * s.w + x]; };
    // No neighbour: 128 everywhere.
    const IntraRefs none = intra_refs(s.plane.data(), s.w, 0, 0, 0, 8, {}, s.w, s.h);
    for (int k = -3; k < 16; k++) {
        EXPECT_EQ(none.top(k), 128);
        EXPECT_EQ(none.left(k), 128);
    }
    // A 16x16 block with the above-right row copies 32 samples; with the row above
    // only, 16 and the 16th repeated. The corner of a block at the left edge is top[0].
    const IntraRefs tr = intra_refs(s.plane.data(), s.w, 0, 16, 16, 16, {false, true, true, true, true}, s.w, s.h);
    const IntraRefs t = intra_refs(s.plane.data(), s.w, 0, 16, 16, 16, {false, true, true, true, false}, s.w, s.h);
    for (int k = 0; k < 32; k++) {
        EXPECT_EQ(tr.top(k), at(16 + (uint32_t)k, 15));
        EXPECT_EQ(t.top(k), at(16 + (uint32_t)std::min(k, 15), 15));
        EXPECT_EQ(t.left(k), at(15, 16 + (uint32_t)std::min(k, 15)));
    }
    EXPECT_EQ(tr.top(-1), at(15, 15));
    const IntraRefs edge = intra_refs(s.plane.data(), s.w, 0, 0, 16, 8, {false, false, false, true, true}, s.w, s.h);
    EXPECT_EQ(edge.top(-1), at(0, 15));
    EXPECT_EQ(edge.left(0), 128);
    // The extra entries: top[-2], top[-3] hold left[0], left[1]; left[-2], left[-3] top[0], top[1].
    EXPECT_EQ(tr.top(-2), tr.left(0));
    EXPECT_EQ(tr.top(-3), tr.left(1));
    EXPECT_EQ(tr.left(-2), tr.top(0));
    EXPECT_EQ(tr.left(-3), tr.top(1));
    // A 4x4 chroma block at an interior position copies 8 samples with its above-right
    // row, the continuation cut at the picture's right edge.
    std::vector<uint8_t> chroma((size_t)48 * 32);
    for (size_t i = 0; i < chroma.size(); i++) chroma[i] = (uint8_t)(i * 7);
    const IntraRefs c = intra_refs(chroma.data(), 48, 1, 16, 16, 4, {false, true, true, true, true}, 96, 64);
    for (int k = 0; k < 8; k++) EXPECT_EQ(c.top(k), chroma[7 * 48 + 8 + (size_t)k]);
    const IntraRefs cut = intra_refs(chroma.data(), 48, 1, 88, 16, 4, {false, true, true, true, true}, 96, 64);
    for (int k = 4; k < 8; k++) EXPECT_EQ(cut.top(k), chroma[7 * 48 + 47]) << k;
}

} // namespace

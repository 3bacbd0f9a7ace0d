#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "common/kernel_table.h"
#include "support/kernels.h"
#include "loopfilter/sao_param.h"

namespace {

const SVAC3D_FXN_TABLE &kt = test::portable_kernels();

constexpr u8 CANARY = 0x96;

// A w x h block with a margin on every side; (0, 0) is the block's first sample.
test::Plane<u8> block(int w, int h, int margin, u8 fill)
{
    return test::plane<u8>({.w = w, .h = h, .left = margin, .top = margin, .right = margin, .bottom = margin}, fill);
}

// A record whose other components hold parameters that would change the result.
svac3_sao_param band_param(int comp, int start, std::initializer_list<int> offsets)
{
    svac3_sao_param p{};
    for (int c = 0; c < 3; c++) {
        p.sao_mode[c] = SAO_MODE_BO;
        p.bo_start[c] = (u8)(c == comp ? start : (start + 9) % 32);
        for (int k = 1; k < 5; k++) p.sao_offset[c][k] = (i8)(c == comp ? 0 : 50);
    }
    int k = 0;
    for (int o : offsets) p.sao_offset[comp][k++] = (i8)o;
    return p;
}

TEST(SaoBand, FourBandsFromTheStartWrapAndClip)
{
    struct Case {
        int start;
        std::initializer_list<int> offsets;
        std::vector<int> in, out;
    };
    const Case cases[] = {
        // Bands 30, 31, 0 and 1 take offsets 1 to 4; bands 2 and 12 stay.
        {30, {0, 3, -2, 5, -7}, {240, 248, 0, 8, 16, 255, 3, 100}, {243, 246, 5, 1, 16, 253, 8, 100}},
        {31, {0, 9, 0, -12, 0}, {250, 248, 9, 8, 15, 255, 247, 40}, {255, 255, 0, 0, 3, 255, 247, 40}},
        {0, {0, 127, -128, 1, -1}, {5, 12, 16, 31, 32, 0, 7, 255}, {132, 0, 17, 30, 32, 127, 134, 255}},
    };
    for (int comp = 0; comp < 3; comp++) {
        for (const Case &c : cases) {
            svac3_sao_param p = band_param(comp, c.start, c.offsets);
            const svac3_sao_param saved = p;
            // Two rows: the samples, then the samples reversed.
            auto b = block(8, 2, 2, CANARY);
            for (int x = 0; x < 8; x++) {
                b.at(x, 0) = (u8)c.in[x];
                b.at(7 - x, 1) = (u8)c.in[x];
            }
            const auto before = b;
            kt.SaoBandFxn(b.org(), b.stride(), &p, 8, 2, comp);
            for (int x = 0; x < 8; x++) {
                EXPECT_EQ(b.at(x, 0), c.out[x]) << "start " << c.start << " comp " << comp << " sample " << x;
                EXPECT_EQ(b.at(7 - x, 1), c.out[x]) << "start " << c.start << " comp " << comp << " sample " << x;
            }
            EXPECT_TRUE(test::unchanged_outside(b, before));
            EXPECT_EQ(std::memcmp(&p, &saved, sizeof p), 0) << "the kernel changed the record";
        }
    }
}

svac3_sao_param edge_param(int comp, int cls, const int *offsets)
{
    svac3_sao_param p{};
    for (int c = 0; c < 3; c++) {
        p.sao_mode[c] = SAO_MODE_EO;
        p.eo_class[c] = (u8)(c == comp ? cls : (cls + 1) % 4);
        for (int k = 1; k < 5; k++) p.sao_offset[c][k] = (i8)(c == comp ? offsets[k] : -60);
    }
    return p;
}

TEST(SaoEdge, CategoryOfASampleAndItsTwoNeighbours)
{
    struct Case {
        int a, c, b, category;
    };
    const Case cases[] = {
        {10, 5, 7, 1},   // local minimum
        {10, 7, 7, 2},   // below one neighbour, equal to the other
        {7, 7, 7, 0},    // flat
        {10, 7, 5, 0},   // between its neighbours
        {5, 7, 10, 0},
        {7, 7, 5, 3},    // above one neighbour, equal to the other
        {5, 9, 7, 4},    // local maximum
    };
    const int offsets[5] = {0, 10, 20, 30, 40};
    const u32 no_border[4] = {0, 0, 0, 0};
    for (const Case &c : cases) {
        for (int comp = 0; comp < 3; comp++) {
            svac3_sao_param p = edge_param(comp, SAO_EO_0, offsets);
            auto src = block(1, 1, 2, 0), dst = block(1, 1, 2, CANARY);
            ASSERT_EQ(src.stride(), dst.stride());
            src.at(-1, 0) = (u8)c.a;
            src.at(0, 0) = (u8)c.c;
            src.at(1, 0) = (u8)c.b;
            const auto before = dst;
            kt.SaoEdgeFxn(dst.org(), src.org(), src.stride(), &p, no_border, 1, 1, comp);
            EXPECT_EQ(dst.at(0, 0), c.c + offsets[c.category]) << c.a << "," << c.c << "," << c.b;
            EXPECT_TRUE(test::unchanged_outside(dst, before));
        }
    }
}

// Reference kernels. Edge offset per sample: the neighbours (dx, dy) of each
// class, and the sides whose border flag cuts a sample off for that class.
i32 ref_edge(u8 *dst, const u8 *src, i32 stride, svac3_sao_param *param, const u32 *border, i32 w, i32 h, i32 comp)
{
    const int nb[4][4] = {{-1, 0, 1, 0}, {0, -1, 0, 1}, {-1, -1, 1, 1}, {1, -1, -1, 1}};
    const int cls = param->eo_class[comp];
    const bool columns = cls != SAO_EO_90, rows = cls != SAO_EO_0;
    auto at = [&](int x, int y) { return (int)src[y * stride + x]; };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    const int category[5] = {1, 2, 0, 3, 4};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const bool cut = (columns && ((x == 0 && border[0]) || (x == w - 1 && border[2]))) ||
                             (rows && ((y == 0 && border[1]) || (y == h - 1 && border[3])));
            const int c = at(x, y);
            int v = c;
            if (!cut) {
                const int a = at(x + nb[cls][0], y + nb[cls][1]), b = at(x + nb[cls][2], y + nb[cls][3]);
                v = std::clamp(c + param->sao_offset[comp][category[sign(c - a) + sign(c - b) + 2]], 0, 255);
            }
            dst[y * stride + x] = (u8)v;
        }
    return 0;
}

// Band offset per sample: band s >> 3 is the k-th offset band when it lies k
// bands (mod 32) after the start, k = 0..3.
i32 ref_band(u8 *blk, i32 stride, svac3_sao_param *param, i32 w, i32 h, i32 comp)
{
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            u8 &s = blk[y * stride + x];
            const int k = ((s >> 3) - param->bo_start[comp] + 32) % 32;
            if (k < 4) s = (u8)std::clamp(s + param->sao_offset[comp][k + 1], 0, 255);
        }
    return 0;
}

// Every class with every combination of border flags, widths of 4 to 64 and
// offsets up to -128 and 127.
TEST(SaoKernels, MatchTheirReferences)
{
    SVAC3D_FXN_TABLE ref = test::portable_kernels();
    ref.SaoBandFxn = ref_band;
    ref.SaoEdgeFxn = ref_edge;
    test::expect_portable_matches(ref, {0, 1});
}

TEST(SaoKernels, EmptyBlocksWriteNothing)
{
    const int offsets[5] = {0, 10, 20, 30, 40};
    svac3_sao_param bp = band_param(0, 0, {0, 10, 20, 30, 40});
    svac3_sao_param ep = edge_param(0, SAO_EO_135, offsets);
    const u32 no_border[4] = {0, 0, 0, 0};
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {0, 0}}) {
        auto b = block(4, 4, 2, 3), src = block(4, 4, 2, 0);
        const auto before = b;
        kt.SaoBandFxn(b.org(), b.stride(), &bp, w, h, 0);
        kt.SaoEdgeFxn(b.org(), src.org(), b.stride(), &ep, no_border, w, h, 0);
        EXPECT_TRUE(test::same_elements(b, before)) << w << "x" << h;
    }
}

} // namespace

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
struct Block {
    int w, h, margin, stride;
    std::vector<u8> buf;
    Block(int w_, int h_, int margin_, u8 fill)
        : w(w_), h(h_), margin(margin_), stride(w_ + 2 * margin_ + 3), buf((size_t)stride * (h_ + 2 * margin_), fill)
    {
    }
    u8 *org() { return buf.data() + (ptrdiff_t)margin * stride + margin; }
    u8 &at(int x, int y) { return org()[(ptrdiff_t)y * stride + x]; }
    bool outside_is(u8 fill) const
    {
        for (size_t i = 0; i < buf.size(); i++) {
            const int y = (int)(i / (size_t)stride) - margin, x = (int)(i % (size_t)stride) - margin;
            if (!(x >= 0 && x < w && y >= 0 && y < h) && buf[i] != fill) return false;
        }
        return true;
    }
};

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
            Block b(8, 2, 2, CANARY);
            for (int x = 0; x < 8; x++) {
                b.at(x, 0) = (u8)c.in[x];
                b.at(7 - x, 1) = (u8)c.in[x];
            }
            kt.SaoBandFxn(b.org(), b.stride, &p, 8, 2, comp);
            for (int x = 0; x < 8; x++) {
                EXPECT_EQ(b.at(x, 0), c.out[x]) << "start " << c.start << " comp " << comp << " sample " << x;
                EXPECT_EQ(b.at(7 - x, 1), c.out[x]) << "start " << c.start << " comp " << comp << " sample " << x;
            }
            EXPECT_TRUE(b.outside_is(CANARY));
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
            Block src(1, 1, 2, 0), dst(1, 1, 2, CANARY);
            src.at(-1, 0) = (u8)c.a;
            src.at(0, 0) = (u8)c.c;
            src.at(1, 0) = (u8)c.b;
            kt.SaoEdgeFxn(dst.org(), src.org(), src.stride, &p, no_border, 1, 1, comp);
            EXPECT_EQ(dst.at(0, 0), c.c + offsets[c.category]) << c.a << "," << c.c << "," << c.b;
            EXPECT_TRUE(dst.outside_is(CANARY));
        }
    }
}

// Per-sample model: neighbours (dx, dy) of each class, and the sides whose
// border flag cuts a sample off for that class.
u8 edge_model(Block &src, int x, int y, int w, int h, int cls, const u32 *border, const i8 *off)
{
    const int nb[4][4] = {{-1, 0, 1, 0}, {0, -1, 0, 1}, {-1, -1, 1, 1}, {1, -1, -1, 1}};
    const bool columns = cls != SAO_EO_90, rows = cls != SAO_EO_0;
    const bool cut = (columns && ((x == 0 && border[0]) || (x == w - 1 && border[2]))) ||
                     (rows && ((y == 0 && border[1]) || (y == h - 1 && border[3])));
    const int c = src.at(x, y);
    if (cut) return (u8)c;
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    const int a = src.at(x + nb[cls][0], y + nb[cls][1]), b = src.at(x + nb[cls][2], y + nb[cls][3]);
    const int category[5] = {1, 2, 0, 3, 4};
    return (u8)std::clamp(c + off[category[sign(c - a) + sign(c - b) + 2]], 0, 255);
}

TEST(SaoEdge, EveryClassAndBorderCombinationOnRandomContent)
{
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{4, 1}, {12, 3}, {16, 16}, {20, 2}, {36, 36}};
    std::mt19937 rng(21);
    for (const Size &sz : sizes) {
        for (int cls = 0; cls < 4; cls++) {
            for (int flags = 0; flags < 16; flags++) {
                const u32 border[4] = {flags & 1u, (flags >> 1) & 1u, (flags >> 2) & 1u, (flags >> 3) & 1u};
                const int comp = (int)(rng() % 3);
                int offsets[5] = {0};
                for (int k = 1; k < 5; k++) offsets[k] = (int)(rng() % 256) - 128;
                svac3_sao_param p = edge_param(comp, cls, offsets);
                // Small variations around a level give every category. Both
                // planes share one stride, as the kernel takes one.
                Block src(sz.w, sz.h, 2, 0), dst(sz.w, sz.h, 2, CANARY);
                const int base = (int)(rng() % 256);
                for (auto &v : src.buf) v = (u8)std::clamp(base + (int)(rng() % 5) - 2, 0, 255);
                const std::vector<u8> src_before = src.buf;
                kt.SaoEdgeFxn(dst.org(), src.org(), src.stride, &p, border, sz.w, sz.h, comp);
                for (int y = 0; y < sz.h; y++)
                    for (int x = 0; x < sz.w; x++)
                        ASSERT_EQ(dst.at(x, y), edge_model(src, x, y, sz.w, sz.h, cls, border, p.sao_offset[comp]))
                            << sz.w << "x" << sz.h << " class " << cls << " flags " << flags << " at " << x << ","
                            << y;
                EXPECT_TRUE(dst.outside_is(CANARY));
                EXPECT_EQ(src.buf, src_before) << "the source was written";
            }
        }
    }
}

TEST(SaoKernels, EmptyBlocksWriteNothing)
{
    const int offsets[5] = {0, 10, 20, 30, 40};
    svac3_sao_param bp = band_param(0, 0, {0, 10, 20, 30, 40});
    svac3_sao_param ep = edge_param(0, SAO_EO_135, offsets);
    const u32 no_border[4] = {0, 0, 0, 0};
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {0, 0}}) {
        Block b(4, 4, 2, 3), src(4, 4, 2, 0);
        kt.SaoBandFxn(b.org(), b.stride, &bp, w, h, 0);
        kt.SaoEdgeFxn(b.org(), src.org(), b.stride, &ep, no_border, w, h, 0);
        for (u8 v : b.buf) ASSERT_EQ(v, 3);
    }
}

} // namespace

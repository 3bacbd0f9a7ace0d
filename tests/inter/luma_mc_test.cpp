#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "inter/mc_ref.h"

namespace {

using namespace mctest;

const SVAC3D_FXN_TABLE &kt = test::portable_kernels();
constexpr u8 CANARY = 0xA5;

struct Size {
    int w, h;
};

template <int FX, int FY>
void ref_luma(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    const Source s(src, src_stride);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) dst[y * dst_stride + x] = to_sample(luma_p(s, x, y, FX, FY));
}
template <size_t... I>
void put_ref_luma(LumaMcKernel (&group)[16], std::index_sequence<I...>)
{
    test::put(group, ref_luma<((int)I >> 2), ((int)I & 3)>...);
}

// Blocks of 1 to 64 samples each way on uneven content.
TEST(LumaMc, EverySlotMatchesItsFractionsOnUnevenContent)
{
    SVAC3D_FXN_TABLE ref = test::portable_kernels();
    put_ref_luma(ref.QuarterPelUnWpFxn, std::make_index_sequence<16>());
    test::expect_portable_matches(ref, test::slot_range(40, 16));
}

// The 8 samples at offsets -3..+4 around one output, along the filter direction.
struct Window1d {
    int frac;
    u8 s[8];
    u8 out;
};

TEST(LumaMc, OneDimensionalFiltersAcrossSteps)
{
    const Window1d cases[] = {
        {1, {0, 0, 0, 0, 255, 255, 255, 255}, 56},     // S = 3570
        {1, {255, 255, 255, 255, 0, 0, 0, 0}, 199},    // S = 12750
        {1, {255, 0, 255, 0, 0, 255, 0, 255}, 0},      // S = -4845
        {1, {0, 8, 0, 0, 0, 0, 0, 0}, 1},              // S = 32 rounds up
        {1, {0, 3, 0, 0, 1, 0, 0, 0}, 0},              // S = 31 rounds down
        {1, {0, 1, 4, 0, 0, 0, 1, 0}, 0},              // S = -33 gives -1
        {2, {0, 0, 0, 0, 255, 255, 255, 255}, 128},    // S = 8160
        {3, {0, 0, 0, 0, 255, 255, 255, 255}, 199},
        {3, {255, 255, 255, 255, 0, 0, 0, 0}, 56},
    };
    for (const Window1d &c : cases) {
        // Horizontal kernel: the window along row 0; vertical: along column 0.
        // Everything else holds a value that would change the result if read.
        auto row = plane<u8>(1, 1, 8, 77), col = plane<u8>(1, 1, 8, 77);
        for (int k = 0; k < 8; k++) {
            row.at(k - 3, 0) = c.s[k];
            col.at(0, k - 3) = c.s[k];
        }
        u8 out = CANARY;
        kt.QuarterPelUnWpFxn[kt_luma_mc_idx(c.frac, 0)](&out, 1, row.org(), row.stride(), 1, 1);
        EXPECT_EQ(out, c.out) << "horizontal, fraction " << c.frac;
        out = CANARY;
        kt.QuarterPelUnWpFxn[kt_luma_mc_idx(0, c.frac)](&out, 1, col.org(), col.stride(), 1, 1);
        EXPECT_EQ(out, c.out) << "vertical, fraction " << c.frac;
    }
}

TEST(LumaMc, TwoDimensionalWindowAtTheSixteenBitLimit)
{
    // Rows B A B A A B A B of the alternating pattern A and its complement B:
    // for half/half the second pass reaches 33150 before the 16-bit limit.
    const u8 a[8] = {0, 255, 0, 255, 255, 0, 255, 0};
    const bool row_is_a[8] = {false, true, false, true, true, false, true, false};
    auto src = plane<u8>(1, 1, 8, 0);
    for (int j = 0; j < 8; j++)
        for (int k = 0; k < 8; k++) src.at(k - 3, j - 3) = row_is_a[j] ? a[k] : (u8)(255 - a[k]);
    for (int fx = 1; fx < 4; fx++) {
        for (int fy = 1; fy < 4; fy++) {
            u8 out = 0;
            kt.QuarterPelUnWpFxn[kt_luma_mc_idx(fx, fy)](&out, 1, src.org(), src.stride(), 1, 1);
            EXPECT_EQ(out, 255) << fx << fy;
        }
    }
}

TEST(LumaMc, FlatAreasStayFlat)
{
    for (int v : {0, 1, 128, 254, 255}) {
        auto src = plane<u8>(8, 8, 8, (u8)v);
        for (int i = 0; i < 16; i++) {
            auto dst = plane<u8>(8, 8, 0, CANARY);
            kt.QuarterPelUnWpFxn[i](dst.org(), dst.stride(), src.org(), src.stride(), 8, 8);
            ASSERT_TRUE(block_is(dst, (u8)v)) << "slot " << 40 + i;
        }
    }
}

TEST(LumaMc, EmptyBlocksWriteNothing)
{
    const Size empty[] = {{0, 8}, {8, 0}, {0, 0}, {-3, 8}, {8, -3}};
    auto src = plane<u8>(8, 8, 8, 9);
    for (const Size &sz : empty) {
        for (int i = 0; i < 16; i++) {
            auto dst = plane<u8>(8, 8, 2, CANARY);
            const auto before = dst;
            kt.QuarterPelUnWpFxn[i](dst.org(), dst.stride(), src.org(), src.stride(), sz.w, sz.h);
            EXPECT_TRUE(test::same_elements(dst, before)) << "slot " << 40 + i << " " << sz.w << "x" << sz.h;
        }
    }
}

} // namespace

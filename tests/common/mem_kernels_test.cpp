#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "common/mem_kernels.h"
#include "support/kernels.h"

namespace {

// A picture plane inside its padding, rows exactly one stride long as the
// decoder lays them out; (0, 0) is the picture's first sample.
struct Padded {
    int w, h, pad_x, pad_y;
    test::Plane<u8> p;
    Padded(int w_, int h_, int px, int py)
        : w(w_), h(h_), pad_x(px), pad_y(py),
          p(test::plane<u8>({.w = w_ + 2 * px, .h = h_ + 2 * py, .stride = w_ + 2 * px}, 0xEE))
    {
    }
    int stride() const { return p.stride(); }
    u8 *org() { return &p.at(pad_x, pad_y); }
    u8 &at(int x, int y) { return p.at(pad_x + x, pad_y + y); }
};

// Reference kernels. Border extension: every padded byte is the nearest picture
// sample; skipping the sides, the rows above and below copy the first and last
// row as they are, padding included.
i32 ref_extend(i32 skip_hor, u8 *org, i32 width, i32 height, i32 stride, i32 pad_x, i32 pad_y)
{
    auto at = [&](int x, int y) -> u8 & { return org[(ptrdiff_t)y * stride + x]; };
    for (int y = -pad_y; y < height + pad_y; y++)
        for (int x = -pad_x; x < width + pad_x; x++) {
            const int cy = std::clamp(y, 0, height - 1);
            if (skip_hor != 1) at(x, y) = at(std::clamp(x, 0, width - 1), cy);
            else if (cy != y) at(x, y) = at(x, cy);
        }
    return 0;
}
i32 ref_copy(const u8 *src, u8 *dst, i32 width, i32 height, i32 stride)
{
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) dst[y * stride + x] = src[y * stride + x];
    return 0;
}
// A fill longer than its destination stops at the destination's end.
i32 ref_zero(void *dst, size_t dst_max, size_t len)
{
    for (size_t i = 0; i < std::min(len, dst_max); i++) static_cast<u8 *>(dst)[i] = 0;
    return 0;
}

// Picture widths of multiples of 16, the decoder's paddings and others, both
// copies at every width up to 80 and the zero fill at any length and alignment.
TEST(MemKernels, MatchTheirReferences)
{
    SVAC3D_FXN_TABLE ref = test::portable_kernels();
    ref.PixExtendBorderFxn = ref_extend;
    ref.MemCopy2d2dFxn = ref_copy;
    ref.MemCopy2d2dUnAlignedFxn = ref_copy;
    ref.MemsetZeroFxn = ref_zero;
    test::expect_portable_matches(ref, {104, 105, 106, 107});
}

TEST(BorderExtension, EveryPaddedByteIsTheNearestPictureSample)
{
    const int sizes[][4] = {{64, 32, 64, 80}, {32, 16, 32, 40}, {96, 8, 64, 80}};
    std::mt19937 rng(5);
    for (const auto &sz : sizes) {
        Padded p(sz[0], sz[1], sz[2], sz[3]);
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++) p.at(x, y) = (u8)rng();
        ASSERT_EQ(PixExtendBorder(0, p.org(), p.w, p.h, p.stride(), p.pad_x, p.pad_y), 0);
        for (int y = -p.pad_y; y < p.h + p.pad_y; y++) {
            for (int x = -p.pad_x; x < p.w + p.pad_x; x++) {
                const int cx = std::clamp(x, 0, p.w - 1), cy = std::clamp(y, 0, p.h - 1);
                ASSERT_EQ(p.at(x, y), p.at(cx, cy)) << x << "," << y;
            }
        }
    }
}

TEST(BorderExtension, SkipHorLeavesSidesAndCopiesRowsAsTheyAre)
{
    Padded p(64, 32, 64, 80);
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) p.at(x, y) = (u8)(x + y);
    ASSERT_EQ(PixExtendBorder(1, p.org(), p.w, p.h, p.stride(), p.pad_x, p.pad_y), 0);
    for (int y = 0; y < p.h; y++) {
        EXPECT_EQ(p.at(-1, y), 0xEE);
        EXPECT_EQ(p.at(p.w, y), 0xEE);
    }
    // Rows above and below copy row 0 / the last row with their unfilled sides.
    for (int k = 1; k <= p.pad_y; k++) {
        EXPECT_EQ(p.at(-p.pad_x, -k), 0xEE);
        EXPECT_EQ(p.at(5, -k), p.at(5, 0));
        EXPECT_EQ(p.at(7, p.h - 1 + k), p.at(7, p.h - 1));
    }
    // No vertical padding: only the sides are touched.
    Padded q(32, 4, 32, 40);
    q.at(0, 0) = 9;
    ASSERT_EQ(PixExtendBorder(0, q.org(), q.w, q.h, q.stride(), q.pad_x, 0), 0);
    EXPECT_EQ(q.at(-32, 0), 9);
    EXPECT_EQ(q.at(0, -1), 0xEE);
}

TEST(MemsetZero, FillsAndRefusesOversizedLengths)
{
    std::vector<u8> b(64, 0xFF);
    EXPECT_EQ(memset_zero(b.data(), 48, 48), 0);
    for (int i = 0; i < 64; i++) EXPECT_EQ(b[i], i < 48 ? 0 : 0xFF);
    EXPECT_NE(memset_zero(b.data(), 16, 32), 0);
}

} // namespace

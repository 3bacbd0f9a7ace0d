#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "common/mem_kernels.h"

namespace {

struct Plane {
    int w, h, pad_x, pad_y, stride;
    std::vector<u8> buf;
    Plane(int w_, int h_, int px, int py) : w(w_), h(h_), pad_x(px), pad_y(py), stride(w_ + 2 * px)
    {
        buf.assign((size_t)stride * (h + 2 * py), 0xEE);
    }
    u8 *org() { return buf.data() + (size_t)pad_y * stride + pad_x; }
    u8 &at(int x, int y) { return org()[(ptrdiff_t)y * stride + x]; }
};

TEST(BorderExtension, EveryPaddedByteIsTheNearestPictureSample)
{
    const int sizes[][4] = {{64, 32, 64, 80}, {32, 16, 32, 40}, {96, 8, 64, 80}};
    std::mt19937 rng(5);
    for (const auto &sz : sizes) {
        Plane p(sz[0], sz[1], sz[2], sz[3]);
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++) p.at(x, y) = (u8)rng();
        ASSERT_EQ(PixExtendBorder(0, p.org(), p.w, p.h, p.stride, p.pad_x, p.pad_y), 0);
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
    Plane p(64, 32, 64, 80);
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) p.at(x, y) = (u8)(x + y);
    ASSERT_EQ(PixExtendBorder(1, p.org(), p.w, p.h, p.stride, p.pad_x, p.pad_y), 0);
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
    Plane q(32, 4, 32, 40);
    q.at(0, 0) = 9;
    ASSERT_EQ(PixExtendBorder(0, q.org(), q.w, q.h, q.stride, q.pad_x, 0), 0);
    EXPECT_EQ(q.at(-32, 0), 9);
    EXPECT_EQ(q.at(0, -1), 0xEE);
}

TEST(MemCopy2d, CopiesExactlyWidthBytesPerRow)
{
    std::mt19937 rng(7);
    for (int width : {1, 7, 16, 33, 64}) {
        for (int offset : {0, 1, 3}) {
            const int stride = 80, height = 5;
            std::vector<u8> src((size_t)stride * height + 8), dst((size_t)stride * height + 8, 0x5A);
            for (auto &b : src) b = (u8)rng();
            ASSERT_EQ(MemCopy2d2d(src.data() + offset, dst.data() + offset, width, height, stride), 0);
            for (int y = 0; y < height; y++) {
                for (int x = 0; x < stride; x++) {
                    const size_t i = (size_t)(offset + y * stride + x);
                    if (x < width) ASSERT_EQ(dst[i], src[i]);
                    else ASSERT_EQ(dst[i], 0x5A) << "written past the row at " << x;
                }
            }
        }
    }
}

TEST(MemsetZero, FillsAndRefusesOversizedLengths)
{
    std::vector<u8> b(64, 0xFF);
    EXPECT_EQ(memset_zero(b.data(), 48, 48), 0);
    for (int i = 0; i < 64; i++) EXPECT_EQ(b[i], i < 48 ? 0 : 0xFF);
    EXPECT_NE(memset_zero(b.data(), 16, 32), 0);
}

} // namespace

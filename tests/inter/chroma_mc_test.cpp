#include <gtest/gtest.h>

#include <random>

#include "inter/mc_ref.h"

namespace {

using namespace mctest;

const SVAC3D_FXN_TABLE &kt = test::portable_kernels();
constexpr u8 CANARY = 0x5C;

struct Size {
    int w, h;
};

// Calls the kernel of the pair the way motion compensation does: the slot by
// which fractions are zero, both fractions passed.
void predict_chroma(u8 *dst, int dst_stride, const u8 *src, int src_stride, int w, int h, int fx, int fy)
{
    kt.EighthPelUnWpFxn[kt_chroma_mc_idx(fx, fy)](dst, dst_stride, src, src_stride, w, h, fx, fy);
}

TEST(ChromaMc, EveryFractionPairMatchesItsTaps)
{
    const Size sizes[] = {{1, 1}, {4, 4}, {5, 3}, {8, 8}, {16, 16}, {64, 64}};
    std::mt19937 rng(2);
    for (const Size &sz : sizes) {
        Samples src(sz.w, sz.h, 4, 3, 0);
        fill_random(src, rng);
        for (int fx = 0; fx < 8; fx++) {
            for (int fy = 0; fy < 8; fy++) {
                Samples dst(sz.w, sz.h, 4, 1, CANARY);
                predict_chroma(dst.org(), dst.stride, src.org(), src.stride, sz.w, sz.h, fx, fy);
                for (int y = 0; y < sz.h; y++)
                    for (int x = 0; x < sz.w; x++)
                        ASSERT_EQ(dst.at(x, y), to_sample(chroma_p(src, x, y, fx, fy)))
                            << "fractions " << fx << "," << fy << " " << sz.w << "x" << sz.h << " at " << x << ","
                            << y;
                EXPECT_TRUE(untouched_outside(dst, sz.w, sz.h, CANARY)) << fx << "," << fy;
            }
        }
    }
}

TEST(ChromaMc, OneDimensionalHandValues)
{
    struct Case {
        int frac;
        u8 s[4];  // offsets -1..+2
        u8 out;
    };
    const Case cases[] = {
        {4, {10, 20, 30, 40}, 25},      // S = 1600
        {1, {0, 255, 255, 255}, 255},   // S = 17340
        {1, {255, 0, 0, 0}, 0},         // S = -1020
        {7, {255, 255, 255, 0}, 255},
        {7, {0, 0, 0, 255}, 0},
    };
    for (const Case &c : cases) {
        Samples row(1, 1, 4, 0, 99), col(1, 1, 4, 0, 99);
        for (int k = 0; k < 4; k++) {
            row.at(k - 1, 0) = c.s[k];
            col.at(0, k - 1) = c.s[k];
        }
        u8 out = CANARY;
        predict_chroma(&out, 1, row.org(), row.stride, 1, 1, c.frac, 0);
        EXPECT_EQ(out, c.out) << "horizontal, fraction " << c.frac;
        out = CANARY;
        predict_chroma(&out, 1, col.org(), col.stride, 1, 1, 0, c.frac);
        EXPECT_EQ(out, c.out) << "vertical, fraction " << c.frac;
    }
}

TEST(ChromaMc, FlatAreasStayFlat)
{
    for (int v : {0, 3, 200, 255}) {
        Samples src(4, 4, 4, 0, (u8)v);
        for (int fx = 0; fx < 8; fx++) {
            for (int fy = 0; fy < 8; fy++) {
                Samples dst(4, 4, 0, 0, CANARY);
                predict_chroma(dst.org(), dst.stride, src.org(), src.stride, 4, 4, fx, fy);
                for (u8 s : dst.buf) ASSERT_EQ(s, v) << fx << "," << fy;
            }
        }
    }
}

TEST(ChromaMc, EmptyBlocksWriteNothing)
{
    const Size empty[] = {{0, 4}, {4, 0}, {-1, 4}, {4, -1}};
    Samples src(4, 4, 4, 0, 9);
    for (const Size &sz : empty) {
        for (int c = 0; c < 4; c++) {
            Samples dst(4, 4, 2, 0, CANARY);
            kt.EighthPelUnWpFxn[c](dst.org(), dst.stride, src.org(), src.stride, sz.w, sz.h, 3, 5);
            EXPECT_TRUE(untouched_outside(dst, 0, 0, CANARY)) << "slot " << 56 + c;
        }
    }
}

} // namespace

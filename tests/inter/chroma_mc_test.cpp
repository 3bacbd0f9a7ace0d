/*
 * Checks the chroma kernels that write a single 8-bit prediction at eighth-sample fractions.
 * Reference members built on the tap model replace the four table slots for a comparison over all
 * fraction pairs. The other tests call the kernels directly with hand-worked rows and columns,
 * flat sources and empty blocks, mostly through one helper that picks the slot from the fractions.
 */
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
    // The slot says only which fractions are nonzero, so their values have to be passed too.
    kt.EighthPelUnWpFxn[kt_chroma_mc_idx(fx, fy)](dst, dst_stride, src, src_stride, w, h, fx, fy);
}

// The member of the case reads only the fractions of its directions.
template <bool X, bool Y>
void ref_chroma(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy)
{
    const Source s(src, src_stride);
    // An unused direction is forced to fraction 0, and the value at 64 times the sample scale is
    // rounded and clipped to 8 bits.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) dst[y * dst_stride + x] = to_sample(chroma_p(s, x, y, X ? fx : 0, Y ? fy : 0));
}

// Every fraction pair of each member, blocks of 1 to 64 samples each way.
TEST(ChromaMc, EveryFractionPairMatchesItsTaps)
{
    SVAC3D_FXN_TABLE ref = test::portable_kernels();
    // Slot order: no fraction, x only, y only, both.
    test::put(ref.EighthPelUnWpFxn, ref_chroma<false, false>, ref_chroma<true, false>, ref_chroma<false, true>,
              ref_chroma<true, true>);
    test::expect_portable_matches(ref, test::slot_range(56, 4));
}

TEST(ChromaMc, OneDimensionalHandValues)
{
    struct Case {
        int frac;
        u8 s[4];  // offsets -1..+2
        u8 out;
    };
    // The result is (S + 32) >> 6, clipped. S = 1600 gives 25, 17340 gives 271 and clips to 255,
    // and -1020 clips to 0. The fraction 7 rows are those of fraction 1 mirrored.
    const Case cases[] = {
        {4, {10, 20, 30, 40}, 25},      // S = 1600
        {1, {0, 255, 255, 255}, 255},   // S = 17340
        {1, {255, 0, 0, 0}, 0},         // S = -1020
        {7, {255, 255, 255, 0}, 255},
        {7, {0, 0, 0, 255}, 0},
    };
    for (const Case &c : cases) {
        // The border of 99 differs from the case's samples, so a tap read from a wrong place
        // changes the sum.
        auto row = plane<u8>(1, 1, 4, 99), col = plane<u8>(1, 1, 4, 99);
        for (int k = 0; k < 4; k++) {
            // Tap k sits at offset k - 1, so the predicted sample is at k = 1. The same four
            // samples go along a row and down a column to test both directions.
            row.at(k - 1, 0) = c.s[k];
            col.at(0, k - 1) = c.s[k];
        }
        u8 out = CANARY;
        predict_chroma(&out, 1, row.org(), row.stride(), 1, 1, c.frac, 0);
        EXPECT_EQ(out, c.out) << "horizontal, fraction " << c.frac;
        out = CANARY;
        predict_chroma(&out, 1, col.org(), col.stride(), 1, 1, 0, c.frac);
        EXPECT_EQ(out, c.out) << "vertical, fraction " << c.frac;
    }
}

TEST(ChromaMc, FlatAreasStayFlat)
{
    for (int v : {0, 3, 200, 255}) {
        auto src = plane<u8>(4, 4, 4, (u8)v);
        for (int fx = 0; fx < 8; fx++) {
            for (int fy = 0; fy < 8; fy++) {
                auto dst = plane<u8>(4, 4, 0, CANARY);
                predict_chroma(dst.org(), dst.stride(), src.org(), src.stride(), 4, 4, fx, fy);
                // The taps of every fraction add up to 64, so a flat area must come back exactly,
                // with no drift from rounding.
                ASSERT_TRUE(block_is(dst, (u8)v)) << fx << "," << fy;
            }
        }
    }
}

TEST(ChromaMc, EmptyBlocksWriteNothing)
{
    const Size empty[] = {{0, 4}, {4, 0}, {-1, 4}, {4, -1}};
    auto src = plane<u8>(4, 4, 4, 9);
    for (const Size &sz : empty) {
        for (int c = 0; c < 4; c++) {
            auto dst = plane<u8>(4, 4, 2, CANARY);
            const auto before = dst;
            // Calls every slot directly with fractions 3 and 5, so the members that ignore one or
            // both fractions also meet nonzero ones.
            kt.EighthPelUnWpFxn[c](dst.org(), dst.stride(), src.org(), src.stride(), sz.w, sz.h, 3, 5);
            EXPECT_TRUE(test::same_elements(dst, before)) << "slot " << 56 + c;
        }
    }
}

} // namespace

// The writer's interpolation and residual, written apart from the decoder, give the
// bytes of the decoder's kernels: motion compensation for every fraction pair and block
// size, dequantisation and inverse transform for every size on random levels.
#include <gtest/gtest.h>

#include <random>

#include "support/kernels.h"
#include "svac3w/inter_model.h"
#include "svac3w/residual_model.h"

namespace {

// Both sides predict the same block from one random plane and must agree byte for byte. The
// kernels take a raw pointer while the writer takes a view with coordinates, so the two must name
// the same sample.
TEST(InterModelAgainstKernels, EveryFractionPairAndSize)
{
    constexpr uint32_t kSide = 64;
    // The fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<uint8_t> src(kSide * kSide);
    for (uint8_t &s : src) s = (uint8_t)rng();
    const svac3w::PlaneView view{src.data(), kSide, kSide, kSide, 64, 80};
    const SVAC3D_FXN_TABLE &kt = test::portable_kernels();
    for (uint32_t n : {4u, 8u, 16u, 32u}) {
        // The block lies far enough inside the plane that the filters' extra samples exist: with
        // taps at -3 to +4, a 32-wide block reads columns 10 to 48 of 64.
        const uint32_t x = 13, y = 9;
        for (uint32_t fx = 0; fx < 8; fx++)
            for (uint32_t fy = 0; fy < 8; fy++) {
                std::vector<uint8_t> want(n * n), got(n * n);
                const uint8_t *at = src.data() + y * kSide + x;
                if (fx < 4 && fy < 4 && n >= 8) {
                    svac3w::luma_prediction(view, (int32_t)x, (int32_t)y, fx, fy, n, n, want.data(), n);
                    // The horizontal fraction selects the group of four: fx 2, fy 3 is entry 11.
                    kt.QuarterPelUnWpFxn[4 * fx + fy](got.data(), (i32)n, at, (i32)kSide, (i32)n, (i32)n);
                    ASSERT_EQ(got, want) << "luma " << n << " fx " << fx << " fy " << fy;
                }
                if (n > 16) continue;
                svac3w::chroma_prediction(view, (int32_t)x, (int32_t)y, fx, fy, n, n, want.data(), n);
                // The index says only which directions are fractional, so fx 3, fy 0 takes entry
                // 1; the fractions themselves go in as arguments.
                kt.EighthPelUnWpFxn[(fx ? 1 : 0) + (fy ? 2 : 0)](got.data(), (i32)n, at, (i32)kSide, (i32)n, (i32)n,
                                                               (i32)fx, (i32)fy);
                ASSERT_EQ(got, want) << "chroma " << n << " fx " << fx << " fy " << fy;
            }
    }
}

TEST(InterModelAgainstKernels, ResidualOfRandomLevels)
{
    std::mt19937 rng(11);
    const SVAC3D_FXN_TABLE &kt = test::portable_kernels();
    for (uint32_t log2n = 2; log2n <= 5; log2n++)
        for (uint32_t round = 0; round < 40; round++) {
            const uint32_t n = 1u << log2n, qp = rng() % 64;
            std::vector<int16_t> levels(n * n, 0);
            // Sparse small levels, now and then a large one that saturates.
            for (uint32_t i = 0; i < 1 + rng() % 12; i++)
                levels[rng() % (n * n)] = (int16_t)((int)(rng() % 41) - 20);
            if (round % 7 == 0) levels[rng() % (n * n)] = (int16_t)(rng() % 2 ? 32767 : -32768);
            std::vector<uint8_t> want(n * n), got(n * n);
            // Both buffers start from the same prediction, because each side adds its residual in
            // place.
            for (uint32_t i = 0; i < n * n; i++) want[i] = got[i] = (uint8_t)rng();
            svac3w::add_residual(svac3w::block_residual(levels.data(), qp, log2n), n, want.data(), n);
            // Dequantisation overwrites its buffer, so it works on a copy.
            std::vector<int16_t> coef(levels);
            kt.InvQuantFxn((i32)(n * n), svac3w::dequant_scale(qp), svac3w::dequant_shift(qp, log2n), coef.data());
            // Entry 0 is 4x4, entry 3 is 32x32.
            kt.ITransFxn[log2n - 2](n, coef.data(), got.data());
            ASSERT_EQ(got, want) << "log2 " << log2n << " qp " << qp << " round " << round;
        }
}

} // namespace

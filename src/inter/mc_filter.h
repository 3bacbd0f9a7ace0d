// Interpolation taps and the per-sample filter sums shared by the motion
// compensation kernels.
#pragma once
#include <cstddef>

#include "common/types.h"

// Luma 8-tap filters at offsets -3..+4, row f - 1 for quarter fraction f.
inline constexpr i32 I_QPEL_COEFF[3][8] = {
    {-1, 4, -10, 57, 19, -7, 3, -1},
    {-1, 4, -11, 40, 40, -11, 4, -1},
    {-1, 3, -7, 19, 57, -10, 4, -1},
};

// Chroma 4-tap filters at offsets -1..+2, row f - 1 for eighth fraction f
// (1..7), then a row of zeros.
inline constexpr i32 I_EPEL_COEFF[8][4] = {
    {-4, 62, 6, 0}, {-6, 56, 15, -1}, {-5, 47, 25, -3}, {-4, 36, 36, -4},
    {-3, 25, 47, -5}, {-1, 15, 56, -6}, {0, 6, 62, -4}, {0, 0, 0, 0},
};

// First-pass rows of the two-dimensional kernels: 64 columns, h + 7 luma rows
// or h + 3 chroma rows; this bounds those kernels to 64 x 64 blocks.
constexpr int MC_TMP_STRIDE = 64;
constexpr int MC_LUMA_TMP_ROWS = 71;
constexpr int MC_CHROMA_TMP_ROWS = 67;

inline u8 mc_clip(i32 v) { return (u8)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Luma filter sum of quarter fraction F around p[0]; samples step apart. The
// taps are constants, so each instance is straight-line multiply-adds.
template <int F, typename T>
inline i32 qpel_sum(const T *p, ptrdiff_t step)
{
    static_assert(F >= 1 && F <= 3);
    constexpr const i32 *c = I_QPEL_COEFF[F - 1];
    return c[0] * p[-3 * step] + c[1] * p[-2 * step] + c[2] * p[-step] + c[3] * p[0] + c[4] * p[step] +
           c[5] * p[2 * step] + c[6] * p[3 * step] + c[7] * p[4 * step];
}

// Chroma filter sum with taps c (a row of I_EPEL_COEFF) around p[0].
template <typename T>
inline i32 epel_sum(const i32 *c, const T *p, ptrdiff_t step)
{
    return c[0] * p[-step] + c[1] * p[0] + c[2] * p[step] + c[3] * p[2 * step];
}

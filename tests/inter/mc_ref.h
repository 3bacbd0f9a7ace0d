// Test model of motion compensation: padded sample planes and the prediction of
// one sample from its filter taps, written sample by sample.
#pragma once
#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/kernel_table.h"
#include "support/kernels.h"

namespace mctest {

constexpr int LUMA_TAPS[4][8] = {
    {0, 0, 0, 64, 0, 0, 0, 0},
    {-1, 4, -10, 57, 19, -7, 3, -1},
    {-1, 4, -11, 40, 40, -11, 4, -1},
    {-1, 3, -7, 19, 57, -10, 4, -1},
};
constexpr int CHROMA_TAPS[8][4] = {
    {0, 64, 0, 0},     {-4, 62, 6, 0},    {-6, 56, 15, -1}, {-5, 47, 25, -3},
    {-4, 36, 36, -4},  {-3, 25, 47, -5},  {-1, 15, 56, -6}, {0, 6, 62, -4},
};

template <typename T>
using Plane = test::Plane<T>;
using Samples = Plane<u8>;

// A block with a margin on every side, every sample at `fill`.
template <typename T>
Plane<T> plane(int w, int h, int margin, T fill)
{
    return test::plane<T>({.w = w, .h = h, .left = margin, .top = margin, .right = margin, .bottom = margin}, fill);
}

// Uneven content: uniform samples mixed with runs of extremes, so clipping and
// the widest sums are reached.
inline void fill_random(Samples &p, std::mt19937 &rng)
{
    checkasm::Rng guard(rng());
    p.fill([&] {
        const unsigned r = rng();
        return (r & 3) == 0 ? (u8)((r >> 2) & 1 ? 255 : 0) : (u8)(r >> 8);
    }, guard);
}

inline u8 clip8(int v) { return (u8)std::clamp(v, 0, 255); }

// Source samples by position around the block's origin.
struct Source {
    const u8 *org;
    ptrdiff_t stride;
    Source(const u8 *o, ptrdiff_t s) : org(o), stride(s) {}
    Source(const Samples &p) : org(p.org()), stride(p.stride()) {}
    int at(int x, int y) const { return org[y * stride + x]; }
};

// Prediction at 64 times the sample scale, unbiased: the 1-D sums themselves, the
// 2-D sums shifted down by 6. Fraction 0 has the identity taps, so every case is
// the 2-D sum shifted by 6. taps(f) gives the taps of fraction f; off is the
// offset of the first tap.
template <int N, typename Taps>
int predict(const Source &s, int x, int y, int fx, int fy, Taps taps, int off)
{
    const int *tx = taps(fx), *ty = taps(fy);
    int v = 0;
    // Zero taps read nothing: the window ends where the kernels' does.
    for (int j = 0; j < N; j++) {
        if (!ty[j]) continue;
        int row = 0;
        for (int k = 0; k < N; k++)
            if (tx[k]) row += tx[k] * s.at(x + k + off, y + j + off);
        v += ty[j] * row;
    }
    return v >> 6;
}

inline int luma_p(const Source &s, int x, int y, int fx, int fy)
{
    return predict<8>(s, x, y, fx, fy, [](int f) { return LUMA_TAPS[f]; }, -3);
}
inline int chroma_p(const Source &s, int x, int y, int fx, int fy)
{
    return predict<4>(s, x, y, fx, fy, [](int f) { return CHROMA_TAPS[f]; }, -1);
}
// The 8-bit prediction: the intermediate value rounded to the sample scale.
inline u8 to_sample(int p) { return clip8((p + 32) >> 6); }

// Every element of the block holds v.
template <typename T>
::testing::AssertionResult block_is(const Plane<T> &p, T v)
{
    for (int y = 0; y < p.h(); y++)
        for (int x = 0; x < p.w(); x++)
            if (p.at(x, y) != v)
                return ::testing::AssertionFailure() << "(" << x << ", " << y << ") holds " << (int)p.at(x, y);
    return ::testing::AssertionSuccess();
}

// Fractions of a slot index within a luma group.
inline int slot_fx(int i) { return i >> 2; }
inline int slot_fy(int i) { return i & 3; }

} // namespace mctest

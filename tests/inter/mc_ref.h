// Test model of motion compensation: padded sample planes with canaries and the
// prediction of one sample from its filter taps, written sample by sample.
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

// A plane with a margin on every side; (0, 0) is the origin.
template <typename T>
struct Plane {
    int w, h, margin, stride;
    std::vector<T> buf;
    Plane(int w_, int h_, int margin_, int extra_stride, T fill)
        : w(w_), h(h_), margin(margin_), stride(w_ + 2 * margin_ + extra_stride),
          buf((size_t)stride * (h_ + 2 * margin_), fill)
    {
    }
    T *org() { return buf.data() + (ptrdiff_t)margin * stride + margin; }
    const T *org() const { return buf.data() + (ptrdiff_t)margin * stride + margin; }
    T &at(int x, int y) { return org()[(ptrdiff_t)y * stride + x]; }
    T at(int x, int y) const { return org()[(ptrdiff_t)y * stride + x]; }
};

using Samples = Plane<u8>;

// Uneven content: uniform samples mixed with runs of extremes, so clipping and
// the widest sums are reached.
inline void fill_random(Samples &p, std::mt19937 &rng)
{
    for (auto &v : p.buf) {
        const unsigned r = rng();
        v = (r & 3) == 0 ? (u8)((r >> 2) & 1 ? 255 : 0) : (u8)(r >> 8);
    }
}

inline u8 clip8(int v) { return (u8)std::clamp(v, 0, 255); }

// Prediction at 64 times the sample scale, unbiased: the 1-D sums themselves, the
// 2-D sums shifted down by 6. Fraction 0 has the identity taps, so every case is
// the 2-D sum shifted by 6. taps(f) gives the taps of fraction f; off is the
// offset of the first tap.
template <int N, typename Taps>
int predict(const Samples &s, int x, int y, int fx, int fy, Taps taps, int off)
{
    const int *tx = taps(fx), *ty = taps(fy);
    int v = 0;
    for (int j = 0; j < N; j++) {
        int row = 0;
        for (int k = 0; k < N; k++) row += tx[k] * s.at(x + k + off, y + j + off);
        v += ty[j] * row;
    }
    return v >> 6;
}

inline int luma_p(const Samples &s, int x, int y, int fx, int fy)
{
    return predict<8>(s, x, y, fx, fy, [](int f) { return LUMA_TAPS[f]; }, -3);
}
inline int chroma_p(const Samples &s, int x, int y, int fx, int fy)
{
    return predict<4>(s, x, y, fx, fy, [](int f) { return CHROMA_TAPS[f]; }, -1);
}
// The 8-bit prediction: the intermediate value rounded to the sample scale.
inline u8 to_sample(int p) { return clip8((p + 32) >> 6); }

// Every byte outside the w x h block at the origin still holds the fill.
template <typename T>
::testing::AssertionResult untouched_outside(const Plane<T> &p, int w, int h, T fill)
{
    for (size_t i = 0; i < p.buf.size(); i++) {
        const int y = (int)(i / (size_t)p.stride) - p.margin;
        const int x = (int)(i % (size_t)p.stride) - p.margin;
        const bool inside = x >= 0 && x < w && y >= 0 && y < h;
        if (!inside && p.buf[i] != fill)
            return ::testing::AssertionFailure() << "written outside the block at (" << x << ", " << y << ")";
    }
    return ::testing::AssertionSuccess();
}

// Fractions of a slot index within a luma group.
inline int slot_fx(int i) { return i >> 2; }
inline int slot_fy(int i) { return i & 3; }

} // namespace mctest

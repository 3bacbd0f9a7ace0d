/*
 * Portable kernels for the non-angular intra modes, plus the copy of raw PCM samples. The
 * vertical, horizontal, bilinear and PCM kernels are templates on the block side with one plain
 * function per size, so they fit the kernel table; DC and plane take log2n at run time instead.
 * All of them write through a destination stride and keep no state between calls.
 */
#include <algorithm>

#include "intra/ipred.h"

namespace {

inline u8 clip_pixel(i32 v) { return (u8)std::clamp(v, 0, 255); }

template <int N>
void pcm_copy(u32 stride, const i16 *samples, u8 *dst)
{
    // The parser stores raw sample bytes; only the low byte counts.
    const ptrdiff_t s = stride;
    // The source is packed with N samples per row, so only the destination advances by the stride.
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) dst[y * s + x] = (u8)(samples[y * N + x] & 0xFF);
}

template <int N>
void ver_pred(const u8 *top, u32 stride, u8 *dst)
{
    const ptrdiff_t s = stride;
    for (int y = 0; y < N; y++) std::copy(top, top + N, dst + y * s);
}

template <int N>
void hor_pred(const u8 *left, u32 stride, u8 *dst)
{
    const ptrdiff_t s = stride;
    for (int y = 0; y < N; y++) std::fill(dst + y * s, dst + y * s + N, left[y]);
}

// K must be log2 of N, because the shifts stand in for multiplying and dividing by N. Each sample
// averages a blend from top[x] down to b with one from left[y] across to a.
template <int N, int K>
void bil_pred(const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    const i32 a = top[N - 1], b = left[N - 1];
    // This is 1 when a + b is odd and 0 otherwise: a = 100 and b = 51 give 152 - 151 = 1. Scaled
    // by x * y, it adds most toward the bottom-right corner.
    const i32 w = ((a + b + 1) & ~1) - a - b;
    // Column blends grow by b - top[x] per row, row blends by a - left[y] per column.
    i32 ver[N], ver_step[N];
    for (int x = 0; x < N; x++) {
        ver_step[x] = b - top[x];
        ver[x] = (top[x] << K) + ver_step[x];
    }
    const ptrdiff_t s = stride;
    for (int y = 0; y < N; y++) {
        u8 *row = dst + y * s;
        const i32 hor_step = a - left[y];
        i32 hor = (left[y] << K) + hor_step;
        for (int x = 0; x < N; x++) {
            // Both blends carry a factor N, and the further shift by K makes it N * N; adding the
            // two doubles that, hence the final shift of 2K + 1. With every reference at 100 and N
            // = 4 this is (1600 + 1600 + 16) >> 5 = 100.
            const i32 num = (hor << K) + (ver[x] << K) + x * y * w + (1 << (2 * K));
            row[x] = clip_pixel(num >> (2 * K + 1));
            hor += hor_step;
        }
        // Moves the column blends to the next row, so ver[x] holds top[x] * N + (y + 1) *
        // ver_step[x] whenever row y starts.
        for (int x = 0; x < N; x++) ver[x] += ver_step[x];
    }
}

} // namespace

void intra_pred_dc(const u8 *top, const u8 *left, u32 log2n, u32 avail_l, u32 avail_t, u32 stride, u8 *dst)
{
    const i32 n = 1 << log2n;
    i32 st = 0, sl = 0;
    // Both sides are summed whatever the flags say, so n entries of each array must be readable
    // even when a side is unavailable.
    for (i32 k = 0; k < n; k++) {
        st += top[k];
        sl += left[k];
    }
    i32 dc = 128;
    // Two sides hold 2n samples, so the rounding term is n and the shift one larger. For n = 4
    // with sums 400 and 420 the result is (820 + 4) >> 3 = 103.
    if (avail_l && avail_t) dc = (st + sl + n) >> (log2n + 1);
    else if (avail_l) dc = (sl + n / 2) >> log2n;
    else if (avail_t) dc = (st + n / 2) >> log2n;
    const ptrdiff_t s = stride;
    for (i32 y = 0; y < n; y++) std::fill(dst + y * s, dst + y * s + n, (u8)dc);
}

void intra_pred_plane(const u8 *top, const u8 *left, u32 log2n, u32 stride, u8 *dst)
{
    static const i32 im_tab[4] = {13, 17, 5, 11};
    static const i32 is_tab[4] = {7, 10, 11, 15};
    const i32 n = 1 << log2n, h = n / 2;
    // The tables have entries for sides 4 to 32 only, so log2n must be 2..5.
    const i32 im = im_tab[log2n - 2], is = is_tab[log2n - 2];
    i32 coef_h = 0, coef_v = 0;
    // The term k = h reaches index -1, the corner.
    for (i32 k = 1; k <= h; k++) {
        coef_h += k * (top[h - 1 + k] - top[h - 1 - k]);
        coef_v += k * (left[h - 1 + k] - left[h - 1 - k]);
    }
    // Turns the weighted differences into a slope in 1/32 sample steps, rounded. For n = 4, a
    // corner of 50 followed by 60, 70, 80, 90 gives coef_h = 20 + 80 = 100 and b = (41600 + 64) >>
    // 7 = 325, about 10 per sample.
    const i32 b = (coef_h * 32 * im + (1 << (is - 1))) >> is;
    const i32 c = (coef_v * 32 * im + (1 << (is - 1))) >> is;
    // This is 32 times the mean of the two end samples, the value the plane takes at column and
    // row h - 1.
    const i32 a = 16 * (left[n - 1] + top[n - 1]);
    const ptrdiff_t s = stride;
    for (i32 y = 0; y < n; y++) {
        const i32 row_base = a + (y - (h - 1)) * c + 16;
        for (i32 x = 0; x < n; x++) dst[y * s + x] = clip_pixel((row_base + (x - (h - 1)) * b) >> 5);
    }
}

void GetRecFromPcm4x4(u32 stride, const i16 *samples, u8 *dst) { pcm_copy<4>(stride, samples, dst); }
void GetRecFromPcm8x8(u32 stride, const i16 *samples, u8 *dst) { pcm_copy<8>(stride, samples, dst); }
void GetRecFromPcm16x16(u32 stride, const i16 *samples, u8 *dst) { pcm_copy<16>(stride, samples, dst); }
void GetRecFromPcm32x32(u32 stride, const i16 *samples, u8 *dst) { pcm_copy<32>(stride, samples, dst); }

void svac3_intra_verpred4(const u8 *top, u32 stride, u8 *dst) { ver_pred<4>(top, stride, dst); }
void svac3_intra_verpred8(const u8 *top, u32 stride, u8 *dst) { ver_pred<8>(top, stride, dst); }
void svac3_intra_verpred16(const u8 *top, u32 stride, u8 *dst) { ver_pred<16>(top, stride, dst); }
void svac3_intra_verpred32(const u8 *top, u32 stride, u8 *dst) { ver_pred<32>(top, stride, dst); }

void svac3_intra_horpred4(const u8 *left, u32 stride, u8 *dst) { hor_pred<4>(left, stride, dst); }
void svac3_intra_horpred8(const u8 *left, u32 stride, u8 *dst) { hor_pred<8>(left, stride, dst); }
void svac3_intra_horpred16(const u8 *left, u32 stride, u8 *dst) { hor_pred<16>(left, stride, dst); }
void svac3_intra_horpred32(const u8 *left, u32 stride, u8 *dst) { hor_pred<32>(left, stride, dst); }

// The second template argument of each bilinear kernel is log2 of the first.
void svac3_intra_bilpred4(const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    bil_pred<4, 2>(top, left, stride, dst);
}
void svac3_intra_bilpred8(const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    bil_pred<8, 3>(top, left, stride, dst);
}
void svac3_intra_bilpred16(const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    bil_pred<16, 4>(top, left, stride, dst);
}
void svac3_intra_bilpred32(const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    bil_pred<32, 5>(top, left, stride, dst);
}

// SSE4.1 twins of the PCM, vertical, horizontal and bilinear intra kernels.
#include <smmintrin.h>

#include "simd/intra_simd.h"
#include "simd/simd_util.h"

namespace {

// Stores the low N bytes of v.
template <int N>
inline void store_row(u8 *p, __m128i v)
{
    if constexpr (N == 4) store4(p, v);
    else store8(p, v);
}

template <int N>
void pcm(u32 stride, const i16 *s, u8 *dst)
{
    // The parser keeps raw sample bytes in int16: masking to the low byte makes
    // the unsigned pack exact.
    const __m128i low = _mm_set1_epi16(0xFF);
    const ptrdiff_t st = stride;
    if constexpr (N == 4) {
        for (int y = 0; y < 4; y += 2) {
            const __m128i v = _mm_and_si128(loadu(s + 4 * y), low);
            const __m128i b = _mm_packus_epi16(v, v);
            store4(dst + y * st, b);
            store4(dst + (y + 1) * st, _mm_srli_si128(b, 4));
        }
    } else if constexpr (N == 8) {
        for (int y = 0; y < 8; y += 2) {
            const __m128i b = _mm_packus_epi16(_mm_and_si128(loadu(s + 8 * y), low),
                                               _mm_and_si128(loadu(s + 8 * y + 8), low));
            store8(dst + y * st, b);
            store8_high(dst + (y + 1) * st, b);
        }
    } else {
        for (int y = 0; y < N; y++) {
            const i16 *r = s + N * y;
            for (int x = 0; x < N; x += 16)
                storeu(dst + y * st + x, _mm_packus_epi16(_mm_and_si128(loadu(r + x), low),
                                                          _mm_and_si128(loadu(r + x + 8), low)));
        }
    }
}

template <int N>
void ver(const u8 *top, u32 stride, u8 *dst)
{
    const ptrdiff_t st = stride;
    if constexpr (N <= 8) {
        const __m128i t = N == 4 ? load4(top) : load8(top);
        for (int y = 0; y < N; y++) store_row<N>(dst + y * st, t);
    } else {
        const __m128i t0 = loadu(top), t1 = N == 32 ? loadu(top + 16) : t0;
        for (int y = 0; y < N; y++) {
            storeu(dst + y * st, t0);
            if constexpr (N == 32) storeu(dst + y * st + 16, t1);
        }
    }
}

template <int N>
void hor(const u8 *left, u32 stride, u8 *dst)
{
    const ptrdiff_t st = stride;
    // pshufb with every index at y broadcasts left[y]; the index steps by one a row.
    const __m128i one = _mm_set1_epi8(1);
    for (int g = 0; g < N; g += 16) {
        const __m128i l = load_n(left + g, N < 16 ? N : 16);
        __m128i idx = _mm_setzero_si128();
        for (int y = g; y < g + (N < 16 ? N : 16); y++) {
            const __m128i v = _mm_shuffle_epi8(l, idx);
            if constexpr (N <= 8) {
                store_row<N>(dst + y * st, v);
            } else {
                storeu(dst + y * st, v);
                if constexpr (N == 32) storeu(dst + y * st + 16, v);
            }
            idx = _mm_add_epi8(idx, one);
        }
    }
}

// Bilinear: with H = left[y] (N - 1 - x) + a (x + 1) and V = top[x] (N - 1 - y) +
// b (y + 1), the portable numerator is (H + V) 2^K + x y w + 2^2K, and since
// H + V is an integer its quotient by 2^(2K+1) equals
// (H + V + (x y w >> K) + 2^K) >> (K + 1). H + V stays below 2^14, so 16-bit
// lanes hold every term and no clip is needed.
template <int N, int K>
void bil(const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    constexpr int NV = N < 8 ? 1 : N / 8;  // vectors of eight 16-bit lanes a row
    const i16 a = top[N - 1], b = left[N - 1];
    const bool w = (a + b) & 1;
    __m128i ver[NV], ver_step[NV], left_w[NV], a_part[NV], xs[NV], xy[NV];
    const __m128i vb = _mm_set1_epi16(b);
    for (int v = 0; v < NV; v++) {
        const __m128i t = _mm_cvtepu8_epi16(N == 4 ? load4(top) : load8(top + 8 * v));
        xs[v] = _mm_add_epi16(_mm_set1_epi16((i16)(8 * v)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
        ver_step[v] = _mm_sub_epi16(vb, t);
        ver[v] = _mm_add_epi16(_mm_slli_epi16(t, K), ver_step[v]);
        // H = left[y] * (N - 1 - x) + (a * (x + 1) + 2^K, the rounding folded in).
        left_w[v] = _mm_sub_epi16(_mm_set1_epi16(N - 1), xs[v]);
        a_part[v] = _mm_add_epi16(_mm_mullo_epi16(_mm_set1_epi16(a), _mm_add_epi16(xs[v], _mm_set1_epi16(1))),
                                  _mm_set1_epi16(1 << K));
        xy[v] = _mm_setzero_si128();
    }
    const ptrdiff_t st = stride;
    const __m128i two = _mm_set1_epi8(2);
    for (int g = 0; g < N; g += 8) {
        const __m128i l = _mm_cvtepu8_epi16(N == 4 ? load4(left) : load8(left + g));
        __m128i idx = _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1);
        for (int y = g; y < g + (N < 8 ? N : 8); y++) {
            const __m128i ly = _mm_shuffle_epi8(l, idx);
            idx = _mm_add_epi8(idx, two);
            __m128i out[NV];
            for (int v = 0; v < NV; v++) {
                __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(ly, left_w[v]), a_part[v]), ver[v]);
                if (w) {
                    s = _mm_add_epi16(s, _mm_srli_epi16(xy[v], K));
                    xy[v] = _mm_add_epi16(xy[v], xs[v]);
                }
                out[v] = _mm_srli_epi16(s, K + 1);
                ver[v] = _mm_add_epi16(ver[v], ver_step[v]);
            }
            u8 *row = dst + y * st;
            if constexpr (N <= 8) {
                store_row<N>(row, _mm_packus_epi16(out[0], out[0]));
            } else {
                for (int v = 0; v < NV; v += 2) storeu(row + 8 * v, _mm_packus_epi16(out[v], out[v + 1]));
            }
        }
    }
}

} // namespace

void svac3_intra_pcm4_sse4(u32 stride, const i16 *samples, u8 *dst) { pcm<4>(stride, samples, dst); }
void svac3_intra_pcm8_sse4(u32 stride, const i16 *samples, u8 *dst) { pcm<8>(stride, samples, dst); }
void svac3_intra_pcm16_sse4(u32 stride, const i16 *samples, u8 *dst) { pcm<16>(stride, samples, dst); }
void svac3_intra_pcm32_sse4(u32 stride, const i16 *samples, u8 *dst) { pcm<32>(stride, samples, dst); }

void svac3_intra_verpred4_sse4(const u8 *top, u32 stride, u8 *dst) { ver<4>(top, stride, dst); }
void svac3_intra_verpred8_sse4(const u8 *top, u32 stride, u8 *dst) { ver<8>(top, stride, dst); }
void svac3_intra_verpred16_sse4(const u8 *top, u32 stride, u8 *dst) { ver<16>(top, stride, dst); }
void svac3_intra_verpred32_sse4(const u8 *top, u32 stride, u8 *dst) { ver<32>(top, stride, dst); }

void svac3_intra_horpred4_sse4(const u8 *left, u32 stride, u8 *dst) { hor<4>(left, stride, dst); }
void svac3_intra_horpred8_sse4(const u8 *left, u32 stride, u8 *dst) { hor<8>(left, stride, dst); }
void svac3_intra_horpred16_sse4(const u8 *left, u32 stride, u8 *dst) { hor<16>(left, stride, dst); }
void svac3_intra_horpred32_sse4(const u8 *left, u32 stride, u8 *dst) { hor<32>(left, stride, dst); }

void svac3_intra_bilpred4_sse4(const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    bil<4, 2>(top, left, stride, dst);
}
void svac3_intra_bilpred8_sse4(const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    bil<8, 3>(top, left, stride, dst);
}
void svac3_intra_bilpred16_sse4(const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    bil<16, 4>(top, left, stride, dst);
}
void svac3_intra_bilpred32_sse4(const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    bil<32, 5>(top, left, stride, dst);
}

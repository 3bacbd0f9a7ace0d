/*
 * Measures how far two blocks of 8-bit samples are apart, as absolute, squared or
 * Hadamard-transformed differences. Each block is a pointer with its own stride, so source,
 * prediction and reference planes can be mixed without copying. With SSE2, suitable widths take a
 * vector path that gives the same number as the plain loop; loads are unaligned, so blocks may
 * start anywhere. The transformed measure cuts the block into 8x8 or 4x4 tiles and adds up their
 * costs.
 */
#include "cost.h"

#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace svac3enc {

uint32_t sad(const uint8_t *a, size_t sa, const uint8_t *b, size_t sb, uint32_t w, uint32_t h)
{
#if defined(__SSE2__)
    // Widths such as 16 and 32; 8 has its own path below, and others such as 4 fall through to the
    // plain loop.
    if (w % 16 == 0) {
        __m128i acc = _mm_setzero_si128();
        for (uint32_t j = 0; j < h; j++)
            for (uint32_t i = 0; i < w; i += 16) {
                const __m128i x = _mm_loadu_si128((const __m128i *)(a + j * sa + i));
                const __m128i y = _mm_loadu_si128((const __m128i *)(b + j * sb + i));
                acc = _mm_add_epi64(acc, _mm_sad_epu8(x, y));
            }
        // _mm_sad_epu8 leaves one sum per 64-bit half, for the left and right 8 samples of each
        // 16, so the two halves are added here.
        return (uint32_t)(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
    }
    if (w == 8) {
        __m128i acc = _mm_setzero_si128();
        for (uint32_t j = 0; j < h; j++) {
            // Loads 8 bytes and clears the upper half, so nothing beyond the block is read and
            // only the low sum counts.
            const __m128i x = _mm_loadl_epi64((const __m128i *)(a + j * sa));
            const __m128i y = _mm_loadl_epi64((const __m128i *)(b + j * sb));
            acc = _mm_add_epi64(acc, _mm_sad_epu8(x, y));
        }
        return (uint32_t)_mm_cvtsi128_si32(acc);
    }
#endif
    uint32_t s = 0;
    // The samples are promoted to int before the subtraction, so 3 - 10 gives -7 and counts as 7
    // instead of wrapping.
    for (uint32_t j = 0; j < h; j++)
        for (uint32_t i = 0; i < w; i++) s += (uint32_t)std::abs(a[j * sa + i] - b[j * sb + i]);
    return s;
}

// Doubling both strides visits rows 0, 2, 4 and so on, and doubling the result keeps it on the
// scale of a full SAD. For h = 8 four rows are read; with an odd h the last row is left out, and h
// = 1 gives 0.
uint32_t sad_half_rows(const uint8_t *a, size_t sa, const uint8_t *b, size_t sb, uint32_t w, uint32_t h)
{
    return 2 * sad(a, 2 * sa, b, 2 * sb, w, h / 2);
}

uint64_t sse(const uint8_t *a, size_t sa, const uint8_t *b, size_t sb, uint32_t w, uint32_t h)
{
#if defined(__SSE2__)
    if (w % 8 == 0) {
        const __m128i zero = _mm_setzero_si128();
        __m128i acc = _mm_setzero_si128();
        for (uint32_t j = 0; j < h; j++)
            for (uint32_t i = 0; i < w; i += 8) {
                // Widened to 16 bits so that the difference, from -255 to 255, keeps its sign.
                const __m128i x = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(a + j * sa + i)), zero);
                const __m128i y = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(b + j * sb + i)), zero);
                const __m128i d = _mm_sub_epi16(x, y);
                // madd squares and adds neighbouring pairs, so a group of 8 samples adds at most 2
                // * 255 * 255 = 130050 to a 32-bit lane. A lane therefore holds 33025 such groups;
                // a 32x32 block has 128.
                acc = _mm_add_epi32(acc, _mm_madd_epi16(d, d));
            }
        alignas(16) uint32_t v[4];
        _mm_store_si128((__m128i *)v, acc);
        // The lanes are widened before they are added, so the total cannot wrap at 32 bits.
        return (uint64_t)v[0] + v[1] + v[2] + v[3];
    }
#endif
    uint64_t s = 0;
    for (uint32_t j = 0; j < h; j++)
        for (uint32_t i = 0; i < w; i++) {
            const int d = a[j * sa + i] - b[j * sb + i];
            s += (uint64_t)(d * d);
        }
    return s;
}

namespace {

// Transforms the rows of the difference, then the columns, and sums the magnitudes. Halving puts
// it at twice the orthonormal scale, the same as the quarter taken for 8x8. A constant difference
// of 1 gives a single coefficient of 16, hence (16 + 1) / 2 = 8.
uint32_t hadamard4(const uint8_t *a, size_t sa, const uint8_t *b, size_t sb)
{
    int32_t d[16];
    for (int j = 0; j < 4; j++) {
        const int32_t d0 = a[j * sa] - b[j * sb], d1 = a[j * sa + 1] - b[j * sb + 1];
        const int32_t d2 = a[j * sa + 2] - b[j * sb + 2], d3 = a[j * sa + 3] - b[j * sb + 3];
        const int32_t s0 = d0 + d1, s1 = d0 - d1, s2 = d2 + d3, s3 = d2 - d3;
        d[j * 4 + 0] = s0 + s2;
        d[j * 4 + 1] = s1 + s3;
        d[j * 4 + 2] = s0 - s2;
        d[j * 4 + 3] = s1 - s3;
    }
    uint32_t sum = 0;
    for (int i = 0; i < 4; i++) {
        const int32_t s0 = d[i] + d[4 + i], s1 = d[i] - d[4 + i], s2 = d[8 + i] + d[12 + i], s3 = d[8 + i] - d[12 + i];
        sum += (uint32_t)(std::abs(s0 + s2) + std::abs(s1 + s3) + std::abs(s0 - s2) + std::abs(s1 - s3));
    }
    return (sum + 1) / 2;
}

#if defined(__SSE2__)
// The sum is held in s until y is computed, since both results need the old x.
inline void butterfly(__m128i &x, __m128i &y)
{
    const __m128i s = _mm_add_epi16(x, y);
    y = _mm_sub_epi16(x, y);
    x = s;
}

// Interleaves 16-, then 32-, then 64-bit units; afterwards r[i] holds the former column i.
inline void transpose8(__m128i r[8])
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// The same transform as below, eight columns at a time; the sums of absolute values
// stay within 16 bits per coefficient.
uint32_t hadamard8_sse2(const uint8_t *a, size_t sa, const uint8_t *b, size_t sb)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i r[8];
    for (int j = 0; j < 8; j++)
        r[j] = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(a + j * sa)), zero),
                             _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(b + j * sb)), zero));
    for (int pass = 0; pass < 2; pass++) {
        // Butterflies combine whole registers, that is rows, at distances 4, 2 and 1. The
        // transpose after the first pass lets the second one work along the other direction. No
        // transpose is needed at the end, because the sum of magnitudes does not depend on
        // position.
        for (int i = 0; i < 4; i++) butterfly(r[i], r[i + 4]);
        butterfly(r[0], r[2]);
        butterfly(r[1], r[3]);
        butterfly(r[4], r[6]);
        butterfly(r[5], r[7]);
        for (int i = 0; i < 8; i += 2) butterfly(r[i], r[i + 1]);
        if (pass == 0) transpose8(r);
    }
    const __m128i ones = _mm_set1_epi16(1);
    __m128i acc = zero;
    for (int j = 0; j < 8; j++) {
        // SSE2 has no 16-bit absolute value, so the larger of x and -x is taken.
        const __m128i m = _mm_max_epi16(r[j], _mm_sub_epi16(zero, r[j]));
        // Multiplying by ones adds pairs into 32-bit lanes. One coefficient can reach 64 * 255 =
        // 16320, so a 16-bit running sum would soon overflow.
        acc = _mm_add_epi32(acc, _mm_madd_epi16(m, ones));
    }
    alignas(16) uint32_t v[4];
    _mm_store_si128((__m128i *)v, acc);
    return (v[0] + v[1] + v[2] + v[3] + 2) / 4;
}
#endif

uint32_t hadamard8(const uint8_t *a, size_t sa, const uint8_t *b, size_t sb)
{
#if defined(__SSE2__)
    return hadamard8_sse2(a, sa, b, sb);
#endif
    int32_t m[64];
    for (int j = 0; j < 8; j++) {
        int32_t d[8];
        for (int i = 0; i < 8; i++) d[i] = a[j * sa + i] - b[j * sb + i];
        int32_t t[8];
        // Distance 4 first: t[0..3] holds sums and t[4..7] differences, and the loop over k then
        // treats both halves alike at distances 2 and 1.
        for (int i = 0; i < 4; i++) {
            t[i] = d[i] + d[i + 4];
            t[i + 4] = d[i] - d[i + 4];
        }
        for (int k = 0; k < 8; k += 4) {
            const int32_t u0 = t[k] + t[k + 2], u1 = t[k + 1] + t[k + 3], u2 = t[k] - t[k + 2], u3 = t[k + 1] - t[k + 3];
            m[j * 8 + k] = u0 + u1;
            m[j * 8 + k + 1] = u0 - u1;
            m[j * 8 + k + 2] = u2 + u3;
            m[j * 8 + k + 3] = u2 - u3;
        }
    }
    uint32_t sum = 0;
    // Columns second; the magnitudes are summed straight away, as the coefficients themselves are
    // not needed.
    for (int i = 0; i < 8; i++) {
        int32_t t[8];
        for (int j = 0; j < 4; j++) {
            t[j] = m[j * 8 + i] + m[(j + 4) * 8 + i];
            t[j + 4] = m[j * 8 + i] - m[(j + 4) * 8 + i];
        }
        for (int k = 0; k < 8; k += 4) {
            const int32_t u0 = t[k] + t[k + 2], u1 = t[k + 1] + t[k + 3], u2 = t[k] - t[k + 2], u3 = t[k + 1] - t[k + 3];
            sum += (uint32_t)(std::abs(u0 + u1) + std::abs(u0 - u1) + std::abs(u2 + u3) + std::abs(u2 - u3));
        }
    }
    // Rounded quarter: a constant difference of 1 gives one coefficient of 64, so (64 + 2) / 4 =
    // 16.
    return (sum + 2) / 4;
}

} // namespace

// The sides must be multiples of the tile size, or the last tile reads past the block: 8 when both
// are at least 8, otherwise 4. An 8x4 block is measured as two 4x4 tiles.
uint32_t satd(const uint8_t *a, size_t sa, const uint8_t *b, size_t sb, uint32_t w, uint32_t h)
{
    uint32_t s = 0;
    if (w >= 8 && h >= 8) {
        for (uint32_t j = 0; j < h; j += 8)
            for (uint32_t i = 0; i < w; i += 8) s += hadamard8(a + j * sa + i, sa, b + j * sb + i, sb);
        return s;
    }
    for (uint32_t j = 0; j < h; j += 4)
        for (uint32_t i = 0; i < w; i += 4) s += hadamard4(a + j * sa + i, sa, b + j * sb + i, sb);
    return s;
}

} // namespace svac3enc

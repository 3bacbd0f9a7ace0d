// SSE4.1 twins of the luma deblocking kernels.
//
// The q side mirrors the p side, so one vector carries both: a[k] holds pk of the
// four lines in its low 16-bit lanes and qk in its high ones, and b[k], the halves
// swapped, the other side of each lane. Every filter then computes p and q at once,
// and each line's class is decided per lane by masks from the flatness tests.
#include <smmintrin.h>

#include "simd/deblock_simd.h"
#include "simd/simd_util.h"

namespace {

inline __m128i other_side(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)); }
inline __m128i mul(__m128i v, i16 c) { return _mm_mullo_epi16(v, _mm_set1_epi16(c)); }
inline __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m128i absdiff(__m128i a, __m128i b) { return _mm_abs_epi16(_mm_sub_epi16(a, b)); }
inline i32 clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// New p0..p2 and q0..q2 in n[0..2]; false when no line changes.
bool filter(const __m128i *a, i32 beta, i32 alpha, __m128i *n)
{
    // Differences lie in 0..255, so thresholds cut to -1..256 compare alike in 16 bits.
    const __m128i vbeta = _mm_set1_epi16((i16)clamp(beta, 0, 256));
    const __m128i vbeta4 = _mm_set1_epi16((i16)clamp(beta >> 2, -1, 256));
    const __m128i valpha = _mm_set1_epi16((i16)clamp(alpha, 0, 256));
    const __m128i f2 = _mm_cmpgt_epi16(vbeta, absdiff(a[1], a[0]));  // weight 2 of FL / FR
    const __m128i f1 = _mm_cmpgt_epi16(vbeta, absdiff(a[2], a[0]));  // weight 1
    if (_mm_testz_si128(_mm_or_si128(f1, f2), _mm_or_si128(f1, f2))) return false;

    const __m128i b0 = other_side(a[0]), b1 = other_side(a[1]);
    const __m128i f2o = other_side(f2), f1o = other_side(f1);
    // FS cases as disjoint masks, the same in both halves of a line.
    const __m128i both2 = _mm_and_si128(f2, f2o), both1 = _mm_and_si128(f1, f1o);
    const __m128i one2 = _mm_xor_si128(f2, f2o), one1 = _mm_xor_si128(f1, f1o);
    const __m128i fs6 = _mm_and_si128(both2, both1);
    const __m128i fs5 = _mm_and_si128(both2, one1);
    const __m128i fs4_even = _mm_andnot_si128(_mm_or_si128(f1, f1o), both2);  // FL = FR = 2
    const __m128i fs4_odd = _mm_and_si128(both1, one2);                       // FL 1 or 3
    const __m128i fs3 = _mm_and_si128(one2, one1);

    const __m128i near = _mm_cmpgt_epi16(absdiff(a[1], a[0]), vbeta4);  // |p0 - p1| > beta >> 2
    const __m128i strong_test =
        _mm_andnot_si128(_mm_or_si128(near, other_side(near)), _mm_cmpgt_epi16(valpha, absdiff(a[0], b0)));
    const __m128i eq = _mm_cmpeq_epi16(a[1], a[0]);
    const __m128i both_eq = _mm_and_si128(eq, other_side(eq));
    const __m128i strong = _mm_and_si128(fs6, strong_test);
    const __m128i smooth = _mm_or_si128(_mm_andnot_si128(strong_test, fs6), _mm_and_si128(fs5, both_eq));
    const __m128i medium = _mm_or_si128(_mm_andnot_si128(both_eq, fs5), fs4_even);
    const __m128i weak = _mm_or_si128(fs4_odd, _mm_and_si128(fs3, _mm_cmpgt_epi16(vbeta, absdiff(a[1], b1))));
    const __m128i any = _mm_or_si128(_mm_or_si128(strong, smooth), _mm_or_si128(medium, weak));
    if (_mm_testz_si128(any, any)) return false;

    const __m128i r8 = _mm_set1_epi16(8);
    // Strong (p2..q2).
    const __m128i s0 = _mm_srli_epi16(add(add(add(mul(a[2], 3), _mm_slli_epi16(a[1], 3)), add(mul(a[0], 10),
                                                                                              _mm_slli_epi16(b0, 3))),
                                          add(mul(b1, 3), _mm_set1_epi16(16))),
                                      5);
    const __m128i s1 = _mm_srli_epi16(
        add(add(_mm_slli_epi16(a[2], 2), mul(a[1], 5)), add(add(_mm_slli_epi16(a[0], 2), mul(b0, 3)), r8)), 4);
    const __m128i s2 = _mm_srli_epi16(
        add(_mm_slli_epi16(add(add(a[3], a[2]), a[1]), 1), add(add(a[0], b0), _mm_set1_epi16(4))), 3);
    if (_mm_movemask_epi8(strong) == 0xFFFF) {
        n[0] = s0, n[1] = s1, n[2] = s2;
        return true;
    }
    // Smooth (p1..q1), medium and weak (p0, q0).
    const __m128i m0 = _mm_srli_epi16(
        add(add(a[2], _mm_slli_epi16(a[1], 2)), add(add(mul(a[0], 6), _mm_slli_epi16(b0, 2)), add(b1, r8))), 4);
    const __m128i m1 = _mm_srli_epi16(
        add(add(mul(a[2], 3), _mm_slli_epi16(a[1], 3)), add(add(_mm_slli_epi16(a[0], 2), b0), r8)), 4);
    const __m128i d0 = _mm_srli_epi16(add(add(mul(a[1], 3), mul(a[0], 10)), add(mul(b0, 3), r8)), 4);
    const __m128i w0 = _mm_srli_epi16(add(add(mul(a[0], 3), b0), _mm_set1_epi16(2)), 2);
    __m128i v0 = _mm_blendv_epi8(a[0], w0, weak);
    v0 = _mm_blendv_epi8(v0, d0, medium);
    v0 = _mm_blendv_epi8(v0, m0, smooth);
    n[0] = _mm_blendv_epi8(v0, s0, strong);
    n[1] = _mm_blendv_epi8(_mm_blendv_epi8(a[1], m1, smooth), s1, strong);
    n[2] = _mm_blendv_epi8(a[2], s2, strong);
    return true;
}

} // namespace

void svac3_db_hor_luma_sse4(u8 *q0, i32 stride, i32 beta, i32 alpha)
{
    // Lines are columns: row k above the edge holds pk of all four, row k below qk.
    const ptrdiff_t s = stride;
    __m128i a[4];
    for (int k = 0; k < 4; k++)
        a[k] = _mm_cvtepu8_epi16(_mm_unpacklo_epi32(load4(q0 - (k + 1) * s), load4(q0 + k * s)));
    __m128i n[3];
    if (!filter(a, beta, alpha, n)) return;
    for (int k = 0; k < 3; k++) {
        const __m128i v = _mm_packus_epi16(n[k], n[k]);
        store4(q0 - (k + 1) * s, v);
        store4(q0 + k * s, _mm_srli_si128(v, 4));
    }
}

void svac3_db_ver_luma_sse4(u8 *q0, i32 stride, i32 beta, i32 alpha)
{
    // Lines are rows of p3 p2 p1 p0 q0 q1 q2 q3: transpose them to one column of
    // four bytes per sample position.
    const ptrdiff_t s = stride;
    u8 *p3 = q0 - 4;
    const __m128i r01 = _mm_unpacklo_epi8(load8(p3), load8(p3 + s));
    const __m128i r23 = _mm_unpacklo_epi8(load8(p3 + 2 * s), load8(p3 + 3 * s));
    const __m128i pside = _mm_shuffle_epi32(_mm_unpacklo_epi16(r01, r23), _MM_SHUFFLE(0, 1, 2, 3));  // p0 p1 p2 p3
    const __m128i qside = _mm_unpackhi_epi16(r01, r23);                                              // q0 q1 q2 q3
    const __m128i x01 = _mm_unpacklo_epi32(pside, qside), x23 = _mm_unpackhi_epi32(pside, qside);
    const __m128i a[4] = {_mm_cvtepu8_epi16(x01), _mm_cvtepu8_epi16(_mm_srli_si128(x01, 8)), _mm_cvtepu8_epi16(x23),
                          _mm_cvtepu8_epi16(_mm_srli_si128(x23, 8))};
    __m128i n[3];
    if (!filter(a, beta, alpha, n)) return;
    // Bytes of n: [p0 | q0 | p1 | q1] and [p2 | q2 | p3 | q3], four lines each.
    const __m128i c01 = _mm_packus_epi16(n[0], n[1]), c23 = _mm_packus_epi16(n[2], a[3]);
    // Row r is c23[8 + r], c23[r], c01[8 + r], c01[r], c01[4 + r], c01[12 + r], c23[4 + r], c23[12 + r].
    const __m128i rows01 =
        _mm_or_si128(_mm_shuffle_epi8(c01, _mm_setr_epi8(-1, -1, 8, 0, 4, 12, -1, -1, -1, -1, 9, 1, 5, 13, -1, -1)),
                     _mm_shuffle_epi8(c23, _mm_setr_epi8(8, 0, -1, -1, -1, -1, 4, 12, 9, 1, -1, -1, -1, -1, 5, 13)));
    const __m128i rows23 =
        _mm_or_si128(_mm_shuffle_epi8(c01, _mm_setr_epi8(-1, -1, 10, 2, 6, 14, -1, -1, -1, -1, 11, 3, 7, 15, -1, -1)),
                     _mm_shuffle_epi8(c23, _mm_setr_epi8(10, 2, -1, -1, -1, -1, 6, 14, 11, 3, -1, -1, -1, -1, 7, 15)));
    store8(p3, rows01);
    store8_high(p3 + s, rows01);
    store8(p3 + 2 * s, rows23);
    store8_high(p3 + 3 * s, rows23);
}

// Building blocks of the SSE4.1 motion-compensation kernels, for the inter_*_sse4.cpp
// files alone. Everything here has internal linkage: no copy built with SSE4.1 can
// stand in for a function of a baseline file. For the same reason the filter sums of
// mc_filter.h are not called here; only its tap tables are read, at compile time.
//
// Every kernel forms groups of eight 16-bit values. Sixteen-byte loads serve pairs of
// groups; a last group goes through two 8-byte loads, so that no read passes the window
// of the block's width rounded up to 8. Sample outputs store exactly the block's width:
// the bytes right of a block belong to blocks reconstructed later, and leaving them
// alone keeps reconstruction order free. First-list outputs store whole groups.
#pragma once
#include <immintrin.h>

#include <cstring>

#include "common/types.h"
#include "inter/mc_filter.h"

namespace {
namespace mc {

struct alignas(16) Bytes {
    i8 v[16];
};
struct alignas(16) Words {
    i16 v[8];
};

constexpr Bytes byte_pairs(i32 a, i32 b)
{
    Bytes r{};
    for (int i = 0; i < 8; i++) r.v[2 * i] = (i8)a, r.v[2 * i + 1] = (i8)b;
    return r;
}
constexpr Words word_pairs(i32 a, i32 b)
{
    Words r{};
    for (int i = 0; i < 4; i++) r.v[2 * i] = (i16)a, r.v[2 * i + 1] = (i16)b;
    return r;
}
constexpr Words words(i32 a)
{
    Words r{};
    for (i16 &x : r.v) x = (i16)a;
    return r;
}

// Pairs of neighbouring taps: bytes for sample pairs, words for pairs of first-pass sums.
struct LumaTaps {
    Bytes p[4];
    Words q[4];
};
struct ChromaTaps {
    Bytes p[2];
    Words q[2];
};
constexpr LumaTaps luma_taps(int f)
{
    LumaTaps t{};
    for (int k = 0; k < 4; k++) {
        t.p[k] = byte_pairs(I_QPEL_COEFF[f - 1][2 * k], I_QPEL_COEFF[f - 1][2 * k + 1]);
        t.q[k] = word_pairs(I_QPEL_COEFF[f - 1][2 * k], I_QPEL_COEFF[f - 1][2 * k + 1]);
    }
    return t;
}
constexpr ChromaTaps chroma_taps(int f)
{
    ChromaTaps t{};
    for (int k = 0; k < 2; k++) {
        t.p[k] = byte_pairs(I_EPEL_COEFF[f - 1][2 * k], I_EPEL_COEFF[f - 1][2 * k + 1]);
        t.q[k] = word_pairs(I_EPEL_COEFF[f - 1][2 * k], I_EPEL_COEFF[f - 1][2 * k + 1]);
    }
    return t;
}
// By quarter fraction (entry 0 unused).
constexpr LumaTaps LUMA_TAPS[4] = {{}, luma_taps(1), luma_taps(2), luma_taps(3)};
// By eighth fraction - 1; the fraction is the caller's to keep in 1..7.
constexpr ChromaTaps CHROMA_TAPS[7] = {chroma_taps(1), chroma_taps(2), chroma_taps(3), chroma_taps(4),
                                       chroma_taps(5), chroma_taps(6), chroma_taps(7)};

constexpr Words BIAS = words(-8192);     // keeps two-dimensional first-pass luma sums in 16 bits

// Shuffle that lays out pair k of the eight outputs as bytes (t, t + 1) with
// t = first + i for output i; byte t of the data sits at t, or at t + skip from
// byte `split` on (data put together from two loads).
constexpr Bytes pair_shuffle(int first, int split = 16, int skip = 0)
{
    Bytes r{};
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 2; j++) {
            const int t = first + i + j;
            r.v[2 * i + j] = (i8)(t < split ? t : t + skip);
        }
    return r;
}
struct Shuffles {
    Bytes k[4];
};
// Luma, eight outputs at column x, pair k on columns x + i + 2k - 3 and the next:
// from sixteen bytes loaded at x - 3; from sixteen loaded at x + 4 for outputs
// x + 8 ...; from eight at x - 3 and eight at x + 4 (the last group, which may read
// no further than x + 11).
constexpr Shuffles LUMA_AT = {{pair_shuffle(0), pair_shuffle(2), pair_shuffle(4), pair_shuffle(6)}};
constexpr Shuffles LUMA_HI = {{pair_shuffle(1), pair_shuffle(3), pair_shuffle(5), pair_shuffle(7)}};
constexpr Shuffles LUMA_SPLIT = {{pair_shuffle(0, 8, 1), pair_shuffle(2, 8, 1), pair_shuffle(4, 8, 1),
                                  pair_shuffle(6, 8, 1)}};
// Chroma likewise, pairs on columns x + i - 1 and x + i + 1: sixteen bytes at x - 1;
// sixteen at x + 2 for outputs x + 8 ...; eight at x - 1 and eight at x + 2.
constexpr Shuffles CHROMA_AT = {{pair_shuffle(0), pair_shuffle(2)}};
constexpr Shuffles CHROMA_HI = {{pair_shuffle(5), pair_shuffle(7)}};
constexpr Shuffles CHROMA_SPLIT = {{pair_shuffle(0, 8, 5), pair_shuffle(2, 8, 5)}};

// The engines below hand their results to the kernel's sink, which keeps them at their
// place; they take no decision the sink should take and are forced inline, so that each
// kernel compiles to one loop nest with its sink's stores in it.
#if defined(__GNUC__)
#define MC_INLINE inline __attribute__((always_inline))
#else
#define MC_INLINE inline
#endif

MC_INLINE __m128i cv(const Bytes &b) { return _mm_load_si128(reinterpret_cast<const __m128i *>(b.v)); }
MC_INLINE __m128i cv(const Words &w) { return _mm_load_si128(reinterpret_cast<const __m128i *>(w.v)); }
MC_INLINE __m128i load8(const u8 *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
MC_INLINE __m128i load16(const void *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
MC_INLINE void store16(void *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// Columns of a group inside the block: Full, or the count of a last, partial group.
struct Full {
    constexpr operator int() const { return 8; }
};
template <typename N>
constexpr bool IS_FULL = false;
template <>
constexpr bool IS_FULL<Full> = true;

// The first n bytes of v (n >= 1): eight, or the columns of a last, partial group.
template <typename N>
MC_INLINE void store_bytes(u8 *d, __m128i v, N n)
{
    if (n >= 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d), v);
        return;
    }
    if (n & 4) {
        const u32 x = (u32)_mm_cvtsi128_si32(v);
        std::memcpy(d, &x, 4);
        d += 4;
        v = _mm_srli_si128(v, 4);
    }
    if (n & 2) {
        const u16 x = (u16)_mm_cvtsi128_si32(v);
        std::memcpy(d, &x, 2);
        d += 2;
        v = _mm_srli_si128(v, 2);
    }
    if (n & 1) *d = (u8)_mm_cvtsi128_si32(v);
}
// The first n bytes of the high half of v.
template <typename N>
MC_INLINE void store_high_bytes(u8 *d, __m128i v, N n)
{
    if (n >= 8) _mm_storeh_pi(reinterpret_cast<__m64 *>(d), _mm_castsi128_ps(v));
    else store_bytes(d, _mm_srli_si128(v, 8), n);
}

// A width the compiler knows: the loops over a row's groups resolve at compile time.
template <int N>
struct Width {
    constexpr operator int() const { return N; }
};
// f(w) with w a Width for the block widths of the decoder, else the plain width.
template <typename F>
MC_INLINE void with_width(int w, F f)
{
    switch (w) {
    case 4: return f(Width<4>{});
    case 8: return f(Width<8>{});
    case 16: return f(Width<16>{});
    case 32: return f(Width<32>{});
    default: return f(w);
    }
}
// f(x, n) for every group of eight columns of a block w wide.
template <typename W, typename F>
MC_INLINE void for_groups(W w, F f)
{
    int x = 0;
    for (; x + 8 <= w; x += 8) f(x, Full{});
    if (x < w) f(x, w - x);
}

template <typename W>
MC_INLINE void copy_rows(u8 *d, ptrdiff_t ds, const u8 *s, ptrdiff_t ss, W w, int h)
{
    for (int y = 0; y < h; y++, d += ds, s += ss) {
        int x = 0;
        for (; x + 16 <= w; x += 16) store16(d + x, load16(s + x));
        if (x + 8 <= w) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d + x), load8(s + x));
            x += 8;
        }
        if (x + 4 <= w) {
            std::memcpy(d + x, s + x, 4);
            x += 4;
        }
        for (; x < w; x++) d[x] = s[x];
    }
}

// Eight samples at 64 times their value.
MC_INLINE __m128i scaled(const u8 *s) { return _mm_slli_epi16(_mm_cvtepu8_epi16(load8(s)), 6); }

// Sinks: where a kernel's groups of eight 16-bit values go. one(x, y, v, n): the group
// at column x of row y, n of its columns inside the block; two_across(x, y, a, b):
// two whole groups side by side; two_down(x, y, a, b, n): the groups of rows y, y + 1.
//
// Samples: v at 64 times the sample scale, rounded here when ROUND ((v + 32) >> 6; no
// sum of one filter pass comes near the 16-bit limit, so the add cannot wrap), then
// clipped; only the block's columns are stored.
template <bool ROUND>
struct SampleSink {
    u8 *d;
    ptrdiff_t ds;
    MC_INLINE __m128i r(__m128i v) const
    {
        if constexpr (ROUND) return _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(32)), 6);
        return v;
    }
    template <typename N>
    MC_INLINE void one(int x, int y, __m128i v, N n) const
    {
        store_bytes(d + y * ds + x, _mm_packus_epi16(r(v), r(v)), n);
    }
    MC_INLINE void two_across(int x, int y, __m128i a, __m128i b) const
    {
        store16(d + y * ds + x, _mm_packus_epi16(r(a), r(b)));
    }
    template <typename N>
    MC_INLINE void two_down(int x, int y, __m128i a, __m128i b, N n) const
    {
        const __m128i o = _mm_packus_epi16(r(a), r(b));
        store_bytes(d + y * ds + x, o, n);
        store_high_bytes(d + (y + 1) * ds + x, o, n);
    }
};
// First-list values: whole groups, as they are.
struct TmpSink {
    i16 *t;
    ptrdiff_t ts;
    template <typename N>
    MC_INLINE void one(int x, int y, __m128i v, N) const
    {
        store16(t + y * ts + x, v);
    }
    MC_INLINE void two_across(int x, int y, __m128i a, __m128i b) const
    {
        store16(t + y * ts + x, a);
        store16(t + y * ts + x + 8, b);
    }
    template <typename N>
    MC_INLINE void two_down(int x, int y, __m128i a, __m128i b, N) const
    {
        store16(t + y * ts + x, a);
        store16(t + (y + 1) * ts + x, b);
    }
};
// The rounded mean of the own values and the first-list values of tmp (rows of 64),
// (own + tmp + off) >> 7, clipped; in 32 bits, where the sum of the two fits.
struct AvgSink {
    u8 *d;
    ptrdiff_t ds;
    const i16 *t;
    __m128i off;
    MC_INLINE __m128i words(__m128i v, int x, int y) const
    {
        const __m128i o = load16(t + 64 * y + x);
        __m128i lo = _mm_add_epi32(_mm_cvtepi16_epi32(v), _mm_cvtepi16_epi32(o));
        __m128i hi = _mm_add_epi32(_mm_cvtepi16_epi32(_mm_srli_si128(v, 8)), _mm_cvtepi16_epi32(_mm_srli_si128(o, 8)));
        lo = _mm_srai_epi32(_mm_add_epi32(lo, off), 7);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, off), 7);
        return _mm_packus_epi32(lo, hi);
    }
    template <typename N>
    MC_INLINE void one(int x, int y, __m128i v, N n) const
    {
        const __m128i w = words(v, x, y);
        store_bytes(d + y * ds + x, _mm_packus_epi16(w, w), n);
    }
    MC_INLINE void two_across(int x, int y, __m128i a, __m128i b) const
    {
        store16(d + y * ds + x, _mm_packus_epi16(words(a, x, y), words(b, x + 8, y)));
    }
    template <typename N>
    MC_INLINE void two_down(int x, int y, __m128i a, __m128i b, N n) const
    {
        const __m128i o = _mm_packus_epi16(words(a, x, y), words(b, x, y + 1));
        store_bytes(d + y * ds + x, o, n);
        store_high_bytes(d + (y + 1) * ds + x, o, n);
    }
};

// Luma 8-tap sums. The sums of pairs never saturate and their total never wraps for
// 8-bit samples, so the order of the additions is free; the bias goes in before the
// last two pairs, where no partial sum leaves 16 bits either.
template <bool BIASED>
MC_INLINE __m128i luma_sum(__m128i d, const Shuffles &m, const LumaTaps &t)
{
    const __m128i q0 = _mm_maddubs_epi16(_mm_shuffle_epi8(d, cv(m.k[0])), cv(t.p[0]));
    const __m128i q1 = _mm_maddubs_epi16(_mm_shuffle_epi8(d, cv(m.k[1])), cv(t.p[1]));
    const __m128i q2 = _mm_maddubs_epi16(_mm_shuffle_epi8(d, cv(m.k[2])), cv(t.p[2]));
    const __m128i q3 = _mm_maddubs_epi16(_mm_shuffle_epi8(d, cv(m.k[3])), cv(t.p[3]));
    __m128i s = _mm_add_epi16(q0, q1);
    if constexpr (BIASED) s = _mm_add_epi16(s, cv(BIAS));
    return _mm_add_epi16(s, _mm_add_epi16(q2, q3));
}
template <bool BIASED>
MC_INLINE __m128i luma_h16_lo(const u8 *s, const LumaTaps &t)
{
    return luma_sum<BIASED>(load16(s - 3), LUMA_AT, t);
}
template <bool BIASED>
MC_INLINE __m128i luma_h16_hi(const u8 *s, const LumaTaps &t)
{
    return luma_sum<BIASED>(load16(s + 4), LUMA_HI, t);
}
// A last group: sixteen bytes at x - 3 would read past x + 11.
template <bool BIASED>
MC_INLINE __m128i luma_h8(const u8 *s, const LumaTaps &t)
{
    return luma_sum<BIASED>(_mm_unpacklo_epi64(load8(s - 3), load8(s + 4)), LUMA_SPLIT, t);
}
// The horizontal sums of row y of a block w wide, at s, into the sink.
template <bool BIASED, typename W, typename Sink>
MC_INLINE void luma_h_row(const u8 *s, W w, const LumaTaps &t, Sink out, int y)
{
    int x = 0;
    for (; x + 16 <= w; x += 16)
        out.two_across(x, y, luma_h16_lo<BIASED>(s + x, t), luma_h16_hi<BIASED>(s + x, t));
    if (x + 8 < w) {
        out.one(x, y, luma_h16_lo<BIASED>(s + x, t), Full{});
        out.one(x + 8, y, luma_h16_hi<BIASED>(s + x, t), w - x - 8);
    } else if (x + 8 == w) {
        out.one(x, y, luma_h8<BIASED>(s + x, t), Full{});
    } else if (x < w) {
        out.one(x, y, luma_h8<BIASED>(s + x, t), w - x);
    }
}

// Four pairs of samples times four pairs of taps.
MC_INLINE __m128i taps4(__m128i a, __m128i b, __m128i c, __m128i d, __m128i t0, __m128i t1, __m128i t2, __m128i t3)
{
    return _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(a, t0), _mm_maddubs_epi16(b, t1)),
                         _mm_add_epi16(_mm_maddubs_epi16(c, t2), _mm_maddubs_epi16(d, t3)));
}

// The vertical sums of a strip of eight columns at column x of the block, n of them
// inside it, into the sink. Two rows per step share three of their four row pairs. An
// odd last row is made alone, from its own rows: no row past h + 3 is read, and the
// loop keeps nothing live for it.
template <typename N, typename Sink>
MC_INLINE void luma_v_strip(const u8 *s, ptrdiff_t ss, int x, N n, int h, const LumaTaps &t, Sink out)
{
    const __m128i t0 = cv(t.p[0]), t1 = cv(t.p[1]), t2 = cv(t.p[2]), t3 = cv(t.p[3]);
    const u8 *r = s + x - 3 * ss;
    const int even = h & ~1;
    if (even) {
        const __m128i r0 = load8(r), r1 = load8(r + ss), r2 = load8(r + 2 * ss), r3 = load8(r + 3 * ss);
        const __m128i r4 = load8(r + 4 * ss), r5 = load8(r + 5 * ss);
        __m128i last = load8(r + 6 * ss);
        // p_i: rows y - 3 + i and y - 2 + i interleaved.
        __m128i p0 = _mm_unpacklo_epi8(r0, r1), p1 = _mm_unpacklo_epi8(r1, r2), p2 = _mm_unpacklo_epi8(r2, r3);
        __m128i p3 = _mm_unpacklo_epi8(r3, r4), p4 = _mm_unpacklo_epi8(r4, r5), p5 = _mm_unpacklo_epi8(r5, last);
        const u8 *next = r + 7 * ss;
        for (int y = 0; y < even; y += 2, next += 2 * ss) {
            const __m128i a = load8(next), b = load8(next + ss);
            const __m128i p6 = _mm_unpacklo_epi8(last, a), p7 = _mm_unpacklo_epi8(a, b);
            out.two_down(x, y, taps4(p0, p2, p4, p6, t0, t1, t2, t3), taps4(p1, p3, p5, p7, t0, t1, t2, t3), n);
            p0 = p2, p1 = p3, p2 = p4, p3 = p5, p4 = p6, p5 = p7, last = b;
        }
    }
    if (h & 1) {
        const u8 *q = r + (ptrdiff_t)even * ss;
        out.one(x, even,
                taps4(_mm_unpacklo_epi8(load8(q), load8(q + ss)), _mm_unpacklo_epi8(load8(q + 2 * ss), load8(q + 3 * ss)),
                      _mm_unpacklo_epi8(load8(q + 4 * ss), load8(q + 5 * ss)),
                      _mm_unpacklo_epi8(load8(q + 6 * ss), load8(q + 7 * ss)), t0, t1, t2, t3),
                n);
    }
}
template <typename W, typename Sink>
MC_INLINE void luma_v_block(const u8 *s, ptrdiff_t ss, W w, int h, const LumaTaps &t, Sink out)
{
    int x = 0;
    for (; x + 8 <= w; x += 8) luma_v_strip(s, ss, x, Full{}, h, t, out);
    if (x < w) luma_v_strip(s, ss, x, w - x, h, t, out);
}

// The same pointer, which the compiler may no longer follow: it would otherwise keep
// the buffer rows shared by neighbouring output rows in registers, and spill them.
template <typename T>
MC_INLINE T *opaque(T *p)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(p));
#endif
    return p;
}

// Vertical 8-tap sums of the 16-bit pairs of rows at p[0], p[2], p[4], p[6] (group k,
// halves k and k + 1), as (S + rounding) >> SHIFT packed to 16 bits with signed
// saturation.
template <int SHIFT>
MC_INLINE __m128i luma_v_pairs(const __m128i (*p)[4], int k, const __m128i *q, __m128i rounding)
{
    const __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p[0][k], q[0]), _mm_madd_epi16(p[2][k], q[1])),
                                     _mm_add_epi32(_mm_madd_epi16(p[4][k], q[2]), _mm_madd_epi16(p[6][k], q[3])));
    const __m128i hi =
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p[0][k + 1], q[0]), _mm_madd_epi16(p[2][k + 1], q[1])),
                      _mm_add_epi32(_mm_madd_epi16(p[4][k + 1], q[2]), _mm_madd_epi16(p[6][k + 1], q[3])));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, rounding), SHIFT),
                           _mm_srai_epi32(_mm_add_epi32(hi, rounding), SHIFT));
}

// Both passes over a strip of COLS (16 or 8) columns at column x, into the sink: the
// vertical 8-tap sums S of the horizontal sums, as (S + ROUNDING) >> SHIFT. The last
// group has n columns inside the block. Rows go in chunks; the horizontal sums of a
// chunk's rows are kept as interleaved pairs of neighbouring rows, so that the
// vertical pass spends no shuffle.
template <bool BIASED, int SHIFT, int ROUNDING, int COLS, typename N, typename Sink>
MC_INLINE void luma_hv_strip(const u8 *s, ptrdiff_t ss, int x, N n, int h, const LumaTaps &th, const LumaTaps &tv,
                             Sink out)
{
    constexpr int CHUNK = 32;
    __m128i pairs[CHUNK + 6][4];
    const __m128i q[4] = {cv(tv.q[0]), cv(tv.q[1]), cv(tv.q[2]), cv(tv.q[3])};
    const __m128i rounding = _mm_set1_epi32(ROUNDING);
    for (int y0 = 0; y0 < h; y0 += CHUNK) {
        const int rows = h - y0 < CHUNK ? h - y0 : CHUNK;
        const u8 *r = s + (ptrdiff_t)(y0 - 3) * ss + x;
        if constexpr (COLS == 16) {
            __m128i a0 = luma_h16_lo<BIASED>(r, th), a1 = luma_h16_hi<BIASED>(r, th);
            for (int i = 0; i < rows + 6; i++) {
                r += ss;
                const __m128i b0 = luma_h16_lo<BIASED>(r, th), b1 = luma_h16_hi<BIASED>(r, th);
                pairs[i][0] = _mm_unpacklo_epi16(a0, b0);
                pairs[i][1] = _mm_unpackhi_epi16(a0, b0);
                pairs[i][2] = _mm_unpacklo_epi16(a1, b1);
                pairs[i][3] = _mm_unpackhi_epi16(a1, b1);
                a0 = b0, a1 = b1;
            }
        } else {
            __m128i a = luma_h8<BIASED>(r, th);
            for (int i = 0; i < rows + 6; i++) {
                r += ss;
                const __m128i b = luma_h8<BIASED>(r, th);
                pairs[i][0] = _mm_unpacklo_epi16(a, b);
                pairs[i][1] = _mm_unpackhi_epi16(a, b);
                a = b;
            }
        }
        for (int y = 0; y < rows; y++) {
            const __m128i(*p)[4] = opaque(pairs + y);
            if constexpr (COLS == 8) {
                out.one(x, y0 + y, luma_v_pairs<SHIFT>(p, 0, q, rounding), n);
            } else if constexpr (IS_FULL<N>) {
                out.two_across(x, y0 + y, luma_v_pairs<SHIFT>(p, 0, q, rounding), luma_v_pairs<SHIFT>(p, 2, q, rounding));
            } else {
                out.one(x, y0 + y, luma_v_pairs<SHIFT>(p, 0, q, rounding), Full{});
                out.one(x + 8, y0 + y, luma_v_pairs<SHIFT>(p, 2, q, rounding), n);
            }
        }
    }
}
template <bool BIASED, int SHIFT, int ROUNDING, typename W, typename Sink>
MC_INLINE void luma_hv_block(const u8 *s, ptrdiff_t ss, W w, int h, const LumaTaps &th, const LumaTaps &tv, Sink out)
{
    int x = 0;
    for (; x + 16 <= w; x += 16) luma_hv_strip<BIASED, SHIFT, ROUNDING, 16>(s, ss, x, Full{}, h, th, tv, out);
    if (x + 8 < w) luma_hv_strip<BIASED, SHIFT, ROUNDING, 16>(s, ss, x, w - x - 8, h, th, tv, out);
    else if (x + 8 == w) luma_hv_strip<BIASED, SHIFT, ROUNDING, 8>(s, ss, x, Full{}, h, th, tv, out);
    else if (x < w) luma_hv_strip<BIASED, SHIFT, ROUNDING, 8>(s, ss, x, w - x, h, th, tv, out);
}

// Chroma 4-tap sums.
MC_INLINE __m128i chroma_sum(__m128i d, const Shuffles &m, __m128i c01, __m128i c23)
{
    return _mm_add_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(d, cv(m.k[0])), c01),
                         _mm_maddubs_epi16(_mm_shuffle_epi8(d, cv(m.k[1])), c23));
}
// A last group: sixteen bytes at x - 1 would read past x + 9.
MC_INLINE __m128i chroma_h8(const u8 *s, __m128i c01, __m128i c23)
{
    return chroma_sum(_mm_unpacklo_epi64(load8(s - 1), load8(s + 2)), CHROMA_SPLIT, c01, c23);
}
template <typename W, typename Sink>
MC_INLINE void chroma_h_row(const u8 *s, W w, const ChromaTaps &t, Sink out, int y)
{
    const __m128i c01 = cv(t.p[0]), c23 = cv(t.p[1]);
    int x = 0;
    for (; x + 16 <= w; x += 16)
        out.two_across(x, y, chroma_sum(load16(s + x - 1), CHROMA_AT, c01, c23),
                       chroma_sum(load16(s + x + 2), CHROMA_HI, c01, c23));
    if (x + 8 < w) {
        out.one(x, y, chroma_sum(load16(s + x - 1), CHROMA_AT, c01, c23), Full{});
        out.one(x + 8, y, chroma_sum(load16(s + x + 2), CHROMA_HI, c01, c23), w - x - 8);
    } else if (x + 8 == w) {
        out.one(x, y, chroma_h8(s + x, c01, c23), Full{});
    } else if (x < w) {
        out.one(x, y, chroma_h8(s + x, c01, c23), w - x);
    }
}

// As luma_v_strip, with row pairs (y - 1, y) and (y + 1, y + 2).
template <typename N, typename Sink>
MC_INLINE void chroma_v_strip(const u8 *s, ptrdiff_t ss, int x, N n, int h, const ChromaTaps &t, Sink out)
{
    const __m128i c01 = cv(t.p[0]), c23 = cv(t.p[1]);
    const u8 *r = s + x - ss;
    const int even = h & ~1;
    if (even) {
        const __m128i r0 = load8(r), r1 = load8(r + ss);
        __m128i last = load8(r + 2 * ss);
        __m128i p0 = _mm_unpacklo_epi8(r0, r1), p1 = _mm_unpacklo_epi8(r1, last);
        const u8 *next = r + 3 * ss;
        for (int y = 0; y < even; y += 2, next += 2 * ss) {
            const __m128i a = load8(next), b = load8(next + ss);
            const __m128i p2 = _mm_unpacklo_epi8(last, a), p3 = _mm_unpacklo_epi8(a, b);
            out.two_down(x, y, _mm_add_epi16(_mm_maddubs_epi16(p0, c01), _mm_maddubs_epi16(p2, c23)),
                         _mm_add_epi16(_mm_maddubs_epi16(p1, c01), _mm_maddubs_epi16(p3, c23)), n);
            p0 = p2, p1 = p3, last = b;
        }
    }
    if (h & 1) {
        const u8 *q = r + (ptrdiff_t)even * ss;
        out.one(x, even,
                _mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(load8(q), load8(q + ss)), c01),
                              _mm_maddubs_epi16(_mm_unpacklo_epi8(load8(q + 2 * ss), load8(q + 3 * ss)), c23)),
                n);
    }
}
template <typename W, typename Sink>
MC_INLINE void chroma_v_block(const u8 *s, ptrdiff_t ss, W w, int h, const ChromaTaps &t, Sink out)
{
    int x = 0;
    for (; x + 8 <= w; x += 8) chroma_v_strip(s, ss, x, Full{}, h, t, out);
    if (x < w) chroma_v_strip(s, ss, x, w - x, h, t, out);
}

// Both passes over a strip of eight columns, three rows of horizontal sums held in
// registers: (S + ROUNDING) >> SHIFT of the vertical sums S, packed to 16 bits.
template <int SHIFT, int ROUNDING, typename N, typename Sink>
MC_INLINE void chroma_hv_strip(const u8 *s, ptrdiff_t ss, int x, N n, int h, const ChromaTaps &th,
                               const ChromaTaps &tv, Sink out)
{
    const __m128i c01 = cv(th.p[0]), c23 = cv(th.p[1]), d01 = cv(tv.q[0]), d23 = cv(tv.q[1]);
    const __m128i rounding = _mm_set1_epi32(ROUNDING);
    const u8 *r = s + x - ss;
    __m128i h0 = chroma_h8(r, c01, c23), h1 = chroma_h8(r + ss, c01, c23), h2 = chroma_h8(r + 2 * ss, c01, c23);
    r += 3 * ss;
    for (int y = 0; y < h; y++, r += ss) {
        const __m128i h3 = chroma_h8(r, c01, c23);
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(h0, h1), d01),
                                         _mm_madd_epi16(_mm_unpacklo_epi16(h2, h3), d23));
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(h0, h1), d01),
                                         _mm_madd_epi16(_mm_unpackhi_epi16(h2, h3), d23));
        out.one(x, y,
                _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, rounding), SHIFT),
                                _mm_srai_epi32(_mm_add_epi32(hi, rounding), SHIFT)),
                n);
        h0 = h1, h1 = h2, h2 = h3;
    }
}
template <int SHIFT, int ROUNDING, typename W, typename Sink>
MC_INLINE void chroma_hv_block(const u8 *s, ptrdiff_t ss, W w, int h, const ChromaTaps &th, const ChromaTaps &tv,
                               Sink out)
{
    int x = 0;
    for (; x + 8 <= w; x += 8) chroma_hv_strip<SHIFT, ROUNDING>(s, ss, x, Full{}, h, th, tv, out);
    if (x < w) chroma_hv_strip<SHIFT, ROUNDING>(s, ss, x, w - x, h, th, tv, out);
}

} // namespace mc
} // namespace

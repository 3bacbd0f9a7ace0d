// SSE4.1 twins of dequantisation and the inverse transforms.
//
// Both transform passes run the partial butterfly on eight columns at a time:
// each level pairs its odd rows, (1, 3), (5, 7), ..., and one 16-bit multiply-add
// per pair forms T[a][k] x row a + T[b][k] x row b in 32 bits, so the sums are
// exactly those of the portable kernels. As there, each pass leaves its outputs
// transposed, which the second pass undoes.
#include <smmintrin.h>

#include "simd/iqit_simd.h"
#include "simd/simd_util.h"

namespace {

// The 32-point matrix from its 33 distinct magnitudes: entry (k, n) is
// cos((2n + 1) k pi / 64) scaled and rounded, row 0 is 32.
constexpr i16 kCos[33] = {45, 45, 45, 45, 44, 44, 43, 43, 42, 41, 40, 39, 38, 36, 35, 34, 32,
                          30, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9,  7,  4,  2,  0};
constexpr i16 m32(int k, int n)
{
    if (k == 0) return 32;
    int m = (2 * n + 1) * k % 128;
    if (m > 64) m = 128 - m;
    return m > 32 ? (i16)-kCos[64 - m] : kCos[m];
}
static_assert(m32(1, 0) == 45 && m32(3, 5) == -2 && m32(16, 1) == -32 && m32(31, 1) == -7 && m32(8, 0) == 42);

// One multiply-add operand: (T[a][k], T[b][k]) in every 32-bit lane.
struct Pair {
    alignas(16) i16 v[8];
};
constexpr Pair pair_of(i16 lo, i16 hi) { return {{lo, hi, lo, hi, lo, hi, lo, hi}}; }

// Odd part of the L-point level: output k, pair p of odd rows (4p + 1, 4p + 3).
template <int L>
struct OddCoefs {
    Pair c[L / 2][L / 4 ? L / 4 : 1];
};
template <int L>
constexpr OddCoefs<L> make_odd()
{
    OddCoefs<L> t{};
    constexpr int step = 32 / L;
    for (int k = 0; k < L / 2; k++)
        for (int p = 0; p < L / 4; p++) t.c[k][p] = pair_of(m32(step * (4 * p + 1), k), m32(step * (4 * p + 3), k));
    return t;
}
template <int L>
constexpr OddCoefs<L> kOdd = make_odd<L>();
// The two-point base: rows 0 and L/2 of every level reduce to (32, 32), (32, -32).
constexpr Pair kEven0 = pair_of(32, 32), kEven1 = pair_of(32, -32);

inline __m128i ld(const Pair &p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p.v)); }

// Rows of eight int16 columns (four for N = 4) of an N x N block from p; rows
// from ROWS on are zero and not read.
template <int N, int ROWS>
struct Rows {
    const i16 *p;
    __m128i operator()(int r) const
    {
        if (r >= ROWS) return _mm_setzero_si128();
        return N == 4 ? load8(p + r * N) : loadu(p + r * N);
    }
};

// The L-point butterfly of rows in(0), in(STEP), ... on columns 0-3 (HI false)
// or 4-7: out[k] gets output k as 32-bit sums, plus bias, which enters once at
// the base and so reaches every output. Rows from ROWS on (counted in the whole
// block) are zero, and the pairs they would form are left out. One half at a time
// keeps a level's row pairs in registers across its outputs.
template <int L, bool HI, int STEP, int ROWS, typename In>
inline void butterfly(const In &in, __m128i bias, __m128i *out)
{
    auto interleave = [](__m128i a, __m128i b) { return HI ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b); };
    if constexpr (L == 2) {
        const __m128i a = interleave(in(0), in(STEP));
        out[0] = _mm_add_epi32(_mm_madd_epi16(a, ld(kEven0)), bias);
        out[1] = _mm_add_epi32(_mm_madd_epi16(a, ld(kEven1)), bias);
    } else {
        constexpr int H = L / 2;
        constexpr int live = (ROWS + STEP - 1) / STEP;  // rows of this level that may be nonzero
        constexpr int P = (live + 2) / 4 < L / 4 ? (live + 2) / 4 : L / 4;
        __m128i even[H];
        butterfly<H, HI, 2 * STEP, ROWS>(in, bias, even);
        if constexpr (P == 0) {
            for (int k = 0; k < H; k++) out[k] = out[L - 1 - k] = even[k];
        } else {
            __m128i pairs[P];
#pragma GCC unroll 8
            for (int p = 0; p < P; p++) pairs[p] = interleave(in((4 * p + 1) * STEP), in((4 * p + 3) * STEP));
            for (int k = 0; k < H; k++) {
                // Two sums of alternate pairs: shorter chains of additions.
                __m128i odd = _mm_madd_epi16(pairs[0], ld(kOdd<L>.c[k][0]));
                if constexpr (P > 1) {
                    __m128i odd1 = _mm_madd_epi16(pairs[1], ld(kOdd<L>.c[k][1]));
#pragma GCC unroll 8
                    for (int p = 2; p < P; p++) {
                        const __m128i m = _mm_madd_epi16(pairs[p], ld(kOdd<L>.c[k][p]));
                        if (p % 2) odd1 = _mm_add_epi32(odd1, m);
                        else odd = _mm_add_epi32(odd, m);
                    }
                    odd = _mm_add_epi32(odd, odd1);
                }
                out[k] = _mm_add_epi32(even[k], odd);
                out[L - 1 - k] = _mm_sub_epi32(even[k], odd);
            }
        }
    }
}

inline void transpose8x8(__m128i *r)
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4), r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5), r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6), r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7), r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Adds eight residuals (four for N = 4) to the samples at p and clips to 0..255.
// The residual's clip to -256..255 is left out: past it, a sample of 0..255 plus
// the residual (added with 16-bit saturation) is below 0 or above 255 anyway, and
// the unsigned pack gives the same 0 or 255.
template <int W>
inline void add_residual(u8 *p, __m128i r)
{
    const __m128i s = _mm_cvtepu8_epi16(W == 4 ? load4(p) : load8(p));
    const __m128i v = _mm_packus_epi16(_mm_adds_epi16(s, r), r);
    if constexpr (W == 4) store4(p, v);
    else store8(p, v);
}
// The same for sixteen samples, residuals r0 for the first eight.
inline void add_residual16(u8 *p, __m128i r0, __m128i r1)
{
    const __m128i s = loadu(p), zero = _mm_setzero_si128();
    storeu(p, _mm_packus_epi16(_mm_adds_epi16(_mm_unpacklo_epi8(s, zero), r0),
                               _mm_adds_epi16(_mm_unpackhi_epi8(s, zero), r1)));
}

// One pass over an N x N int16 block in rows of N: column j's N outputs, rounded,
// shifted and clipped, become row j of the result. The signed pack is the clip to
// the int16 range. Only rows below ROWS of src may be nonzero, and only the first
// `cols` columns (a multiple of the step) are transformed. The first pass writes
// its result to tmp; the last adds it, row j to row j of the block at dst.
template <int N, int SHIFT, bool LAST, int ROWS>
void pass(const i16 *src, int cols, i16 *tmp, u8 *dst, ptrdiff_t st)
{
    constexpr int W = N < 8 ? N : 8;  // columns per step
    const __m128i rnd = _mm_set1_epi32(1 << (SHIFT - 1));
    for (int c = 0; c < cols; c += W) {
        const Rows<N, ROWS> in{src + c};
        __m128i lo[N], hi[N], out[N < 8 ? 8 : N];
        butterfly<N, false, 1, ROWS>(in, rnd, lo);
        if constexpr (W == 8) butterfly<N, true, 1, ROWS>(in, rnd, hi);
        for (int k = 0; k < N; k++) {
            const __m128i l = _mm_srai_epi32(lo[k], SHIFT);
            const __m128i h = W == 8 ? _mm_srai_epi32(hi[k], SHIFT) : l;
            out[k] = _mm_packs_epi32(l, h);
        }
        for (int k = N; k < 8; k++) out[k] = _mm_setzero_si128();
        for (int kb = 0; kb < N; kb += 8) transpose8x8(out + kb);  // for N = 4, rows 4-7 are unused
        for (int j = 0; j < W; j++) {
            if constexpr (LAST && N >= 16) {
                for (int kb = 0; kb < N; kb += 16) add_residual16(dst + (c + j) * st + kb, out[kb + j], out[kb + 8 + j]);
            } else if constexpr (LAST) {
                add_residual<W>(dst + (c + j) * st, out[j]);
            } else {
                for (int kb = 0; kb < N; kb += 8) {
                    if constexpr (W == 4) store8(tmp + j * N, out[j]);
                    else storeu(tmp + (c + j) * N + kb, out[kb + j]);
                }
            }
        }
    }
}

// Both passes where coefficient rows from R and columns from C on are zero: the
// first pass then needs only the first C columns, and its result has nonzero rows
// only below C, which is all the second pass reads of it.
template <int N, int R, int C>
void passes(const i16 *coef, u8 *dst, ptrdiff_t st)
{
    alignas(16) i16 tmp[N * N];
    pass<N, 5, false, R>(coef, C, tmp, nullptr, 0);
    pass<N, 12, true, C>(tmp, N, nullptr, dst, st);
}

// Smallest of 8, 16, ..., N not below n.
constexpr int bound(int n, int N) { return n <= 8 ? 8 : n <= 16 || N == 16 ? 16 : 32; }

template <int N>
void itrans(u32 stride, const i16 *coef, u8 *dst)
{
    const ptrdiff_t st = stride;
    if constexpr (N <= 8) {
        passes<N, N, N>(coef, dst, st);
    } else {
        // Coded blocks rarely reach their high frequencies: find the rows and
        // columns that hold nonzero values, in steps of eight.
        __m128i cols[N / 8] = {};
        int rows = 0;
        for (int r = 0; r < N; r++) {
            __m128i any = _mm_setzero_si128();
            for (int v = 0; v < N / 8; v++) {
                const __m128i x = loadu(coef + r * N + 8 * v);
                cols[v] = _mm_or_si128(cols[v], x);
                any = _mm_or_si128(any, x);
            }
            if (!_mm_testz_si128(any, any)) rows = r + 1;
        }
        if (!rows) return;  // no residual: the block stays as it is
        int ncols = 0;
        for (int v = 0; v < N / 8; v++)
            if (!_mm_testz_si128(cols[v], cols[v])) ncols = 8 * (v + 1);
        const int r = bound(rows, N), c = bound(ncols, N);
        if constexpr (N == 16) {
            if (r == 8 && c == 8) passes<16, 8, 8>(coef, dst, st);
            else if (r == 8) passes<16, 8, 16>(coef, dst, st);
            else if (c == 8) passes<16, 16, 8>(coef, dst, st);
            else passes<16, 16, 16>(coef, dst, st);
        } else {
            switch (r * 4 + c / 8) {  // one case per (r, c) in {8, 16, 32}^2
            case 33: passes<32, 8, 8>(coef, dst, st); break;
            case 34: passes<32, 8, 16>(coef, dst, st); break;
            case 36: passes<32, 8, 32>(coef, dst, st); break;
            case 65: passes<32, 16, 8>(coef, dst, st); break;
            case 66: passes<32, 16, 16>(coef, dst, st); break;
            case 68: passes<32, 16, 32>(coef, dst, st); break;
            case 129: passes<32, 32, 8>(coef, dst, st); break;
            case 130: passes<32, 32, 16>(coef, dst, st); break;
            default: passes<32, 32, 32>(coef, dst, st); break;
            }
        }
    }
}

} // namespace

void svac3_inv_quant_sse4(i32 count, u32 scale, u32 shift, i16 *coef)
{
    // 32-bit products that wrap as the portable kernel's do; the signed pack is
    // its clip to int16.
    const u32 r = shift ? 1u << (shift - 1) : 0;
    const __m128i vs = _mm_set1_epi32((i32)scale), vr = _mm_set1_epi32((i32)r);
    const __m128i sh = _mm_cvtsi32_si128((i32)shift);
    i32 i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i c = loadu(coef + i);
        __m128i lo = _mm_cvtepi16_epi32(c), hi = _mm_cvtepi16_epi32(_mm_srli_si128(c, 8));
        lo = _mm_sra_epi32(_mm_add_epi32(_mm_mullo_epi32(lo, vs), vr), sh);
        hi = _mm_sra_epi32(_mm_add_epi32(_mm_mullo_epi32(hi, vs), vr), sh);
        storeu(coef + i, _mm_packs_epi32(lo, hi));
    }
    for (; i < count; i++) {
        const i32 v = (i32)((u32)(i32)coef[i] * scale + r) >> shift;
        coef[i] = (i16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    }
}

void svac3_itrans4_sse4(u32 stride, const i16 *coef, u8 *dst) { itrans<4>(stride, coef, dst); }
void svac3_itrans8_sse4(u32 stride, const i16 *coef, u8 *dst) { itrans<8>(stride, coef, dst); }
void svac3_itrans16_sse4(u32 stride, const i16 *coef, u8 *dst) { itrans<16>(stride, coef, dst); }
void svac3_itrans32_sse4(u32 stride, const i16 *coef, u8 *dst) { itrans<32>(stride, coef, dst); }

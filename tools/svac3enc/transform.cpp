#include "transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "svac3w/residual_model.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace svac3enc {

namespace {

struct Matrices {
    int16_t m[6][32][32];  // by log2 size: row k, column n of the N-point matrix
    Matrices()
    {
        for (uint32_t l = 2; l <= 5; l++) {
            const uint32_t n = 1u << l, step = 32 / n;
            for (uint32_t k = 0; k < n; k++)
                for (uint32_t i = 0; i < n; i++) m[l][k][i] = (int16_t)svac3w::transform_matrix(k * step, i);
        }
    }
};

const Matrices &matrices()
{
    static const Matrices m;
    return m;
}

double eg0_bits(uint32_t v)
{
    uint32_t k = 0;
    while ((v + 1) >> (k + 1)) k++;
    return 2.0 * k + 1;
}

// Bins of one side of the scan region: a truncated unary prefix on contexts and a
// bypass suffix past prefix 3.
double region_side_bits(uint32_t v, uint32_t log2n)
{
    static constexpr uint32_t kStart[10] = {0, 1, 2, 3, 4, 6, 8, 12, 16, 24};
    const uint32_t limit = 2 * log2n - 1;
    uint32_t p = 0;
    while (p + 1 <= limit && kStart[p + 1] <= v) p++;
    double bits = 0.85 * (p + (p < limit ? 1 : 0));
    if (p > 3) bits += (p - 2) / 2;
    return bits;
}

} // namespace

namespace {

template <uint32_t N>
int32_t dot(const int16_t *a, const int16_t *b)
{
#if defined(__SSE2__)
    if constexpr (N % 8 == 0) {
        __m128i acc = _mm_setzero_si128();
        for (uint32_t k = 0; k < N; k += 8)
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128((const __m128i *)(a + k)),
                                                    _mm_loadu_si128((const __m128i *)(b + k))));
        acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 8));
        acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 4));
        return _mm_cvtsi128_si32(acc);
    }
#endif
    int32_t s = 0;
    for (uint32_t k = 0; k < N; k++) s += (int32_t)a[k] * b[k];
    return s;
}

// Horizontal pass into gt[u][y], scaled down by N so that it stays within 16 bits for
// 9-bit residuals; then vertically. The quantiser takes the scale back.
template <uint32_t Log2>
void forward(const int16_t *res, int32_t *coef)
{
    constexpr uint32_t n = 1u << Log2;
    const auto &t = matrices().m[Log2];
    int16_t gt[n * n];
    constexpr int32_t round = 1 << (Log2 - 1);
    for (uint32_t y = 0; y < n; y++)
        for (uint32_t u = 0; u < n; u++) gt[u * n + y] = (int16_t)((dot<n>(t[u], &res[y * n]) + round) >> Log2);
    for (uint32_t m = 0; m < n; m++)
        for (uint32_t u = 0; u < n; u++) coef[m * n + u] = dot<n>(t[m], &gt[u * n]);
}

} // namespace

void forward_transform(const int16_t *res, uint32_t log2n, int32_t *coef)
{
    switch (log2n) {
    case 2: forward<2>(res, coef); break;
    case 3: forward<3>(res, coef); break;
    case 4: forward<4>(res, coef); break;
    default: forward<5>(res, coef); break;
    }
}

double quant_step(uint32_t qp)
{
    const uint32_t shift = svac3w::dequant_shift(qp, 2) - 2 + 6;  // the QP's own shift
    return (double)svac3w::dequant_scale(qp) / std::ldexp(1.0, (int)shift + 1);
}

QuantResult quantise(const int32_t *coef, uint32_t log2n, uint32_t qp, double dead_zone, int16_t *levels)
{
    const uint32_t n = 1u << log2n;
    // A level l dequantises to about l * scale / 2^shift; the coefficients carry the
    // matrices' norms, 2^(2 log2n + 3) over the dequantised values, less the 2^log2n the
    // transform took off between its passes. In fixed point with 40 fraction bits.
    const int shift = (int)svac3w::dequant_shift(qp, log2n);
    const double q = std::ldexp(1.0, shift - 3 - (int)log2n) / svac3w::dequant_scale(qp);
    const int64_t mul = (int64_t)std::llround(std::ldexp(q, 40));
    const int64_t add = (int64_t)std::llround(std::ldexp(dead_zone, 40));
    QuantResult r;
    for (uint32_t i = 0; i < n * n; i++) {
        const int32_t c = coef[i];
        const int64_t a = ((int64_t)(c < 0 ? -(int64_t)c : c) * mul + add) >> 40;
        int32_t l = a > 32767 ? 32767 : (int32_t)a;
        if (c < 0) l = -l;
        levels[i] = (int16_t)l;
        if (l) {
            r.nonzero++;
            r.last_col = std::max(r.last_col, i % n);
            r.last_row = std::max(r.last_row, i / n);
        }
    }
    return r;
}

double coded_error_change(const int32_t *coef, const int16_t *levels, uint32_t log2n, uint32_t qp,
                          const QuantResult &q)
{
    const uint32_t n = 1u << log2n;
    const double step = quant_step(qp);
    double d = 0;
    for (uint32_t r = 0; r <= q.last_row; r++)
        for (uint32_t c = 0; c <= q.last_col; c++) {
            const int32_t l = levels[r * n + c];
            if (!l) continue;
            const double v = coef[r * n + c] / 1024.0, g = l * step;
            d += g * g - 2.0 * v * g;
        }
    return d;
}

double coeff_bits(const int16_t *levels, uint32_t log2n, const QuantResult &q)
{
    const uint32_t n = 1u << log2n;
    double bits = region_side_bits(q.last_col, log2n) + region_side_bits(q.last_row, log2n);
    const double area = (double)(q.last_col + 1) * (q.last_row + 1);
    // Significance bins adapt to the region's density: about its entropy.
    const double p = std::min(0.95, std::max(0.05, q.nonzero / area));
    bits += area * -(p * std::log2(p) + (1 - p) * std::log2(1 - p));
    for (uint32_t r = 0; r <= q.last_row; r++)
        for (uint32_t c = 0; c <= q.last_col; c++) {
            const uint32_t m = (uint32_t)std::abs((int32_t)levels[r * n + c]);
            if (!m) continue;
            bits += 1.0 + 0.8;  // sign and the first level bin
            if (m > 1) bits += 0.9;
            if (m > 2) bits += eg0_bits(m - 3);
        }
    // The adaptive contexts take fewer bits than these counts; the factor is the one
    // that coded test sequences best at equal quality.
    return 0.8 * bits;
}

void residual_of(const uint8_t *src, size_t ss, const uint8_t *pred, size_t ps, uint32_t n, int16_t *res)
{
    for (uint32_t j = 0; j < n; j++)
        for (uint32_t i = 0; i < n; i++) res[j * n + i] = (int16_t)(src[j * ss + i] - pred[j * ps + i]);
}

void reconstruct(const int16_t *levels, uint32_t qp, uint32_t log2n, const uint8_t *pred, size_t ps, uint8_t *dst,
                 size_t ds)
{
    const uint32_t n = 1u << log2n;
    int32_t r[1024];
    svac3w::block_residual(levels, qp, log2n, r);
    for (uint32_t j = 0; j < n; j++)
        for (uint32_t i = 0; i < n; i++) dst[j * ds + i] = (uint8_t)std::clamp(pred[j * ps + i] + r[j * n + i], 0, 255);
}

} // namespace svac3enc

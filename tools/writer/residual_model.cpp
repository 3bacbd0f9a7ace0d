#include "svac3w/residual_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace svac3w {

namespace {

constexpr uint32_t kScale[64] = {
    32768, 36061, 38968, 42495, 46341, 50535, 55437, 60424, 32932, 35734, 38968, 42495, 46177,
    50535, 55109, 59933, 65535, 35734, 38968, 42577, 46341, 50617, 55027, 60097, 32809, 35734,
    38968, 42454, 46382, 50576, 55109, 60056, 65535, 35734, 38968, 42495, 46320, 50515, 55109,
    60076, 65535, 35744, 38968, 42495, 46341, 50535, 55099, 60087, 65535, 35734, 38973, 42500,
    46341, 50535, 55109, 60097, 32771, 35734, 38965, 42497, 46341, 50535, 55109, 60099};

// The QPs where the dequantisation shift drops by one, from 14 at QP 0.
constexpr uint32_t kShiftSteps[] = {8, 17, 24, 33, 41, 49, 56};

uint32_t dq_shift(uint32_t qp)
{
    uint32_t s = 14;
    for (uint32_t q : kShiftSteps)
        if (qp >= q) s--;
    return s;
}

using Matrix = std::array<std::array<int32_t, 32>, 32>;

Matrix make_matrix()
{
    Matrix m{};
    const double pi = std::acos(-1.0);
    for (uint32_t k = 0; k < 32; k++)
        for (uint32_t n = 0; n < 32; n++)
            m[k][n] = k == 0 ? 32
                             : (int32_t)std::lround(32.0 * std::sqrt(2.0) * std::cos((2.0 * n + 1) * k * pi / 64.0));
    return m;
}

const Matrix &matrix()
{
    static const Matrix m = make_matrix();
    return m;
}

int32_t clamp16(int64_t v) { return (int32_t)std::clamp<int64_t>(v, -32768, 32767); }

// The N-point matrices transposed, as 16-bit values: entry [i][k] is T_N[k][i], so that
// both passes are runs of 16-bit products summed in 32 bits.
struct Transposed {
    int16_t m[6][32][32];
    Transposed()
    {
        const Matrix &t = matrix();
        for (uint32_t l = 2; l <= 5; l++) {
            const uint32_t n = 1u << l, step = 32 / n;
            for (uint32_t i = 0; i < n; i++)
                for (uint32_t k = 0; k < n; k++) m[l][i][k] = (int16_t)t[k * step][i];
        }
    }
};

const Transposed &transposed()
{
    static const Transposed t;
    return t;
}

// count entries of each; with n a multiple of 8 the runs may be read up to the next
// multiple of 8, where b holds zeros.
int32_t dot(const int16_t *a, const int16_t *b, uint32_t count, uint32_t n)
{
#if defined(__SSE2__)
    if (n % 8 == 0) {
        __m128i acc = _mm_setzero_si128();
        for (uint32_t k = 0; k < count; k += 8)
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128((const __m128i *)(a + k)),
                                                    _mm_loadu_si128((const __m128i *)(b + k))));
        acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 8));
        acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 4));
        return _mm_cvtsi128_si32(acc);
    }
#endif
    (void)n;
    int32_t s = 0;
    for (uint32_t k = 0; k < count; k++) s += (int32_t)a[k] * b[k];
    return s;
}

} // namespace

uint32_t dequant_scale(uint32_t qp) { return kScale[qp & 63]; }
uint32_t dequant_shift(uint32_t qp, uint32_t log2n) { return dq_shift(qp) + log2n - 6; }

int32_t transform_matrix(uint32_t k, uint32_t n) { return matrix().at(k).at(n); }

namespace {

template <uint32_t Log2>
void residual_of(const int16_t *levels, uint32_t qp, int32_t *out)
{
    constexpr uint32_t n = 1u << Log2;
    const uint32_t shift = dq_shift(qp) + Log2 - 6;
    // Levels past the last nonzero row and column give zeros through both passes, so
    // the sums stop there. dt holds the dequantised values by column.
    int16_t dt[n * n];
    uint32_t rows = 0, cols = 0;
    for (uint32_t i = 0; i < n * n; i++) {
        const int32_t d = levels[i] ? clamp16(((int64_t)levels[i] * kScale[qp] + (1 << (shift - 1))) >> shift) : 0;
        dt[(i % n) * n + i / n] = (int16_t)d;
        if (d) {
            rows = std::max(rows, i / n + 1);
            cols = std::max(cols, i % n + 1);
        }
    }
    // Vertical pass: v[y][u] from the column u; then the horizontal pass on the rows of
    // v. Every sum is at most 32 products of a matrix entry and a 16-bit value.
    const auto &tt = transposed().m[Log2];
    int16_t v[n * n];
    for (uint32_t y = 0; y < n; y++) {
        for (uint32_t u = 0; u < cols; u++) v[y * n + u] = (int16_t)clamp16((dot(tt[y], &dt[u * n], rows, n) + 16) >> 5);
        for (uint32_t u = cols; u < n; u++) v[y * n + u] = 0;
    }
    for (uint32_t y = 0; y < n; y++)
        for (uint32_t x = 0; x < n; x++) out[y * n + x] = std::clamp((dot(tt[x], &v[y * n], cols, n) + 2048) >> 12, -256, 255);
}

} // namespace

void block_residual(const int16_t *levels, uint32_t qp, uint32_t log2n, int32_t *out)
{
    if (log2n < 2 || log2n > 5 || qp > 63) throw std::invalid_argument("svac3w: residual block size or QP");
    switch (log2n) {
    case 2: residual_of<2>(levels, qp, out); break;
    case 3: residual_of<3>(levels, qp, out); break;
    case 4: residual_of<4>(levels, qp, out); break;
    default: residual_of<5>(levels, qp, out); break;
    }
}

std::vector<int32_t> block_residual(const int16_t *levels, uint32_t qp, uint32_t log2n)
{
    if (log2n < 2 || log2n > 5) throw std::invalid_argument("svac3w: residual block size or QP");
    std::vector<int32_t> r((size_t)1 << (2 * log2n));
    block_residual(levels, qp, log2n, r.data());
    return r;
}

void add_residual(const std::vector<int32_t> &residual, uint32_t n, uint8_t *dst, size_t stride)
{
    add_residual(residual.data(), n, dst, stride);
}

void add_residual(const int32_t *residual, uint32_t n, uint8_t *dst, size_t stride)
{
    for (uint32_t y = 0; y < n; y++)
        for (uint32_t x = 0; x < n; x++) {
            uint8_t &s = dst[y * stride + x];
            s = (uint8_t)std::clamp(s + residual[y * n + x], 0, 255);
        }
}

} // namespace svac3w

#include "svac3w/residual_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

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

// Row k of the N-point matrix is row k * 32 / N of the 32-point one; its entries mirror
// about the middle with the sign of (-1)^k, which splits every sum into an even half,
// itself an N/2-point sum, and an odd half. Integer sums: the split changes no value.
bool mirrored()
{
    static const bool m = [] {
        const Matrix &t = matrix();
        for (uint32_t n = 4; n <= 32; n *= 2)
            for (uint32_t k = 0; k < n; k++)
                for (uint32_t i = 0; i < n; i++)
                    if (t[k * (32 / n)][n - 1 - i] != (k % 2 ? -1 : 1) * t[k * (32 / n)][i]) return false;
        return true;
    }();
    return m;
}

// out[i] = sum over k < count of T_N[k][i] in[k], for i < N.
void inverse_1d(const int32_t *in, uint32_t n, uint32_t count, int32_t *out)
{
    const Matrix &t = matrix();
    const uint32_t step = 32 / n;
    if (n == 4 || !mirrored()) {
        for (uint32_t i = 0; i < n; i++) {
            int32_t s = 0;
            for (uint32_t k = 0; k < count; k++) s += t[k * step][i] * in[k];
            out[i] = s;
        }
        return;
    }
    const uint32_t h = n / 2;
    int32_t even_in[16] = {}, even[16] = {};
    for (uint32_t k = 0; k < h; k++) even_in[k] = 2 * k < count ? in[2 * k] : 0;
    inverse_1d(even_in, h, (count + 1) / 2, even);
    for (uint32_t i = 0; i < h; i++) {
        int32_t o = 0;
        for (uint32_t k = 1; k < count; k += 2) o += t[k * step][i] * in[k];
        out[i] = even[i] + o;
        out[n - 1 - i] = even[i] - o;
    }
}

} // namespace

uint32_t dequant_scale(uint32_t qp) { return kScale[qp & 63]; }
uint32_t dequant_shift(uint32_t qp, uint32_t log2n) { return dq_shift(qp) + log2n - 6; }

int32_t transform_matrix(uint32_t k, uint32_t n) { return matrix().at(k).at(n); }

void block_residual(const int16_t *levels, uint32_t qp, uint32_t log2n, int32_t *out)
{
    if (log2n < 2 || log2n > 5 || qp > 63) throw std::invalid_argument("svac3w: residual block size or QP");
    const uint32_t n = 1u << log2n;
    const uint32_t shift = dq_shift(qp) + log2n - 6;
    // Levels past the last nonzero row and column give zeros through both passes, so
    // the sums stop there.
    int32_t d[1024];
    uint32_t rows = 0, cols = 0;
    for (uint32_t i = 0; i < n * n; i++) {
        d[i] = levels[i] ? clamp16(((int64_t)levels[i] * kScale[qp] + (1 << (shift - 1))) >> shift) : 0;
        if (d[i]) {
            rows = std::max(rows, i / n + 1);
            cols = std::max(cols, i % n + 1);
        }
    }
    // Vertical pass: v[y][u] from the column u of d. Both passes stay within 32 bits:
    // every sum is at most 32 products of a matrix entry and a 16-bit value.
    int32_t v[1024] = {};
    int32_t col[32], sum[32];
    for (uint32_t u = 0; u < cols; u++) {
        for (uint32_t m = 0; m < rows; m++) col[m] = d[m * n + u];
        inverse_1d(col, n, rows, sum);
        for (uint32_t y = 0; y < n; y++) v[y * n + u] = clamp16((sum[y] + 16) >> 5);
    }
    for (uint32_t y = 0; y < n; y++) {
        inverse_1d(&v[y * n], n, cols, sum);
        for (uint32_t x = 0; x < n; x++) out[y * n + x] = std::clamp((sum[x] + 2048) >> 12, -256, 255);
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

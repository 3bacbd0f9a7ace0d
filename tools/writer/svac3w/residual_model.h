// The residual of a transform block as the decoder forms it: flat dequantisation by QP
// and block size, then the two-pass integer inverse transform, worked out as plain
// matrix products. Shared by the expected pictures of intra and inter CUs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace svac3w {

// The dequantisation of a QP (0..63) and block size (log2 2..5): scale and right shift.
uint32_t dequant_scale(uint32_t qp);
uint32_t dequant_shift(uint32_t qp, uint32_t log2n);

// Entry (k, n) of the 32-point inverse-transform matrix: row k is basis function k.
int32_t transform_matrix(uint32_t k, uint32_t n);

// The N x N residual, row-major, clipped to -256..255, of the N x N levels (N = 1 << log2n,
// log2n 2..5) at the QP (0..63).
std::vector<int32_t> block_residual(const int16_t *levels, uint32_t qp, uint32_t log2n);
// The same into out, N x N values.
void block_residual(const int16_t *levels, uint32_t qp, uint32_t log2n, int32_t *out);

// Adds a residual to the N x N block at dst (rows stride bytes apart), clipping to 0..255.
void add_residual(const std::vector<int32_t> &residual, uint32_t n, uint8_t *dst, size_t stride);
void add_residual(const int32_t *residual, uint32_t n, uint8_t *dst, size_t stride);

} // namespace svac3w

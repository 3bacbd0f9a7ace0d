// Transform and quantisation: the forward transform (the transpose of the inverse the
// decoder applies), dead-zone quantisation at a QP, the residual the levels give back
// (through the writer's residual model, so that it is the decoder's) and an estimate of
// the bits a block of levels takes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace svac3enc {

// Coefficients of an n x n residual (n = 1 << log2n, row-major), scaled by the matrices'
// norms: the quantiser knows the scale.
void forward_transform(const int16_t *residual, uint32_t log2n, int32_t *coef);

struct QuantResult {
    uint32_t nonzero = 0;
    uint32_t last_col = 0;
    uint32_t last_row = 0;
};

// Levels of the coefficients at the QP; dead_zone is the rounding offset (1/2 rounds to
// the nearest level).
QuantResult quantise(const int32_t *coef, uint32_t log2n, uint32_t qp, double dead_zone, int16_t *levels);

// The quantiser's step in the units of an orthonormal transform.
double quant_step(uint32_t qp);

// How much the squared error of the block changes when the levels are coded instead of
// nothing, estimated in the transform domain: the coefficients are orthonormal ones
// scaled by 1024 and a level l gives back l times the step.
double coded_error_change(const int32_t *coef, const int16_t *levels, uint32_t log2n, uint32_t qp,
                          const QuantResult &q);

// Estimated bits of the coefficient syntax of one block (at least one level nonzero).
double coeff_bits(const int16_t *levels, uint32_t log2n, const QuantResult &q);

// residual = source - prediction, both n x n.
void residual_of(const uint8_t *src, size_t ss, const uint8_t *pred, size_t ps, uint32_t n, int16_t *res);

// The reconstruction of a block: prediction plus the residual of the levels, as the
// decoder forms it.
void reconstruct(const int16_t *levels, uint32_t qp, uint32_t log2n, const uint8_t *pred, size_t ps, uint8_t *dst,
                 size_t ds);

} // namespace svac3enc

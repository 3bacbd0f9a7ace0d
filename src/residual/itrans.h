// Integer inverse DCT-II and addition of the residual to the prediction.
#pragma once
#include "common/types.h"

// Row k is basis function k of the 32-point transform; the N-point matrix takes
// rows 0, 32/N, 2*32/N, ... cut to N columns.
extern const i16 TRANS_MATRIX_32[32][32];

// Two passes (vertical, then horizontal) over an N x N block of dequantised values
// in rows of N, then dst += residual with a clip to 0..255. coef is left unchanged.
void svac3_itrans4(u32 stride, const i16 *coef, u8 *dst);
void svac3_itrans8(u32 stride, const i16 *coef, u8 *dst);
void svac3_itrans16(u32 stride, const i16 *coef, u8 *dst);
void svac3_itrans32(u32 stride, const i16 *coef, u8 *dst);

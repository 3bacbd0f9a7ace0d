// SSE4.1 twins of dequantisation and the inverse transforms (slots 2, 4-7). They
// read and write only what their portable kernels do: any count, no alignment,
// the coefficient block left as it was and only N bytes of each row touched.
#pragma once
#include "common/types.h"

void svac3_inv_quant_sse4(i32 count, u32 scale, u32 shift, i16 *coef);
void svac3_itrans4_sse4(u32 stride, const i16 *coef, u8 *dst);
void svac3_itrans8_sse4(u32 stride, const i16 *coef, u8 *dst);
void svac3_itrans16_sse4(u32 stride, const i16 *coef, u8 *dst);
void svac3_itrans32_sse4(u32 stride, const i16 *coef, u8 *dst);

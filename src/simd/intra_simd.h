// SSE4.1 twins of the PCM, vertical, horizontal and bilinear intra kernels
// (slots 8-23). They read only the N reference samples they use and write only
// the N x N block, with no alignment needs.
#pragma once
#include "common/types.h"

void svac3_intra_pcm4_sse4(u32 stride, const i16 *samples, u8 *dst);
void svac3_intra_pcm8_sse4(u32 stride, const i16 *samples, u8 *dst);
void svac3_intra_pcm16_sse4(u32 stride, const i16 *samples, u8 *dst);
void svac3_intra_pcm32_sse4(u32 stride, const i16 *samples, u8 *dst);
void svac3_intra_verpred4_sse4(const u8 *top, u32 stride, u8 *dst);
void svac3_intra_verpred8_sse4(const u8 *top, u32 stride, u8 *dst);
void svac3_intra_verpred16_sse4(const u8 *top, u32 stride, u8 *dst);
void svac3_intra_verpred32_sse4(const u8 *top, u32 stride, u8 *dst);
void svac3_intra_horpred4_sse4(const u8 *left, u32 stride, u8 *dst);
void svac3_intra_horpred8_sse4(const u8 *left, u32 stride, u8 *dst);
void svac3_intra_horpred16_sse4(const u8 *left, u32 stride, u8 *dst);
void svac3_intra_horpred32_sse4(const u8 *left, u32 stride, u8 *dst);
void svac3_intra_bilpred4_sse4(const u8 *top, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_bilpred8_sse4(const u8 *top, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_bilpred16_sse4(const u8 *top, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_bilpred32_sse4(const u8 *top, const u8 *left, u32 stride, u8 *dst);

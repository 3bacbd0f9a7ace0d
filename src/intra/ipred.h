// Intra predictors of one N x N block (N = 4, 8, 16, 32) and the PCM copy.
//
// top and left point to element 0 of the reference arrays built by the block
// predictor: top[k] is the row above from the block's left edge, left[k] the
// column to the left from its top, k = 0 .. 2N - 1; top[-1] and left[-1] hold the
// corner, top[-2], top[-3] hold left[0], left[1] and left[-2], left[-3] hold
// top[0], top[1]. Every predictor writes exactly N samples in each of N rows.
#pragma once
#include "common/kernel_table.h"
#include "common/types.h"

// Mode numbers without a kernel family of their own.
constexpr u32 SVAC3D_INTRA_DC = 0;
constexpr u32 SVAC3D_INTRA_PLANE = 1;
constexpr u32 SVAC3D_INTRA_BI = 2;
constexpr u32 SVAC3D_INTRA_VER = 12;
constexpr u32 SVAC3D_INTRA_HOR = 24;
constexpr u32 SVAC3D_INTRA_PCM = 33;
constexpr u32 SVAC3D_INTRA_MODES = 66;

// DC and plane have no table slot: the block predictor runs them directly.
// DC averages only the sides whose availability flag is set (128 for none).
void intra_pred_dc(const u8 *top, const u8 *left, u32 log2n, u32 avail_l, u32 avail_t, u32 stride, u8 *dst);
void intra_pred_plane(const u8 *top, const u8 *left, u32 log2n, u32 stride, u8 *dst);

// Predicts the block in the given mode (0..65) through the kernels of t; mode 33,
// the PCM mark, has no predictor and is predicted as DC.
void intra_pred_by_mode(const SVAC3D_FXN_TABLE *t, u32 comp, u32 mode, u32 log2n, const u8 *top, const u8 *left,
                        u32 avail_l, u32 avail_t, u32 stride, u8 *dst);

// Slots 8-11: the low byte of each of the N x N row-major samples.
void GetRecFromPcm4x4(u32 stride, const i16 *samples, u8 *dst);
void GetRecFromPcm8x8(u32 stride, const i16 *samples, u8 *dst);
void GetRecFromPcm16x16(u32 stride, const i16 *samples, u8 *dst);
void GetRecFromPcm32x32(u32 stride, const i16 *samples, u8 *dst);
// Slots 12-15, 16-19, 20-23.
void svac3_intra_verpred4(const u8 *top, u32 stride, u8 *dst);
void svac3_intra_verpred8(const u8 *top, u32 stride, u8 *dst);
void svac3_intra_verpred16(const u8 *top, u32 stride, u8 *dst);
void svac3_intra_verpred32(const u8 *top, u32 stride, u8 *dst);
void svac3_intra_horpred4(const u8 *left, u32 stride, u8 *dst);
void svac3_intra_horpred8(const u8 *left, u32 stride, u8 *dst);
void svac3_intra_horpred16(const u8 *left, u32 stride, u8 *dst);
void svac3_intra_horpred32(const u8 *left, u32 stride, u8 *dst);
void svac3_intra_bilpred4(const u8 *top, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_bilpred8(const u8 *top, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_bilpred16(const u8 *top, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_bilpred32(const u8 *top, const u8 *left, u32 stride, u8 *dst);

// Slots 8-39 (with the angular kernels of ipred_angular.h): the portable kernels,
// then the SSE4.1 twins of slots 8-23 (src/simd).
void svac3d_fill_portable_intra(SVAC3D_FXN_TABLE *t);
void SVAC3D_InitIntraFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);

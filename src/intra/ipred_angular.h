// Angular intra prediction: 4-tap interpolation at 1/32 sample along one of the
// directions of I_INTRA_PRED_DX_DY, in four kernel families by the references read.
#pragma once
#include "common/types.h"

// {dx, dy} per mode in 1/1024 sample; {0, 0} for the non-angular modes and PCM.
extern const i32 I_INTRA_PRED_DX_DY[66][2];
// Four taps per 1/32 phase. Sets 1 and 2 sum to 128, the add set to 64; set 0 is unused.
extern const i16 s_intra_pred_adi[3][32][4];
extern const i16 s_intra_pred_adi_add[32][4];

// Filter type 0, 1 or 2 of the row or column at distance d from the reference,
// in a block of size n of component comp (0 luma, 1 or 2 chroma).
u8 intra_ang_filter_type(u32 comp, u32 n, u32 d);

// Taps of (type, phase) on ref[pos + 1], ref[pos], ref[pos - 1], ref[pos - 2], each
// index limited to at most max; rounded, shifted and clipped to 0..255.
u8 svac3_intra_ang_pel(const u8 *ref, i16 pos, u32 max, u8 type, u8 phase);

// Slots 24-27: modes 3-11, 34-43, from top only.
void svac3_intra_ang3pred4(i32 comp, i32 mode, const u8 *top, u32 stride, u8 *dst);
void svac3_intra_ang3pred8(i32 comp, i32 mode, const u8 *top, u32 stride, u8 *dst);
void svac3_intra_ang3pred16(i32 comp, i32 mode, const u8 *top, u32 stride, u8 *dst);
void svac3_intra_ang3pred32(i32 comp, i32 mode, const u8 *top, u32 stride, u8 *dst);
// Slots 28-31: modes 25-32, 58-65, from left only.
void svac3_intra_ang25pred4(i32 comp, i32 mode, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_ang25pred8(i32 comp, i32 mode, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_ang25pred16(i32 comp, i32 mode, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_ang25pred32(i32 comp, i32 mode, const u8 *left, u32 stride, u8 *dst);
// Slots 32-35: modes 13-17, 44-50; slots 36-39: modes 18-23, 51-57; both arrays.
void svac3_intra_ang13pred4(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_ang13pred8(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_ang13pred16(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_ang13pred32(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_ang18pred4(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_ang18pred8(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_ang18pred16(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst);
void svac3_intra_ang18pred32(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst);

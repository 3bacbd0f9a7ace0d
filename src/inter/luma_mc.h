// Luma prediction at quarter-sample precision into 8-bit samples (portable forms).
// The digits of a name are the horizontal then the vertical fraction. src is the
// reference sample at the block's integer position; the kernels read columns
// -3..w+3 when filtering horizontally and rows -3..h+3 when filtering vertically.
// The two-dimensional kernels (both fractions nonzero) take blocks up to 64 x 64.
#pragma once
#include "common/types.h"

void QuarterPelUnWp00(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWp01(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWp02(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWp03(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWp10(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWp11(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWp12(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWp13(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWp20(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWp21(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWp22(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWp23(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWp30(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWp31(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWp32(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWp33(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);

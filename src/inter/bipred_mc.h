// Bi-prediction kernels (portable forms). A first-list kernel writes its
// prediction at 64 times the sample scale, neither rounded nor clipped, as 16-bit
// values into tmp (rows tmp_stride entries apart); the two-dimensional luma ones
// (both fractions nonzero) store it less 8192 so that it fits 16 bits. An
// averaging kernel forms its own prediction the same way, adds tmp (rows of 64
// entries; tmp_biased nonzero when tmp carries the 8192 bias) and writes the
// rounded, clipped mean. Blocks are 1..64 samples wide and high. Chroma kernels
// read fx only when filtering horizontally and fy only when filtering vertically.
// The decoder installs these but never calls them: it predicts from list 0 only.
#pragma once
#include "common/types.h"

void QuarterPelWp00(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWp01(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWp02(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWp03(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWp10(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelwp11(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelwp12(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelwp13(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWp20(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWp21(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWp22(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWp23(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelwp30(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelwp31(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelwp32(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelwp33(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);

void EighthPelWp00(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);
void EighthPelWPX0(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);
void EighthPelWp0y(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);
void EighthPelWPXy(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);

void QuarterPelWpAvg00(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);
void QuarterPelWpAvg01(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);
void QuarterPelWpAvg02(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);
void QuarterPelWpAvg03(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);
void QuarterPelWpAvg10(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);
void QuarterPelWpAvg11(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);
void QuarterPelWpAvg12(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);
void QuarterPelWpAvg13(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);
void QuarterPelWpAvg20(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);
void QuarterPelWpAvg21(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);
void QuarterPelWpAvg22(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);
void QuarterPelWpAvg23(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);
void QuarterPelWpAvg30(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);
void QuarterPelWpAvg31(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);
void QuarterPelWpAvg32(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);
void QuarterPelWpAvg33(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased);

void EighthPelWpAvg00(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w, i32 h,
                      i32 fx, i32 fy);
void EighthPelWpAvgX0(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w, i32 h,
                      i32 fx, i32 fy);
void EighthPelWpAvg0y(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w, i32 h,
                      i32 fx, i32 fy);
void EighthPelWpAvgXy(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w, i32 h,
                      i32 fx, i32 fy);

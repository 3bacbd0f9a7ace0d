// Chroma prediction at eighth-sample precision into 8-bit samples (portable
// forms). The four kernels share one argument list; fx and fy (1..7) are read
// only by the kernels that filter in that direction: 00 reads neither, X0 only
// fx, 0y only fy, Xy both. The kernels read columns -1..w+1 when filtering
// horizontally and rows -1..h+1 when filtering vertically; EighthPelUnWPXy takes
// blocks up to 64 x 64.
#pragma once
#include "common/types.h"

void EighthPelUnWp00(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);
void EighthPelUnWpX0(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);
void EighthPelUnWp0y(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);
void EighthPelUnWPXy(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);

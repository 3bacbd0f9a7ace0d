// SSE4.1 motion-compensation kernels (inter_luma_sse4.cpp, inter_chroma_sse4.cpp,
// inter_bipred_sse4.cpp), installed by SVAC3D_InitInterFxn_X86 over the portable
// kernels of slots 40-99 and taking their arguments. Inside the block they give the
// portable kernels' values. Sample outputs get exactly the block's width; 16-bit
// first-list outputs get whole groups of 8 values per row. Source reads reach the
// block's width rounded up to 8 (plus the filter taps), so callers keep that much
// of the reference readable.
#pragma once
#include "common/types.h"

// Luma prediction: digits are the horizontal then the vertical quarter fraction.
void QuarterPelUnWP00Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
// The vertical filter takes source rows beyond the block's top and bottom, so those rows must be
// readable as well as the h rows of the block. With horizontal 0 and vertical 1, the table index
// is 4 x 0 + 1 = 1.
void QuarterPelUnWP01Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWP02Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWP03Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
// Here the filter runs along each row, so the extra source reads are columns left and right of the
// block. They come on top of the rounding: for w = 12 the kernel works across 16 source columns
// plus the taps, yet writes only 12 samples per row.
void QuarterPelUnWP10Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
// Both fractions are nonzero from here to 13, as in 21 to 23 and 31 to 33, so the readable margin
// is needed in both directions at once. Index 4 x 1 + 1 = 5.
void QuarterPelUnWP11Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWP12Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWP13Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
// Half-sample horizontally and whole vertically, at index 8. The mirrored case, 02, sits at index
// 2, so exchanging the digits selects a different filter direction.
void QuarterPelUnWP20Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWP21Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWP22Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWP23Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWP30Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWP31Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelUnWP32Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
// Last of the sixteen, index 4 x 3 + 3 = 15.
void QuarterPelUnWP33Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);

// Chroma prediction; fx and fy (1..7) are read only in a direction that filters.
void EighthPelUnWP00Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);
// Filters along rows with fx, which must be 1 to 7 here. fy is accepted only so that the four
// chroma kernels share one signature and fit one table.
void EighthPelUnWPx0Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);
// Filters down columns with fy in 1 to 7, and fx is not read. A block with fx = 0 and fy = 5
// belongs here.
void EighthPelUnWP0ySse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);
// Needs both fractions nonzero; a block with a zero in either direction belongs to one of the
// three kernels above.
void EighthPelUnWPxySse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);

// Bi-prediction: first-list luma values (two-dimensional fractions less 8192), and
// the averages with them (tmp rows 64 entries apart).
void QuarterPelWP00Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
// Rows are written in whole groups of 8, so tmp needs room past w: a 12-wide block writes 16
// values per row. With 8 rows and a stride of 64, the buffer must hold 7 x 64 + 16 = 464 entries.
void QuarterPelWP01Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWP02Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWP03Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWP10Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
// The first of the nine biased outputs: with both digits nonzero, each stored value is 8192 lower
// than the plain intermediate. The averaging call that consumes this buffer has to be told so
// through tmp_biased.
void QuarterPelWP11Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWP12Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWP13Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
// One digit is zero, so no 8192 is taken off and tmp_biased is 0 for this output.
void QuarterPelWP20Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWP21Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWP22Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWP23Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWP30Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWP31Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWP32Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWP33Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
void QuarterPelWpAvg00Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);
// The digits give the fraction of src, the second prediction, and say nothing about the one that
// filled tmp. The two may differ, which is why tmp_biased is a separate argument. There is no tmp
// stride either: row 2 is read at tmp + 128, so the first-list call must have used a stride of 64.
void QuarterPelWpAvg01Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);
void QuarterPelWpAvg02Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);
void QuarterPelWpAvg03Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);
void QuarterPelWpAvg10Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);
// The second prediction is two-dimensional here, but tmp_biased still describes only tmp. A tmp
// filled by QuarterPelWP20Sse is unbiased even when this kernel does the averaging.
void QuarterPelWpAvg11Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);
void QuarterPelWpAvg12Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);
void QuarterPelWpAvg13Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);
void QuarterPelWpAvg20Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);
void QuarterPelWpAvg21Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);
void QuarterPelWpAvg22Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);
void QuarterPelWpAvg23Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);
void QuarterPelWpAvg30Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);
void QuarterPelWpAvg31Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);
void QuarterPelWpAvg32Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);
// Writes exactly w samples per row to dst, although tmp holds whole groups of 8; the padding
// values never reach the picture.
void QuarterPelWpAvg33Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased);

// Chroma counterparts, no bias.
void EighthPelWP00Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);
// The 16-bit rows are padded to groups of 8 as for luma, so a 4-wide chroma block still writes 8
// values per row.
void EighthPelWPx0Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);
void EighthPelWP0ySse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);
// Unlike the luma kernels with two fractions, this one stores its values without the 8192 offset,
// so its output needs no flag when it is averaged.
void EighthPelWPxySse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy);
void EighthPelWpAvg00Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 fx, i32 fy);
// fx and fy belong to src, the second prediction; the fractions used to fill tmp are not passed.
// Any of the four first-list chroma kernels can have produced tmp, since none of them applies a
// bias.
void EighthPelWpAvgx0Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 fx, i32 fy);
void EighthPelWpAvg0ySse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 fx, i32 fy);
// Reads both fractions, each 1 to 7, for the second prediction before averaging it with tmp.
void EighthPelWpAvgxySse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 fx, i32 fy);

// Bi-prediction kernels, SSE4.1 forms of slots 60-99: first-list values, whole groups
// of 8 per row into tmp, and the averages with them, exactly the block into dst.
#include "simd/inter_mc_sse4.h"
#include "simd/inter_sse4.h"

namespace {

// Makes the two halves of a bi-predicted block. The first-list kernels write the first reference
// to tmp as 16-bit values at 64 times the sample scale; the averaging kernels bring the second
// reference to the same scale, add tmp and store clipped bytes. A first-list call therefore has to
// fill tmp before the averaging call reads it, with a tmp_stride of 64, the row length AvgSink
// assumes. Luma fixes both fractions at compile time; chroma fixes only the case and takes its
// eighth fractions at run time. Two-dimensional luma values carry a bias that the averaging call
// learns of through tmp_biased.
template <int FX, int FY>
void luma_first(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    // An odd negative height has to stop here: with h = -1 the vertical strips would take h & 1 as
    // a leftover row and store it at row h & ~1 = -2, above the block.
    if (w <= 0 || h <= 0) return;
    const ptrdiff_t ss = src_stride;
    // Each row of tmp needs room for w rounded up to 8: w = 12 writes 16 values. AvgSink loads
    // whole groups as well, so the values past w must exist even though they never reach dst.
    const mc::TmpSink out{tmp, tmp_stride};
    // A zero fraction must not reach the filters, because LUMA_TAPS[0] holds zero taps and would
    // blank the block. Whole samples are multiplied by 64 instead, 100 becoming 6400, to match the
    // scale of a filtered value.
    if constexpr (FX == 0 && FY == 0) {
        for (i32 y = 0; y < h; y++)
            mc::for_groups(w, [&](int x, auto n) { out.one(x, y, mc::scaled(src + y * ss + x), n); });
    } else if constexpr (FY == 0) {
        // Reads from three columns left of the block to four past its width rounded up to 8. One
        // pass fits 16 bits, so no bias is needed.
        for (i32 y = 0; y < h; y++) mc::luma_h_row<false>(src + y * ss, w, mc::LUMA_TAPS[FX], out, y);
    } else if constexpr (FX == 0) {
        // The source must have three valid rows above the block and four below it.
        mc::luma_v_block(src, ss, w, h, mc::LUMA_TAPS[FY], out);
    } else {
        // Each pass scales by 64, and the shift by 6 returns the result to 64 times the sample
        // scale. Rounding stays 0 because the average rounds once at the end. The bias survives
        // both passes: a flat 255 gives 16320 - 8192 = 8128, then 8128 * 64 >> 6 = 8128.
        mc::luma_hv_block<true, 6, 0>(src, ss, w, h, mc::LUMA_TAPS[FX], mc::LUMA_TAPS[FY], out);
    }
}

// Takes the same filter path as luma_first for the second reference and lets AvgSink merge each
// group with tmp. tmp_biased must be nonzero exactly when tmp came from a kernel with both
// fractions nonzero, as tmp itself carries no mark of it; a wrong flag moves the mean by 8192 /
// 128 = 64 sample levels before the clip.
template <int FX, int FY>
void luma_avg(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w, i32 h, i32 tmp_biased)
{
    if (w <= 0 || h <= 0) return;
    const ptrdiff_t ss = src_stride;
    // Rounding, then the biases of the two-dimensional first-list values, the own and
    // the other's.
    const mc::AvgSink out{dst, dst_stride, tmp, _mm_set1_epi32(64 + (FX && FY ? 8192 : 0) + (tmp_biased ? 8192 : 0))};
    // With flat references of 100 and 101 the sum is 6400 + 6464 + 64 = 12928, and 12928 >> 7 =
    // 101. If both are biased they are -1792 and -1728, and the offset 64 + 16384 leads to the
    // same 12928.
    if constexpr (FX == 0 && FY == 0) {
        for (i32 y = 0; y < h; y++)
            mc::for_groups(w, [&](int x, auto n) { out.one(x, y, mc::scaled(src + y * ss + x), n); });
    } else if constexpr (FY == 0) {
        for (i32 y = 0; y < h; y++) mc::luma_h_row<false>(src + y * ss, w, mc::LUMA_TAPS[FX], out, y);
    } else if constexpr (FX == 0) {
        mc::luma_v_block(src, ss, w, h, mc::LUMA_TAPS[FY], out);
    } else {
        // The bias switched on here is what the FX && FY term of the offset takes back, so the two
        // have to change together.
        mc::luma_hv_block<true, 6, 0>(src, ss, w, h, mc::LUMA_TAPS[FX], mc::LUMA_TAPS[FY], out);
    }
}

// Chroma cases: 0 whole sample, 1 horizontal, 2 vertical, 3 both.
template <int CASE, typename Sink>
void chroma_block(const Sink &out, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy)
{
    // Widened first, so that y * ss is computed in pointer width.
    const ptrdiff_t ss = src_stride;
    if constexpr (CASE == 0) {
        for (i32 y = 0; y < h; y++)
            mc::for_groups(w, [&](int x, auto n) { out.one(x, y, mc::scaled(src + y * ss + x), n); });
    } else if constexpr (CASE == 1) {
        // Only fx counts here, and it must be 1..7: fx = 3 picks entry 2, while 0 would index
        // before the table. The filter reaches one column left and two right of the rounded-up
        // width.
        for (i32 y = 0; y < h; y++) mc::chroma_h_row(src + y * ss, w, mc::CHROMA_TAPS[fx - 1], out, y);
    } else if constexpr (CASE == 2) {
        // Only fy counts, in 1..7. One row above the block and two below it are read.
        mc::chroma_v_block(src, ss, w, h, mc::CHROMA_TAPS[fy - 1], out);
    } else {
        // The scale is kept as in the luma case, but no bias goes in, so both fractions can be
        // nonzero without a correction later.
        mc::chroma_hv_block<6, 0>(src, ss, w, h, mc::CHROMA_TAPS[fx - 1], mc::CHROMA_TAPS[fy - 1], out);
    }
}

template <int CASE>
void chroma_first(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy)
{
    // The two-dimensional strip loads three source rows before it tests h, so an empty block has
    // to leave here for src to stay unread.
    if (w <= 0 || h <= 0) return;
    chroma_block<CASE>(mc::TmpSink{tmp, tmp_stride}, src, src_stride, w, h, fx, fy);
}

// Has no tmp_biased argument because chroma_block never biases its values, whichever case produced
// tmp.
template <int CASE>
void chroma_avg(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w, i32 h, i32 fx, i32 fy)
{
    if (w <= 0 || h <= 0) return;
    // The offset is just half of the divisor 128, for rounding to nearest.
    chroma_block<CASE>(mc::AvgSink{dst, dst_stride, tmp, _mm_set1_epi32(64)}, src, src_stride, w, h, fx, fy);
}

} // namespace

// The digits in the luma names are FX, then FY: the horizontal and the vertical quarter fraction.
void QuarterPelWP00Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<0, 0>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWP01Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<0, 1>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWP02Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<0, 2>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWP03Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<0, 3>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWP10Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<1, 0>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWP11Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<1, 1>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWP12Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<1, 2>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWP13Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<1, 3>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWP20Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<2, 0>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWP21Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<2, 1>(tmp, tmp_stride, src, src_stride, w, h);
}
// Half/half is the case whose unbiased result can leave 16 bits, which is why the two-dimensional
// path is biased.
void QuarterPelWP22Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<2, 2>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWP23Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<2, 3>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWP30Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<3, 0>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWP31Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<3, 1>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWP32Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<3, 2>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWP33Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<3, 3>(tmp, tmp_stride, src, src_stride, w, h);
}
// Even with whole samples of its own, this kernel may meet a biased tmp, since each reference has
// its own fractions.
void QuarterPelWpAvg00Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<0, 0>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg01Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<0, 1>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg02Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<0, 2>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg03Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<0, 3>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg10Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<1, 0>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
// Own values are biased here, so the offset is 8256 with an unbiased tmp and 16448 with a biased
// one.
void QuarterPelWpAvg11Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<1, 1>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg12Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<1, 2>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg13Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<1, 3>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg20Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<2, 0>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg21Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<2, 1>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg22Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<2, 2>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg23Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<2, 3>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg30Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<3, 0>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg31Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<3, 1>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg32Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<3, 2>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg33Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 tmp_biased)
{
    luma_avg<3, 3>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
// fx and fy are unused in this case; they keep one signature for the four chroma cases.
void EighthPelWP00Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy)
{
    chroma_first<0>(tmp, tmp_stride, src, src_stride, w, h, fx, fy);
}
void EighthPelWPx0Sse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy)
{
    chroma_first<1>(tmp, tmp_stride, src, src_stride, w, h, fx, fy);
}
void EighthPelWP0ySse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy)
{
    chroma_first<2>(tmp, tmp_stride, src, src_stride, w, h, fx, fy);
}
// Both fractions must be 1..7 here, as each selects its own taps.
void EighthPelWPxySse(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy)
{
    chroma_first<3>(tmp, tmp_stride, src, src_stride, w, h, fx, fy);
}
void EighthPelWpAvg00Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 fx, i32 fy)
{
    chroma_avg<0>(dst, dst_stride, src, src_stride, tmp, w, h, fx, fy);
}
void EighthPelWpAvgx0Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 fx, i32 fy)
{
    chroma_avg<1>(dst, dst_stride, src, src_stride, tmp, w, h, fx, fy);
}
void EighthPelWpAvg0ySse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 fx, i32 fy)
{
    chroma_avg<2>(dst, dst_stride, src, src_stride, tmp, w, h, fx, fy);
}
// Its tmp may come from any of the four chroma first-list kernels, since they share one scale.
void EighthPelWpAvgxySse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                          i32 h, i32 fx, i32 fy)
{
    chroma_avg<3>(dst, dst_stride, src, src_stride, tmp, w, h, fx, fy);
}

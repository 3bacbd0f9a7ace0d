// Luma prediction into samples, SSE4.1 forms of slots 40-55.
#include "simd/inter_mc_sse4.h"
#include "simd/inter_sse4.h"

namespace {

// Predicts luma from a single reference straight into 8-bit samples. luma_pred drops empty blocks
// and turns the common widths into compile-time types, and luma_block then picks a copy, one
// filter pass or two from the quarter fractions FX and FY. Only the block's own columns are
// stored, though the filters read past its edges.
template <int FX, int FY, typename W>
void luma_block(u8 *dst, ptrdiff_t ds, const u8 *src, ptrdiff_t ss, W w, i32 h)
{
    // The zero-fraction cases are split off at compile time, since LUMA_TAPS[0] holds only zero
    // taps.
    if constexpr (FX == 0 && FY == 0) {
        // Bytes are copied directly: scaling by 64 and rounding back would return the same
        // samples.
        mc::copy_rows(dst, ds, src, ss, w, h);
    } else if constexpr (FY == 0) {
        // One pass leaves 64 times the sample scale, so the sink rounds: a sum of 6431 gives 100
        // and 6432 gives 101. Negative sums clip to 0.
        const mc::SampleSink<true> out{dst, ds};
        for (i32 y = 0; y < h; y++) mc::luma_h_row<false>(src + y * ss, w, mc::LUMA_TAPS[FX], out, y);
    } else if constexpr (FX == 0) {
        // Same rounding as the horizontal case. Rows from three above the block to four below it
        // are read.
        mc::luma_v_block(src, ss, w, h, mc::LUMA_TAPS[FY], mc::SampleSink<true>{dst, ds});
    } else {
        // Unbiased, the half/half sum passes 16 bits after its first shift: the samples
        // come from the 32-bit sums, ((S >> 6) + 32) >> 6 being (S + 2048) >> 12.
        mc::luma_hv_block<false, 12, 2048>(src, ss, w, h, mc::LUMA_TAPS[FX], mc::LUMA_TAPS[FY],
                                           mc::SampleSink<false>{dst, ds});
    }
}

template <int FX, int FY>
void luma_pred(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    // Needed for negative heights as well: an odd one would make the vertical strips store a row
    // above dst.
    if (w <= 0 || h <= 0) return;
    // The lambda is instantiated for widths 4, 8, 16 and 32 and once for a plain int. Any other
    // width, such as 12, takes the int form with the same results, only with its loops decided at
    // run time.
    mc::with_width(w, [&](auto width) { luma_block<FX, FY>(dst, dst_stride, src, src_stride, width, h); });
}

} // namespace

// The digits give FX, then FY, as in the template arguments.
void QuarterPelUnWP00Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<0, 0>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWP01Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<0, 1>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWP02Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<0, 2>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWP03Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<0, 3>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWP10Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<1, 0>(dst, dst_stride, src, src_stride, w, h);
}
// With both fractions nonzero, the source must extend three samples left and above, and four below
// and right of the width rounded up to 8.
void QuarterPelUnWP11Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<1, 1>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWP12Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<1, 2>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWP13Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<1, 3>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWP20Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<2, 0>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWP21Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<2, 1>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWP22Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<2, 2>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWP23Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<2, 3>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWP30Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<3, 0>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWP31Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<3, 1>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWP32Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<3, 2>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWP33Sse(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<3, 3>(dst, dst_stride, src, src_stride, w, h);
}

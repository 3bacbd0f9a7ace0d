/*
 * Produces luma prediction blocks through one template whose two parameters are the horizontal and
 * vertical quarter fractions. The exported functions only fix those parameters, giving plain
 * functions whose addresses can be stored in a table. Depending on the fractions, a block is
 * copied, filtered in one direction with a single rounding, or filtered across into a 16-bit array
 * and then down.
 */
#include "inter/luma_mc.h"

#include <algorithm>
#include <cstring>

#include "inter/mc_filter.h"

namespace {

// The branches must stay if constexpr: qpel_sum rejects fraction 0 with a static_assert, and only
// discarded branches escape instantiation.
template <int FX, int FY>
void luma_pred(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    if (w <= 0 || h <= 0) return;
    const ptrdiff_t ds = dst_stride, ss = src_stride;
    if constexpr (FX == 0 && FY == 0) {
        // memcpy requires that the source and destination rows do not overlap.
        for (i32 y = 0; y < h; y++) std::memcpy(dst + y * ds, src + y * ss, (size_t)w);
    } else if constexpr (FY == 0) {
        // The taps sum to 64, so adding 32 before the shift rounds to nearest; mc_clip is needed
        // because the negative taps can push a sum below 0 or above 255 near edges.
        for (i32 y = 0; y < h; y++, src += ss, dst += ds)
            for (i32 x = 0; x < w; x++) dst[x] = mc_clip((qpel_sum<FX>(src + x, 1) + 32) >> 6);
    } else if constexpr (FX == 0) {
        for (i32 y = 0; y < h; y++, src += ss, dst += ds)
            for (i32 x = 0; x < w; x++) dst[x] = mc_clip((qpel_sum<FY>(src + x, ss) + 32) >> 6);
    } else {
        // The first pass is kept exact (unshifted, unrounded); only the second
        // pass shifts, and its result is limited to the 16-bit range so that
        // SIMD forms holding it in 16-bit lanes agree.
        i16 t[MC_LUMA_TMP_ROWS][MC_TMP_STRIDE];
        // The taps span three rows above to four below, so the pass covers h + 7 rows and block
        // row y lands in t[y + 3].
        const u8 *s = src - 3 * ss;
        for (i32 r = 0; r < h + 7; r++, s += ss)
            for (i32 x = 0; x < w; x++) t[r][x] = (i16)qpel_sum<FX>(s + x, 1);
        for (i32 y = 0; y < h; y++, dst += ds) {
            for (i32 x = 0; x < w; x++) {
                // With both fractions 2 the sum can reach 2121600, and 2121600 >> 6 = 33150
                // exceeds 16 bits. The limit of 32767 still rounds to 512 and clips to 255, so the
                // sample is unchanged.
                const i32 u = std::clamp(qpel_sum<FY>(&t[y + 3][x], MC_TMP_STRIDE) >> 6, -32768, 32767);
                dst[x] = mc_clip((u + 32) >> 6);
            }
        }
    }
}

} // namespace

void QuarterPelUnWp00(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<0, 0>(dst, dst_stride, src, src_stride, w, h);
}
// For a vertical step from 0 to 200 just below the sample, the taps past the step sum to 14: (2800
// + 32) >> 6 = 44.
void QuarterPelUnWp01(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<0, 1>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWp02(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<0, 2>(dst, dst_stride, src, src_stride, w, h);
}
// The taps mirror those of fraction 1, so the same step gives (10000 + 32) >> 6 = 156.
void QuarterPelUnWp03(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<0, 3>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWp10(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<1, 0>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWp11(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<1, 1>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWp12(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<1, 2>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWp13(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<1, 3>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWp20(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<2, 0>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWp21(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<2, 1>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWp22(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<2, 2>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWp23(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<2, 3>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWp30(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<3, 0>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWp31(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<3, 1>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWp32(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<3, 2>(dst, dst_stride, src, src_stride, w, h);
}
void QuarterPelUnWp33(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_pred<3, 3>(dst, dst_stride, src, src_stride, w, h);
}

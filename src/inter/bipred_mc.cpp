/*
 * Portable kernels for bi-prediction, which averages two motion-compensated blocks. The first-list
 * kernels write an unclipped 16-bit prediction at 64 times the sample scale into tmp. The
 * averaging kernels then form the second prediction in a local buffer at the same scale, add tmp,
 * and only then round and clip to 8 bits, so precision is not lost between the two. Luma
 * predictions with both fractions nonzero are stored 8192 too low, and the averaging step has to
 * add that back for each such prediction.
 */
#include "inter/bipred_mc.h"

#include "common/kernel_table.h"
#include "inter/mc_filter.h"

namespace {

// Subtracted from luma predictions filtered in both directions, and added back in luma_avg.
constexpr i32 BIAS_2D = 8192;

// Writes one luma prediction; the fractions are template parameters, so each instance keeps just
// one of the four branches.
template <int FX, int FY>
void luma_first(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    if (w <= 0 || h <= 0) return;
    const ptrdiff_t ts = tmp_stride, ss = src_stride;
    if constexpr (FX == 0 && FY == 0) {
        // A whole-sample position is scaled by 64 to match the filtered ones: sample 100 becomes
        // 6400.
        for (i32 y = 0; y < h; y++, src += ss, tmp += ts)
            for (i32 x = 0; x < w; x++) tmp[x] = (i16)(64 * src[x]);
    } else if constexpr (FY == 0) {
        // A step of 1 between taps filters along the row; the vertical case below passes the
        // source stride instead.
        for (i32 y = 0; y < h; y++, src += ss, tmp += ts)
            for (i32 x = 0; x < w; x++) tmp[x] = (i16)qpel_sum<FX>(src + x, 1);
    } else if constexpr (FX == 0) {
        for (i32 y = 0; y < h; y++, src += ss, tmp += ts)
            for (i32 x = 0; x < w; x++) tmp[x] = (i16)qpel_sum<FY>(src + x, ss);
    } else {
        // Unbiased, the half/half value would reach 33150; the bias keeps both
        // passes inside 16 bits.
        i16 a[MC_LUMA_TMP_ROWS][MC_TMP_STRIDE];
        // The vertical filter needs 3 rows above the block and 4 below, so h + 7 rows are filtered
        // horizontally, starting 3 rows up.
        const u8 *s = src - 3 * ss;
        for (i32 r = 0; r < h + 7; r++, s += ss)
            for (i32 x = 0; x < w; x++) a[r][x] = (i16)(qpel_sum<FX>(s + x, 1) - BIAS_2D);
        // Row y of the block is row y + 3 of a. The second pass scales by 64 again and the shift
        // removes that, while the bias survives: a flat area of 100 gives 6400 - 8192 = -1792 in
        // a, and again -1792 in tmp.
        for (i32 y = 0; y < h; y++, tmp += ts)
            for (i32 x = 0; x < w; x++) tmp[x] = (i16)(qpel_sum<FY>(&a[y + 3][x], MC_TMP_STRIDE) >> 6);
    }
}

// (own + other + offset) >> 7: the mean of two predictions at 64 times the
// sample scale, rounded half up; offset also cancels the biases.
void average(u8 *dst, i32 dst_stride, const i16 *own, const i16 *tmp, i32 w, i32 h, i32 offset)
{
    // Both inputs advance by MC_TMP_STRIDE, so the first-list kernel must have been called with
    // that value as tmp_stride.
    const ptrdiff_t ds = dst_stride;
    // Samples 100 and 101 give (6400 + 6464 + 64) >> 7 = 101. The filters can overshoot the 8-bit
    // range, hence the clip after the shift.
    for (i32 y = 0; y < h; y++, dst += ds, own += MC_TMP_STRIDE, tmp += MC_TMP_STRIDE)
        for (i32 x = 0; x < w; x++) dst[x] = mc_clip((own[x] + tmp[x] + offset) >> 7);
}

// Forms the second prediction with luma_first and averages it with tmp. The instance knows from FX
// and FY whether its own prediction is biased, but it cannot tell for tmp, so the caller must pass
// tmp_biased nonzero exactly when tmp was made with both fractions nonzero.
template <int FX, int FY>
void luma_avg(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w, i32 h, i32 tmp_biased)
{
    if (w <= 0 || h <= 0) return;
    // Holds 64 rows of MC_TMP_STRIDE samples, so h may not exceed 64 and w may not exceed
    // MC_TMP_STRIDE.
    i16 own[64 * MC_TMP_STRIDE];  // up to 64 rows
    luma_first<FX, FY>(own, MC_TMP_STRIDE, src, src_stride, w, h);
    // The 64 is half of the divisor 128 and does the rounding. With an unbiased 6400 and a biased
    // -1792 the offset is 64 + 8192, and (6400 - 1792 + 8256) >> 7 = 100.
    const i32 offset = 64 + (tmp_biased ? BIAS_2D : 0) + (FX && FY ? BIAS_2D : 0);
    average(dst, dst_stride, own, tmp, w, h, offset);
}

} // namespace

// The sixteen wrappers from here give each fraction pair a plain function of the LumaMc16Kernel
// type. The two digits are the horizontal and then the vertical fraction, as in kt_luma_mc_idx.
void QuarterPelWp00(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<0, 0>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWp01(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<0, 1>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWp02(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<0, 2>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWp03(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<0, 3>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWp10(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<1, 0>(tmp, tmp_stride, src, src_stride, w, h);
}
// With both digits nonzero the output carries the bias, so the averaging call that follows needs
// tmp_biased set.
void QuarterPelwp11(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<1, 1>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelwp12(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<1, 2>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelwp13(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<1, 3>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWp20(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<2, 0>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWp21(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<2, 1>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWp22(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<2, 2>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelWp23(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<2, 3>(tmp, tmp_stride, src, src_stride, w, h);
}
// The vertical fraction is zero, so the output is unbiased whatever the horizontal one is.
void QuarterPelwp30(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<3, 0>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelwp31(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<3, 1>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelwp32(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<3, 2>(tmp, tmp_stride, src, src_stride, w, h);
}
void QuarterPelwp33(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    luma_first<3, 3>(tmp, tmp_stride, src, src_stride, w, h);
}

// Ignores both fractions; they are there so that the chroma kernels share one signature.
void EighthPelWp00(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32, i32)
{
    if (w <= 0 || h <= 0) return;
    const ptrdiff_t ts = tmp_stride, ss = src_stride;
    for (i32 y = 0; y < h; y++, src += ss, tmp += ts)
        for (i32 x = 0; x < w; x++) tmp[x] = (i16)(64 * src[x]);
}

void EighthPelWPX0(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32)
{
    if (w <= 0 || h <= 0) return;
    const ptrdiff_t ts = tmp_stride, ss = src_stride;
    // The coefficient table has no row for fraction 0, so fx must be at least 1; fraction 1 uses
    // row 0. kt_chroma_mc_idx picks this kernel just when fx is nonzero and fy is zero.
    const i32 *c = I_EPEL_COEFF[fx - 1];
    for (i32 y = 0; y < h; y++, src += ss, tmp += ts)
        for (i32 x = 0; x < w; x++) tmp[x] = (i16)epel_sum(c, src + x, 1);
}

void EighthPelWp0y(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32, i32 fy)
{
    if (w <= 0 || h <= 0) return;
    const ptrdiff_t ts = tmp_stride, ss = src_stride;
    // As with fx above, fy must be at least 1. The taps are one source row apart.
    const i32 *c = I_EPEL_COEFF[fy - 1];
    for (i32 y = 0; y < h; y++, src += ss, tmp += ts)
        for (i32 x = 0; x < w; x++) tmp[x] = (i16)epel_sum(c, src + x, ss);
}

// Filters horizontally into b, then vertically into tmp. Unlike the luma form it subtracts no
// bias, so chroma averaging needs no bias argument.
void EighthPelWPXy(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy)
{
    if (w <= 0 || h <= 0) return;
    const ptrdiff_t ts = tmp_stride, ss = src_stride;
    const i32 *cx = I_EPEL_COEFF[fx - 1];
    const i32 *cy = I_EPEL_COEFF[fy - 1];
    i16 b[MC_CHROMA_TMP_ROWS][MC_TMP_STRIDE];
    // The vertical filter needs one row above the block and two below, hence h + 3 rows starting
    // one row up.
    const u8 *s = src - ss;
    for (i32 r = 0; r < h + 3; r++, s += ss)
        for (i32 x = 0; x < w; x++) b[r][x] = (i16)epel_sum(cx, s + x, 1);
    // Row y of the block is row y + 1 of b. The shift drops the extra factor of 64, so the result
    // has the same scale as the one-direction kernels.
    for (i32 y = 0; y < h; y++, tmp += ts)
        for (i32 x = 0; x < w; x++) tmp[x] = (i16)(epel_sum(cy, &b[y + 1][x], MC_TMP_STRIDE) >> 6);
}

// The digits here give the fractions of the second prediction, taken from src. Those of the first
// prediction are free to differ, and tmp_biased is all that is passed on about them.
void QuarterPelWpAvg00(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<0, 0>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg01(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<0, 1>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg02(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<0, 2>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg03(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<0, 3>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg10(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<1, 0>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
// Its own prediction is biased, so with a biased tmp as well the offset becomes 64 + 8192 + 8192 =
// 16448.
void QuarterPelWpAvg11(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<1, 1>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg12(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<1, 2>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg13(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<1, 3>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg20(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<2, 0>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg21(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<2, 1>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg22(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<2, 2>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg23(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<2, 3>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg30(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<3, 0>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg31(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<3, 1>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg32(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<3, 2>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}
void QuarterPelWpAvg33(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                       i32 h, i32 tmp_biased)
{
    luma_avg<3, 3>(dst, dst_stride, src, src_stride, tmp, w, h, tmp_biased);
}

namespace {

// A chroma averaging kernel forms its own prediction with the first-list kernel of
// the same fractions, then averages it with tmp.
template <ChromaMc16Kernel First>
void chroma_avg(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w, i32 h, i32 fx,
                i32 fy)
{
    // An empty block returns before the local buffer is filled, leaving dst untouched.
    if (w <= 0 || h <= 0) return;
    i16 own[64 * MC_TMP_STRIDE];  // up to 64 rows
    First(own, MC_TMP_STRIDE, src, src_stride, w, h, fx, fy);
    // The offset is the rounding term alone, since no chroma first-list kernel here leaves a bias.
    average(dst, dst_stride, own, tmp, w, h, 64);
}

} // namespace

// fx and fy belong to the second prediction and go straight to its first-list kernel, so that
// kernel's limits on the fractions hold for these four wrappers too.
void EighthPelWpAvg00(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w, i32 h,
                      i32 fx, i32 fy)
{
    chroma_avg<EighthPelWp00>(dst, dst_stride, src, src_stride, tmp, w, h, fx, fy);
}
void EighthPelWpAvgX0(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w, i32 h,
                      i32 fx, i32 fy)
{
    chroma_avg<EighthPelWPX0>(dst, dst_stride, src, src_stride, tmp, w, h, fx, fy);
}
void EighthPelWpAvg0y(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w, i32 h,
                      i32 fx, i32 fy)
{
    chroma_avg<EighthPelWp0y>(dst, dst_stride, src, src_stride, tmp, w, h, fx, fy);
}
// Both fractions must be at least 1 here, because each one selects a coefficient row.
void EighthPelWpAvgXy(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w, i32 h,
                      i32 fx, i32 fy)
{
    chroma_avg<EighthPelWPXy>(dst, dst_stride, src, src_stride, tmp, w, h, fx, fy);
}

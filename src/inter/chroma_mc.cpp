/*
 * Builds chroma prediction blocks by copying rows, filtering once across or down, or filtering
 * both ways through a 16-bit array. The taps for fractions 1 to 7 sum to 64, so each pass scales
 * samples by 64 and costs one shift by 6. Blocks without width or height leave dst untouched.
 */
#include "inter/chroma_mc.h"

#include <algorithm>
#include <cstring>

#include "inter/mc_filter.h"

void EighthPelUnWp00(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32, i32)
{
    if (w <= 0 || h <= 0) return;
    const ptrdiff_t ds = dst_stride, ss = src_stride;
    for (i32 y = 0; y < h; y++) std::memcpy(dst + y * ds, src + y * ss, (size_t)w);
}

void EighthPelUnWpX0(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32)
{
    if (w <= 0 || h <= 0) return;
    const ptrdiff_t ds = dst_stride, ss = src_stride;
    // Row 0 holds fraction 1, so fx = 0 would index before the table.
    const i32 *c = I_EPEL_COEFF[fx - 1];
    for (i32 y = 0; y < h; y++, src += ss, dst += ds)
        for (i32 x = 0; x < w; x++) dst[x] = mc_clip((epel_sum(c, src + x, 1) + 32) >> 6);
}

void EighthPelUnWp0y(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32, i32 fy)
{
    if (w <= 0 || h <= 0) return;
    const ptrdiff_t ds = dst_stride, ss = src_stride;
    const i32 *c = I_EPEL_COEFF[fy - 1];
    for (i32 y = 0; y < h; y++, src += ss, dst += ds)
        for (i32 x = 0; x < w; x++) dst[x] = mc_clip((epel_sum(c, src + x, ss) + 32) >> 6);
}

void EighthPelUnWPXy(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy)
{
    if (w <= 0 || h <= 0) return;
    const ptrdiff_t ds = dst_stride, ss = src_stride;
    const i32 *cx = I_EPEL_COEFF[fx - 1];
    const i32 *cy = I_EPEL_COEFF[fy - 1];
    i16 t[MC_CHROMA_TMP_ROWS][MC_TMP_STRIDE];
    // The vertical taps reach one row up and two down, hence the early start and h + 3 rows; block
    // row y sits in t[y + 1].
    const u8 *s = src - ss;
    for (i32 r = 0; r < h + 3; r++, s += ss)
        for (i32 x = 0; x < w; x++) t[r][x] = (i16)epel_sum(cx, s + x, 1);
    for (i32 y = 0; y < h; y++, dst += ds) {
        for (i32 x = 0; x < w; x++) {
            // Flat samples of 100 give 6400 in t, 409600 >> 6 = 6400 here, then 100.
            const i32 u = std::clamp(epel_sum(cy, &t[y + 1][x], MC_TMP_STRIDE) >> 6, -32768, 32767);
            dst[x] = mc_clip((u + 32) >> 6);
        }
    }
}

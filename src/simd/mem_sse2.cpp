// SSE2 forms of the border extension, the 2-D copies and the zero fill.
#include "common/mem_kernels.h"
#include "simd/mem_simd.h"
#include "simd/simd_util.h"

namespace {

// n bytes from src to dst: 16-byte moves, then 8, then single bytes.
inline void copy_row(u8 *dst, const u8 *src, i32 n)
{
    i32 x = 0;
    for (; x + 32 <= n; x += 32) {
        const __m128i a = loadu(src + x), b = loadu(src + x + 16);
        storeu(dst + x, a);
        storeu(dst + x + 16, b);
    }
    for (; x + 16 <= n; x += 16) storeu(dst + x, loadu(src + x));
    if (x + 8 <= n) {
        store8(dst + x, load8(src + x));
        x += 8;
    }
    for (; x < n; x++) dst[x] = src[x];
}

} // namespace

i32 PixExtendBorderSse2(i32 skip_hor, u8 *org, i32 width, i32 height, i32 stride, i32 pad_x, i32 pad_y)
{
    if (pad_x < 0 || pad_x % 16 || stride <= 16) return PixExtendBorder(skip_hor, org, width, height, stride, pad_x, pad_y);
    if (width <= 0 || height <= 0) return 0;
    const ptrdiff_t s = stride;
    if (skip_hor != 1) {
        for (i32 y = 0; y < height; y++) {
            u8 *row = org + y * s;
            const __m128i l = _mm_set1_epi8((char)row[0]), r = _mm_set1_epi8((char)row[width - 1]);
            for (i32 x = 0; x < pad_x; x += 16) {
                storeu(row - pad_x + x, l);
                storeu(row + width + x, r);
            }
        }
    }
    // Padded rows carry their side padding, so the corners get the corner samples.
    const u8 *top = org - pad_x, *bottom = org + (height - 1) * s - pad_x;
    for (i32 k = 1; k <= pad_y; k++) {
        copy_row(const_cast<u8 *>(top) - k * s, top, stride);
        copy_row(const_cast<u8 *>(bottom) + k * s, bottom, stride);
    }
    return 0;
}

i32 MemCopy2d2dSse2(const u8 *src, u8 *dst, i32 width, i32 height, i32 stride)
{
    const ptrdiff_t s = stride;
    for (i32 y = 0; y < height; y++) copy_row(dst + y * s, src + y * s, width);
    return 0;
}

// The same moves: without aligned ones, the two copy slots need no different code.
i32 MemCopy2d2dUnAlignedSse2(const u8 *src, u8 *dst, i32 width, i32 height, i32 stride)
{
    return MemCopy2d2dSse2(src, dst, width, height, stride);
}

i32 memset_zero_align_sse2(void *dst, size_t dst_max, size_t len)
{
    if (!dst || len > dst_max) return memset_zero(dst, dst_max, len);
    u8 *d = static_cast<u8 *>(dst);
    const __m128i z = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 64 <= len; i += 64) {
        storeu(d + i, z);
        storeu(d + i + 16, z);
        storeu(d + i + 32, z);
        storeu(d + i + 48, z);
    }
    for (; i + 16 <= len; i += 16) storeu(d + i, z);
    if (i + 8 <= len) {
        store8(d + i, z);
        i += 8;
    }
    for (; i < len; i++) d[i] = 0;
    return 0;
}

// AVX forms of the border extension, the aligned-slot 2-D copy and the zero fill.
#include <immintrin.h>

#include "common/mem_kernels.h"
#include "simd/mem_simd.h"
#include "simd/simd_util.h"

namespace {

inline __m256i loadu32(const u8 *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline void storeu32(u8 *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

// n bytes from src to dst: 32-byte moves, then 16, 8 and single bytes.
inline void copy_row(u8 *dst, const u8 *src, i32 n)
{
    // After the 32-byte loop fewer than 32 bytes remain, so the 16 and 8 steps run at most once.
    // For n = 125 the moves are 64, 32, 16, 8 and five single bytes.
    i32 x = 0;
    for (; x + 64 <= n; x += 64) {
        const __m256i a = loadu32(src + x), b = loadu32(src + x + 32);
        storeu32(dst + x, a);
        storeu32(dst + x + 32, b);
    }
    for (; x + 32 <= n; x += 32) storeu32(dst + x, loadu32(src + x));
    if (x + 16 <= n) {
        storeu(dst + x, loadu(src + x));
        x += 16;
    }
    if (x + 8 <= n) {
        store8(dst + x, load8(src + x));
        x += 8;
    }
    for (; x < n; x++) dst[x] = src[x];
}

} // namespace

i32 PixExtendBorderAvx(i32 skip_hor, u8 *org, i32 width, i32 height, i32 stride, i32 pad_x, i32 pad_y)
{
    // The side loops write whole vectors: a pad_x of 40 would store 64 bytes a side, and the left
    // one would overwrite the row's first 24 samples.
    if (pad_x < 0 || pad_x % 32 || stride <= 32) return PixExtendBorder(skip_hor, org, width, height, stride, pad_x, pad_y);
    // An empty picture has no edge samples to read, so it leaves before row[width - 1] is formed.
    if (width <= 0 || height <= 0) return 0;
    const ptrdiff_t s = stride;
    if (skip_hor != 1) {
        for (i32 y = 0; y < height; y++) {
            u8 *row = org + y * s;
            const __m256i l = _mm256_set1_epi8((char)row[0]), r = _mm256_set1_epi8((char)row[width - 1]);
            for (i32 x = 0; x < pad_x; x += 32) {
                storeu32(row - pad_x + x, l);
                storeu32(row + width + x, r);
            }
        }
    }
    // Padded rows carry their side padding, so the corners get the corner samples.
    const u8 *top = org - pad_x, *bottom = org + (height - 1) * s - pad_x;
    // Each copy takes stride bytes from the start of the left padding, which spans both paddings
    // when stride is width + 2 * pad_x. This has to follow the side loop, whose output it
    // replicates.
    for (i32 k = 1; k <= pad_y; k++) {
        copy_row(const_cast<u8 *>(top) - k * s, top, stride);
        copy_row(const_cast<u8 *>(bottom) + k * s, bottom, stride);
    }
    return 0;
}

// One stride steps both blocks, and bytes of a destination row past width keep their values.
i32 MemCopy2d2dAvx(const u8 *src, u8 *dst, i32 width, i32 height, i32 stride)
{
    const ptrdiff_t s = stride;
    for (i32 y = 0; y < height; y++) copy_row(dst + y * s, src + y * s, width);
    return 0;
}

i32 memset_zero_align_avx(void *dst, size_t dst_max, size_t len)
{
    // From here len is at most dst_max, so the loops test len alone.
    if (!dst || len > dst_max) return memset_zero(dst, dst_max, len);
    u8 *d = static_cast<u8 *>(dst);
    const __m256i z = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 128 <= len; i += 128) {
        storeu32(d + i, z);
        storeu32(d + i + 32, z);
        storeu32(d + i + 64, z);
        storeu32(d + i + 96, z);
    }
    // A len of 200 takes one 128-byte round, two 32-byte stores and one 8-byte store, with no
    // single bytes.
    for (; i + 32 <= len; i += 32) storeu32(d + i, z);
    if (i + 16 <= len) {
        storeu(d + i, _mm_setzero_si128());
        i += 16;
    }
    if (i + 8 <= len) {
        store8(d + i, _mm_setzero_si128());
        i += 8;
    }
    for (; i < len; i++) d[i] = 0;
    return 0;
}

// SSE2 and AVX forms of the border extension, the 2-D copies and the zero fill
// (slots 104-107). Every move is unaligned, so no form needs aligned rows; each
// writes exactly the bytes of its portable kernel, and arguments outside the
// decoder's use (a padding width that is not a multiple of the vector size, a
// fill longer than its destination) go to the portable kernel.
#pragma once
#include <cstddef>

#include "common/types.h"

i32 PixExtendBorderSse2(i32 skip_hor, u8 *org, i32 width, i32 height, i32 stride, i32 pad_x, i32 pad_y);
i32 PixExtendBorderAvx(i32 skip_hor, u8 *org, i32 width, i32 height, i32 stride, i32 pad_x, i32 pad_y);
i32 MemCopy2d2dSse2(const u8 *src, u8 *dst, i32 width, i32 height, i32 stride);
i32 MemCopy2d2dAvx(const u8 *src, u8 *dst, i32 width, i32 height, i32 stride);
i32 MemCopy2d2dUnAlignedSse2(const u8 *src, u8 *dst, i32 width, i32 height, i32 stride);
i32 memset_zero_align_sse2(void *dst, size_t dst_max, size_t len);
i32 memset_zero_align_avx(void *dst, size_t dst_max, size_t len);

// Border extension, 2-D block copies and the zero fill (portable forms).
#pragma once
#include <cstddef>

#include "common/kernel_table.h"
#include "common/types.h"

// Pads one plane: pad_x columns left and right of each row (unless skip_hor is 1),
// then pad_y padded rows above and below. Returns 0 or the first failing fill's code.
i32 PixExtendBorder(i32 skip_hor, u8 *org, i32 width, i32 height, i32 stride, i32 pad_x, i32 pad_y);
// Copies width bytes of height rows, both stride bytes apart (source first).
i32 MemCopy2d2d(const u8 *src, u8 *dst, i32 width, i32 height, i32 stride);
i32 memset_zero(void *dst, size_t dst_max, size_t len);

// Slots 104-107: the portable kernels, then the SSE2 and AVX forms of slot 104
// and of slots 105-107, each family with its own installer (src/simd).
void svac3d_fill_portable_mem(SVAC3D_FXN_TABLE *t);
void SVAC3D_InitBorderExtendFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);
void SVAC3D_InitMemFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);

/*
 * Provides the portable plane padding, block copy and zero fill, and puts them into their table
 * slots. The bulk work goes through the checked helpers, and a failure there ends the kernel with
 * -1, leaving earlier rows written.
 */
#include "common/mem_kernels.h"

#include "common/secmem.h"

i32 PixExtendBorder(i32 skip_hor, u8 *org, i32 width, i32 height, i32 stride, i32 pad_x, i32 pad_y)
{
    if (width <= 0 || height <= 0) return 0;
    const ptrdiff_t s = stride;
    // With skip_hor 1 the side columns must already be filled, because the vertical pass copies
    // them too.
    if (skip_hor != 1) {
        for (i32 y = 0; y < height; y++) {
            u8 *row = org + y * s;
            if (sec_memset(row - pad_x, (size_t)pad_x, row[0], (size_t)pad_x)) return -1;
            if (sec_memset(row + width, (size_t)pad_x, row[width - 1], (size_t)pad_x)) return -1;
        }
    }
    if (pad_y == 0) return 0;
    // Padded rows carry their side padding, so the corners get the corner samples.
    const u8 *top = org - pad_x;
    const u8 *bottom = org + (height - 1) * s - pad_x;
    for (i32 k = 1; k <= pad_y; k++) {
        // A whole stride is copied from pad_x left of the picture, so the row and its side padding
        // travel together.
        if (sec_memcpy((u8 *)top - k * s, (size_t)stride, top, (size_t)stride)) return -1;
        if (sec_memcpy((u8 *)bottom + k * s, (size_t)stride, bottom, (size_t)stride)) return -1;
    }
    return 0;
}

i32 MemCopy2d2d(const u8 *src, u8 *dst, i32 width, i32 height, i32 stride)
{
    const ptrdiff_t s = stride;
    for (i32 y = 0; y < height; y++) {
        if (sec_memcpy(dst + y * s, (size_t)width, src + y * s, (size_t)width)) return -1;
    }
    return 0;
}

i32 memset_zero(void *dst, size_t dst_max, size_t len) { return sec_memset(dst, dst_max, 0, len) ? -1 : 0; }

#include "common/kernel_table.h"

void svac3d_fill_portable_mem(SVAC3D_FXN_TABLE *t)
{
    t->PixExtendBorderFxn = PixExtendBorder;
    t->MemCopy2d2dFxn = MemCopy2d2d;
    // The portable copy needs no alignment, so it serves both copy slots.
    t->MemCopy2d2dUnAlignedFxn = MemCopy2d2d;
    t->MemsetZeroFxn = memset_zero;
}

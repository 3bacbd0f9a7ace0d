/*
 * Range-checks 64-bit sizes before the block manager's i32 count.
 */
#include "picture/geometry.h"

#include <cstdint>

void *svac3_alloc_block(SVAC3D_MM *mm, u32 align, u64 size)
{
    // Unchecked, 4294967300 would narrow to 4 bytes.
    if (size > (u64)INT32_MAX) {
        mm->iMallocOk = 0;
        return nullptr;
    }
    return SVAC3D_MmMalloc(mm, (i32)size, align);
}

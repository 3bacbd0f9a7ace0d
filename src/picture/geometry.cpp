#include "picture/geometry.h"

#include <cstdint>

#include "dec_obj.h"

void *svac3_alloc_block(svac3d_dec_obj *dec, u64 size)
{
    if (size > (u64)INT32_MAX) {
        dec->mm.iMallocOk = 0;
        return nullptr;
    }
    return SVAC3D_MmMalloc(&dec->mm, (i32)size, dec->mem_align);
}

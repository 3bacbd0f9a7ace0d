#include "common/secmem.h"

extern "C" {
#include <safe_mem_lib.h>
}

// The checked library refuses blocks above its own size limit; decoder buffers
// stay far below it (the largest is the stream buffer of 4096x4096 pictures).
int sec_memcpy(void *dst, size_t dst_size, const void *src, size_t count)
{
    if (count == 0) return 0;
    return memcpy_s(dst, dst_size, src, count) != 0;
}

int sec_memmove(void *dst, size_t dst_size, const void *src, size_t count)
{
    if (count == 0) return 0;
    return memmove_s(dst, dst_size, src, count) != 0;
}

int sec_memset(void *dst, size_t dst_size, int value, size_t count)
{
    if (count == 0) return 0;
    return memset_s(dst, dst_size, value, count) != 0;
}

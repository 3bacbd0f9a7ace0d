// Bounds-checked copies and fills. Every bulk copy or fill of the decoder goes
// through these, so a size mistake becomes an error return instead of an overrun.
// Each returns 0 on success and non-zero when the count exceeds the destination
// size or an argument is invalid.
#pragma once
#include <cstddef>

int sec_memcpy(void *dst, size_t dst_size, const void *src, size_t count);
int sec_memmove(void *dst, size_t dst_size, const void *src, size_t count);
int sec_memset(void *dst, size_t dst_size, int value, size_t count);

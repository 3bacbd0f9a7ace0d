// Loads and stores of part of a vector, for the SIMD kernel files. The helpers
// have internal linkage, so each file compiled with its own instruction set
// keeps its own copy and none reaches baseline code through the linker.
#pragma once
#include <emmintrin.h>

#include <cstring>

#include "common/types.h"

static inline __m128i load4(const void *p)
{
    i32 v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
static inline void store4(void *p, __m128i v)
{
    const i32 x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}
static inline __m128i load8(const void *p) { return _mm_loadl_epi64(static_cast<const __m128i *>(p)); }
static inline void store8(void *p, __m128i v) { _mm_storel_epi64(static_cast<__m128i *>(p), v); }
static inline __m128i loadu(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
static inline void storeu(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }
// The high eight bytes of v.
static inline void store8_high(void *p, __m128i v) { store8(p, _mm_srli_si128(v, 8)); }

// The first n bytes (0..16) at p, the other lanes zero; reads nothing past them.
static inline __m128i load_n(const void *p, int n)
{
    const u8 *b = static_cast<const u8 *>(p);
    switch (n) {
    case 16: return loadu(b);
    case 12: return _mm_unpacklo_epi64(load8(b), load4(b + 8));
    case 8: return load8(b);
    case 4: return load4(b);
    default: {
        alignas(16) u8 tmp[16] = {};
        if (n > 0) std::memcpy(tmp, b, (size_t)n);
        return _mm_load_si128(reinterpret_cast<const __m128i *>(tmp));
    }
    }
}
// The first n bytes (0..16) of v to p.
static inline void store_n(void *p, __m128i v, int n)
{
    u8 *b = static_cast<u8 *>(p);
    switch (n) {
    case 16: storeu(b, v); return;
    case 12:
        store8(b, v);
        store4(b + 8, _mm_srli_si128(v, 8));
        return;
    case 8: store8(b, v); return;
    case 4: store4(b, v); return;
    default: {
        alignas(16) u8 tmp[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(tmp), v);
        if (n > 0) std::memcpy(b, tmp, (size_t)n);
    }
    }
}

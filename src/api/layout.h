/* Byte layout of the interface records, checked at compile time by the library
 * (C++) and by a C translation unit of the tests, so both compilers agree with it.
 * 32-bit hosts build against fixed offsets: addresses 4 bytes wide, the 64-bit
 * fields at offset 8. 64-bit targets keep the natural layout of the header.
 * Kept C-compatible on purpose. */
#ifndef SVAC3D_API_LAYOUT_H
#define SVAC3D_API_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include "svac3d.h"

#ifdef __cplusplus
#define SVAC3D_LAYOUT_ASSERT(cond, what) static_assert(cond, what)
#else
#define SVAC3D_LAYOUT_ASSERT(cond, what) _Static_assert(cond, what)
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
#define SVAC3D_LAYOUT_PTR 4
#define SVAC3D_AT(off32, off64) (off32)
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
#define SVAC3D_LAYOUT_PTR 8
#define SVAC3D_AT(off32, off64) (off64)
#else
#error "only 32-bit and 64-bit targets are laid out"
#endif

#define SVAC3D_FIELD(T, f, off, width)                                                         \
    SVAC3D_LAYOUT_ASSERT(offsetof(T, f) == (off) && sizeof(((T *)0)->f) == (width), #T "." #f)

/* Creation record: eleven words on 32-bit targets. */
SVAC3D_FIELD(SVAC3D_INIT_PARAM, pUserData, 0, SVAC3D_LAYOUT_PTR);
SVAC3D_FIELD(SVAC3D_INIT_PARAM, iMaxWidth, SVAC3D_AT(4, 8), 4);
SVAC3D_FIELD(SVAC3D_INIT_PARAM, iMaxHeight, SVAC3D_AT(8, 12), 4);
SVAC3D_FIELD(SVAC3D_INIT_PARAM, iMaxRefNum, SVAC3D_AT(12, 16), 4);
SVAC3D_FIELD(SVAC3D_INIT_PARAM, iBitDepth, SVAC3D_AT(16, 20), 4);
SVAC3D_FIELD(SVAC3D_INIT_PARAM, iThreadNum, SVAC3D_AT(20, 24), 4);
SVAC3D_FIELD(SVAC3D_INIT_PARAM, eThreadType, SVAC3D_AT(24, 28), 4);
SVAC3D_FIELD(SVAC3D_INIT_PARAM, eOutputOrder, SVAC3D_AT(28, 32), 4);
SVAC3D_FIELD(SVAC3D_INIT_PARAM, MallocFxn, SVAC3D_AT(32, 40), SVAC3D_LAYOUT_PTR);
SVAC3D_FIELD(SVAC3D_INIT_PARAM, FreeFxn, SVAC3D_AT(36, 48), SVAC3D_LAYOUT_PTR);
SVAC3D_FIELD(SVAC3D_INIT_PARAM, LogFxn, SVAC3D_AT(40, 56), SVAC3D_LAYOUT_PTR);
SVAC3D_LAYOUT_ASSERT(sizeof(SVAC3D_INIT_PARAM) == SVAC3D_AT(44, 64), "SVAC3D_INIT_PARAM size");

/* Version record: 80 bytes everywhere. */
SVAC3D_FIELD(SVAC3D_VERSION, VersionText, 0, 48);
SVAC3D_FIELD(SVAC3D_VERSION, DateText, 48, 28);
SVAC3D_FIELD(SVAC3D_VERSION, Value, 76, 4);
SVAC3D_LAYOUT_ASSERT(sizeof(SVAC3D_VERSION) == 80, "SVAC3D_VERSION size");

/* Input record. */
SVAC3D_FIELD(SVAC3D_IN_ARGS, pStream, 0, SVAC3D_LAYOUT_PTR);
SVAC3D_FIELD(SVAC3D_IN_ARGS, StreamLen, SVAC3D_AT(4, 8), 4);
SVAC3D_FIELD(SVAC3D_IN_ARGS, TimeStamp, SVAC3D_AT(8, 16), 8);
SVAC3D_FIELD(SVAC3D_IN_ARGS, DecodeMode, SVAC3D_AT(16, 24), 4);

/* Output record: on 32-bit targets its fields end at byte 180, the most a call writes. */
SVAC3D_FIELD(SVAC3D_OUT_ARGS, pUserData, 0, SVAC3D_LAYOUT_PTR);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, UsedLen, SVAC3D_AT(4, 8), 4);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, TimeStamp, SVAC3D_AT(8, 16), 8);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, PicType, SVAC3D_AT(16, 24), 4);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, DecodeStatus, SVAC3D_AT(20, 28), 4);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, PicWidth, SVAC3D_AT(24, 32), 4);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, PicHeight, SVAC3D_AT(28, 36), 4);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, LumaStride, SVAC3D_AT(32, 40), 4);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, ChromaStride, SVAC3D_AT(36, 44), 4);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, LumaBitDepth, SVAC3D_AT(40, 48), 4);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, ChromaBitDepth, SVAC3D_AT(44, 52), 4);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, Reserved0, SVAC3D_AT(48, 56), 20);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, SideDataLen, SVAC3D_AT(68, 76), 4);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, pSideData, SVAC3D_AT(72, 80), SVAC3D_LAYOUT_PTR);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, Reserved1, SVAC3D_AT(76, 88), 4);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, CuStat, SVAC3D_AT(80, 92), 4 * SVAC3D_CU_STAT_NUM);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, DecodeOrderIdx, SVAC3D_AT(152, 164), 4);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, Reserved2, SVAC3D_AT(156, 168), 4);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, pPlane, SVAC3D_AT(160, 176), 3 * SVAC3D_LAYOUT_PTR);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, Reserved3, SVAC3D_AT(172, 200), 4);
SVAC3D_FIELD(SVAC3D_OUT_ARGS, ErrorFlag, SVAC3D_AT(176, 204), 4);

/* Record sizes. A 32-bit Windows compiler aligns 64-bit fields to 8 bytes, which
 * pads the ends of the two call records (never written). */
#if SVAC3D_LAYOUT_PTR == 8
SVAC3D_LAYOUT_ASSERT(sizeof(SVAC3D_IN_ARGS) == 32, "SVAC3D_IN_ARGS size");
SVAC3D_LAYOUT_ASSERT(sizeof(SVAC3D_OUT_ARGS) == 208, "SVAC3D_OUT_ARGS size");
#elif defined(_WIN32)
SVAC3D_LAYOUT_ASSERT(sizeof(SVAC3D_IN_ARGS) == 24, "SVAC3D_IN_ARGS size");
SVAC3D_LAYOUT_ASSERT(sizeof(SVAC3D_OUT_ARGS) == 184, "SVAC3D_OUT_ARGS size");
#else
SVAC3D_LAYOUT_ASSERT(sizeof(SVAC3D_IN_ARGS) == 20, "SVAC3D_IN_ARGS size");
SVAC3D_LAYOUT_ASSERT(sizeof(SVAC3D_OUT_ARGS) == 180, "SVAC3D_OUT_ARGS size");
#endif

#endif /* SVAC3D_API_LAYOUT_H */

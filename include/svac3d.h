/* SVAC3 video decoder library: public C interface. */
#ifndef SVAC3D_H
#define SVAC3D_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define SVAC3D_API __declspec(dllexport)
#else
#define SVAC3D_API __attribute__((visibility("default")))
#endif

/* Status codes. */
#define SVAC3D_OK                0x00000000u
#define SVAC3D_ERR_INVALID_ARG   0xF0401000u
#define SVAC3D_ERR_HANDLE        0xF0401001u
#define SVAC3D_ERR_MALLOC        0xF0402000u
#define SVAC3D_ERR_WIDTH         0xF0402001u
#define SVAC3D_ERR_HEIGHT        0xF0402002u
#define SVAC3D_ERR_REF_NUM       0xF0402003u
#define SVAC3D_ERR_THREAD        0xF0402004u
#define SVAC3D_ERR_MALLOC_FXN    0xF0402005u
#define SVAC3D_ERR_FREE_FXN      0xF0402006u
#define SVAC3D_ERR_LOG_FXN       0xF0402007u
#define SVAC3D_ERR_SEI           0xF0402009u
#define SVAC3D_ERR_NAL           0xF0404001u
#define SVAC3D_ERR_SEQ_HEADER    0xF0404002u
#define SVAC3D_ERR_PPS           0xF0404003u
#define SVAC3D_ERR_PIC_HEADER    0xF0404004u
#define SVAC3D_ERR_PATCH         0xF0404005u
#define SVAC3D_ERR_CTU           0xF0404006u
#define SVAC3D_ERR_REPEAT_DOI    0xF0404007u
#define SVAC3D_ERR_THREAD_INIT   0xE0404008u
#define SVAC3D_ERR_BIT_DEPTH     0xE0404009u

/* Log levels. */
#define SVAC3D_LOG_ERROR   0
#define SVAC3D_LOG_WARNING 1
#define SVAC3D_LOG_INFO    2

/* Thread types. */
#define SVAC3D_SINGLE_THREAD 0u
#define SVAC3D_MULTI_THREAD  1u

/* Output orders. */
#define SVAC3D_DECODE_ORDER  0u
#define SVAC3D_DISPLAY_ORDER 1u

typedef void *(*SVAC3D_MALLOC_FXN)(void *pUserData, size_t size);
typedef void (*SVAC3D_FREE_FXN)(void *pUserData, void *address);
typedef void (*SVAC3D_LOG_FXN)(void *pUserData, int32_t level, const char *format, ...);

/* Creation record. The library may write eOutputOrder (an invalid value becomes 1). */
typedef struct SVAC3D_INIT_PARAM {
    void *pUserData;
    int32_t iMaxWidth;    /* 114 .. 4096 */
    int32_t iMaxHeight;   /* 114 .. 4096 */
    int32_t iMaxRefNum;   /* 0 .. 15 */
    int32_t iBitDepth;    /* 8 */
    int32_t iThreadNum;   /* 2 .. 4, read only with SVAC3D_MULTI_THREAD */
    uint32_t eThreadType; /* SVAC3D_SINGLE_THREAD or SVAC3D_MULTI_THREAD */
    uint32_t eOutputOrder; /* SVAC3D_DECODE_ORDER or SVAC3D_DISPLAY_ORDER */
    SVAC3D_MALLOC_FXN MallocFxn;
    SVAC3D_FREE_FXN FreeFxn;
    SVAC3D_LOG_FXN LogFxn;
} SVAC3D_INIT_PARAM;

/* Version record: 80 bytes. */
typedef struct SVAC3D_VERSION {
    char VersionText[48];
    char DateText[28];
    uint32_t Value;
} SVAC3D_VERSION;

/* Decode modes (SVAC3D_IN_ARGS.DecodeMode). */
#define SVAC3D_DECODE_NORMAL 0u
#define SVAC3D_DECODE_END    1u /* end of stream: stream call only */

/* Result of the stream call besides SVAC3D_OK and the error codes: the input is used
 * up (DecodeStatus SVAC3D_STATUS_NEED_DATA); hand in the next chunk. */
#define SVAC3D_NEED_DATA 1u

/* Outcome of a decode call (SVAC3D_OUT_ARGS.DecodeStatus). */
#define SVAC3D_STATUS_PICTURE    0u /* a picture is described */
#define SVAC3D_STATUS_NEED_DATA  1u /* the input is used up */
#define SVAC3D_STATUS_NO_PICTURE 2u /* no picture is left or was finished */
#define SVAC3D_STATUS_NONE       3u /* no outcome */

#define SVAC3D_CU_STAT_NUM 18

/* Input of a decode call. In single-thread mode the access-unit call rewrites
 * pStream in place (emulation-prevention bytes are removed), so it is not const. */
typedef struct SVAC3D_IN_ARGS {
    uint8_t *pStream;     /* never NULL, not even with StreamLen 0 */
    uint32_t StreamLen;
    uint64_t TimeStamp;
    uint32_t DecodeMode;  /* SVAC3D_DECODE_NORMAL or SVAC3D_DECODE_END */
} SVAC3D_IN_ARGS;

/* Output of a decode call. A call that describes no picture leaves the picture
 * fields as they were; planes, side data and statistics stay owned by the
 * decoder and are valid until the next decode call on the instance. */
typedef struct SVAC3D_OUT_ARGS {
    void *pUserData;
    uint32_t UsedLen;        /* input bytes consumed by this call */
    uint64_t TimeStamp;
    uint32_t PicType;        /* 0 I, 1 P, 2 B, 3 other */
    uint32_t DecodeStatus;   /* SVAC3D_STATUS_* */
    uint32_t PicWidth;
    uint32_t PicHeight;
    uint32_t LumaStride;
    uint32_t ChromaStride;
    uint32_t LumaBitDepth;
    uint32_t ChromaBitDepth;
    uint32_t Reserved0[5];   /* not written */
    uint32_t SideDataLen;
    uint8_t *pSideData;      /* SEI user data attached to the picture */
    uint32_t Reserved1;      /* not written */
    uint32_t CuStat[SVAC3D_CU_STAT_NUM];
    uint32_t DecodeOrderIdx;
    uint32_t Reserved2;      /* always 0 */
    uint8_t *pPlane[3];      /* sample (0, 0) of Y, Cb and Cr */
    uint32_t Reserved3;      /* always 0 */
    uint32_t ErrorFlag;      /* a NAL unit failed since the previous picture started */
} SVAC3D_OUT_ARGS;

SVAC3D_API uint32_t svac3d_create(void **phHandle, SVAC3D_INIT_PARAM *pstInitParam);
SVAC3D_API uint32_t svac3d_decode_stream(void *hHandle, SVAC3D_IN_ARGS *pstInArgs, SVAC3D_OUT_ARGS *pstOutArgs);
SVAC3D_API uint32_t svac3d_decode_au(void *hHandle, SVAC3D_IN_ARGS *pstInArgs, SVAC3D_OUT_ARGS *pstOutArgs);
SVAC3D_API uint32_t svac3d_destroy(void *hHandle);
SVAC3D_API uint32_t svac3d_get_version(SVAC3D_VERSION *pVersion);

SVAC3D_API uint32_t RZ_SVAC3D_Create(void **phHandle, SVAC3D_INIT_PARAM *pstInitParam);
SVAC3D_API uint32_t RZ_SVAC3D_DecodeStream(void *hHandle, SVAC3D_IN_ARGS *pstInArgs, SVAC3D_OUT_ARGS *pstOutArgs);
SVAC3D_API uint32_t RZ_SVAC3D_DecodeAU(void *hHandle, SVAC3D_IN_ARGS *pstInArgs, SVAC3D_OUT_ARGS *pstOutArgs);
SVAC3D_API uint32_t RZ_SVAC3D_Destroy(void *hHandle);
SVAC3D_API uint32_t RZ_SVAC3D_GetVersion(SVAC3D_VERSION *pVersion);

SVAC3D_API uint32_t KV_SVAC3D_Create(void **phHandle, SVAC3D_INIT_PARAM *pstInitParam);
SVAC3D_API uint32_t KV_SVAC3D_DecodeStream(void *hHandle, SVAC3D_IN_ARGS *pstInArgs, SVAC3D_OUT_ARGS *pstOutArgs);
SVAC3D_API uint32_t KV_SVAC3D_DecodeAU(void *hHandle, SVAC3D_IN_ARGS *pstInArgs, SVAC3D_OUT_ARGS *pstOutArgs);
SVAC3D_API uint32_t KV_SVAC3D_Destroy(void *hHandle);
SVAC3D_API uint32_t KV_SVAC3D_GetVersion(SVAC3D_VERSION *pVersion);

#ifdef __cplusplus
}
#endif

#endif /* SVAC3D_H */

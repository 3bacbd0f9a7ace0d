// Log helpers: every message goes to the host's log function with its user value.
#pragma once
#include "svac3d.h"

// Where a helper below the stage functions reports: the host's log function and the
// user value it is called with.
struct svac3d_log_sink {
    void *pUserData;
    SVAC3D_LOG_FXN LogFxn;
};

// dec is any record with pUserData and LogFxn (the decoder object, the creation record
// or a log sink).
#define SVAC3D_LOG(dec, level, ...) (dec)->LogFxn((dec)->pUserData, (level), __VA_ARGS__)

// Logs the failed condition and goes on.
#define SVAC3D_ASSERT_LOG(dec, cond)                                                           \
    do {                                                                                       \
        if (!(cond)) SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] assert: %s\n", __func__, __LINE__, #cond); \
    } while (0)

// Logs the failed condition and returns the given code from the calling function.
#define SVAC3D_ASSERT_RET(dec, cond, code)                                                     \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] Assert Warning: condition %s not match.\n", __func__, __LINE__, #cond); \
            return (code);                                                                     \
        }                                                                                      \
    } while (0)

// Reports a failed callee and passes its result on.
#define SVAC3D_CHECK_RET(dec, call)                                                            \
    do {                                                                                       \
        u32 ret_ = (u32)(call);                                                                \
        if (ret_ != SVAC3D_OK) {                                                               \
            SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "%s check  err, ret = 0x%x\n", #call, ret_);    \
            return ret_;                                                                       \
        }                                                                                      \
    } while (0)

// A failed bounds-checked copy or fill: log and return -1.
#define SVAC3D_SEC_CHECK(dec, call)                                                            \
    do {                                                                                       \
        if ((call) != 0) {                                                                     \
            SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] sec func failed!\n", __func__, __LINE__); \
            return (u32)-1;                                                                    \
        }                                                                                      \
    } while (0)

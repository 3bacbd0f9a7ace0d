// Worker pool and the row synchronisation of parallel decoding.
#pragma once
#include "common/types.h"

struct SVAC3D_THREAD_FIELDS {
    void *thread_pool;
    void *thread_ctx;
    i32 thread_num;
};

// Set-up and tear-down over the pool's own fields. What the pool later needs of the
// decoder (its size limits, the object its thread contexts copy) is passed in, so this
// folder never sees the decoder object.
i32 ThreadpoolInit(SVAC3D_THREAD_FIELDS *threads, i32 thread_num);
i32 ThreadpoolCreate(SVAC3D_THREAD_FIELDS *threads);
void ThreadpoolDestroy(SVAC3D_THREAD_FIELDS *threads);

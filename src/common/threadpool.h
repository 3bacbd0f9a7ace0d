// Worker pool and the row synchronisation of parallel decoding.
#pragma once
#include "common/types.h"

struct SVAC3D_THREAD_FIELDS {
    void *thread_pool;
    void *thread_ctx;
    i32 thread_num;
};

i32 ThreadpoolInit(svac3d_dec_obj *dec, i32 thread_num);
i32 ThreadpoolCreate(svac3d_dec_obj *dec);
void ThreadpoolDestroy(svac3d_dec_obj *dec);

#include "common/threadpool.h"

#include "api/dec_obj.h"

i32 ThreadpoolInit(svac3d_dec_obj *dec, i32 thread_num)
{
    dec->threads.thread_num = thread_num;
    return 0;
}

i32 ThreadpoolCreate(svac3d_dec_obj *) { return 0; }

void ThreadpoolDestroy(svac3d_dec_obj *) {}

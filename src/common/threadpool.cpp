/*
 * Records the requested thread count; creation just returns 0 and destruction does nothing.
 */
#include "common/threadpool.h"

i32 ThreadpoolInit(SVAC3D_THREAD_FIELDS *threads, i32 thread_num)
{
    threads->thread_num = thread_num;
    return 0;
}

i32 ThreadpoolCreate(SVAC3D_THREAD_FIELDS *) { return 0; }

void ThreadpoolDestroy(SVAC3D_THREAD_FIELDS *) {}

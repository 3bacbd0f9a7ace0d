// Block manager: every decoding buffer comes from the host allocator through it
// and lives until the instance is destroyed.
#pragma once
#include "common/types.h"
#include "svac3d.h"

constexpr int MAX_MEM_BLOCK_NUM = 512;

struct SVAC3D_MM {
    void *pUserData;
    u32 iMallocOk;     // cleared by the first failed allocation, never set again
    i32 iMemBlockIdx;
    void *pMemBlock[MAX_MEM_BLOCK_NUM];
    SVAC3D_MALLOC_FXN MallocFxn;
    SVAC3D_FREE_FXN FreeFxn;
};

void SVAC3D_InitMM(svac3d_dec_obj *dec);
void *SVAC3D_MmMalloc(SVAC3D_MM *mm, i32 size, u32 align);
void SVAC3D_DestroyMM(svac3d_dec_obj *dec);

void *SVAC3D_MallocHandle(const SVAC3D_INIT_PARAM *param, i32 size, u32 align);
void SVAC3D_FreeHandle(SVAC3D_FREE_FXN free_fxn, void *user, void *address);

// Block manager: every decoding buffer comes from the host allocator through it
// and lives until the instance is destroyed.
#pragma once
#include "common/log.h"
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

// An empty manager over the host's allocation and release functions.
void SVAC3D_InitMM(SVAC3D_MM *mm, void *user, SVAC3D_MALLOC_FXN malloc_fxn, SVAC3D_FREE_FXN free_fxn);
void *SVAC3D_MmMalloc(SVAC3D_MM *mm, i32 size, u32 align);
// Returns every block to the host; a damaged block count is reported to log instead.
void SVAC3D_DestroyMM(SVAC3D_MM *mm, svac3d_log_sink log);

void *SVAC3D_MallocHandle(const SVAC3D_INIT_PARAM *param, i32 size, u32 align);
void SVAC3D_FreeHandle(SVAC3D_FREE_FXN free_fxn, void *user, void *address);

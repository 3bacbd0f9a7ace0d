#include "common/mm.h"

#include "common/log.h"
#include "common/secmem.h"

void SVAC3D_InitMM(SVAC3D_MM *mm, void *user, SVAC3D_MALLOC_FXN malloc_fxn, SVAC3D_FREE_FXN free_fxn)
{
    mm->pUserData = user;
    mm->iMallocOk = 1;
    mm->iMemBlockIdx = 0;
    mm->MallocFxn = malloc_fxn;
    mm->FreeFxn = free_fxn;
}

// The mask is formed in uintptr_t: a 32-bit -align would clear the high half of a
// 64-bit address.
static inline uintptr_t align_up(uintptr_t p, u32 align)
{
    const uintptr_t a = align;
    return (p + a - 1) & (uintptr_t)(-(intptr_t)a);
}

void *SVAC3D_MmMalloc(SVAC3D_MM *mm, i32 size, u32 align)
{
    // A negative size never reaches the host; the sum is formed in 64 bits so the
    // overflow test needs no signed wrap.
    const i64 total = (i64)size + (i64)align;
    if (size < 0 || total > INT32_MAX) mm->iMallocOk = 0;
    if (align == 0) {
        mm->iMallocOk = 0;
        return nullptr;
    }
    if (mm->iMemBlockIdx >= MAX_MEM_BLOCK_NUM) {
        mm->iMallocOk = 0;
        return nullptr;
    }
    if (!mm->iMallocOk) return nullptr;
    void *raw = mm->MallocFxn(mm->pUserData, (size_t)total);
    if (!raw) {
        mm->iMallocOk = 0;
        return nullptr;
    }
    (void)sec_memset(raw, (size_t)total, 0, (size_t)total);
    mm->pMemBlock[mm->iMemBlockIdx++] = raw;
    return (void *)align_up((uintptr_t)raw, align);
}

void SVAC3D_DestroyMM(SVAC3D_MM *mm, svac3d_log_sink log)
{
    if (mm->iMemBlockIdx > MAX_MEM_BLOCK_NUM || mm->iMemBlockIdx < 0) {
        SVAC3D_LOG(&log, SVAC3D_LOG_ERROR, "SVAC3D_DestroyMM: iMemBlockIdx[%d] is invalid!\n", mm->iMemBlockIdx);
        return;
    }
    for (i32 i = 0; i < mm->iMemBlockIdx; i++) {
        if (mm->pMemBlock[i]) {
            mm->FreeFxn(mm->pUserData, mm->pMemBlock[i]);
            mm->pMemBlock[i] = nullptr;
        }
    }
}

void *SVAC3D_MallocHandle(const SVAC3D_INIT_PARAM *param, i32 size, u32 align)
{
    // The offset to the raw address is kept in one byte before the result.
    if (size <= 0 || align == 0 || align > 255) return nullptr;
    const i64 total = (i64)size + (i64)align;
    if (total > INT32_MAX) return nullptr;
    void *raw = param->MallocFxn(param->pUserData, (size_t)total);
    if (!raw) {
        SVAC3D_LOG(param, SVAC3D_LOG_ERROR, "malloc for decoder handle failed\n");
        return nullptr;
    }
    (void)sec_memset(raw, (size_t)total, 0, (size_t)total);
    const uintptr_t r = (uintptr_t)raw;
    uintptr_t a = align_up(r, align);
    if (a == r) a = r + align;
    u8 *res = (u8 *)raw + (a - r);
    res[-1] = (u8)(a - r);
    return res;
}

void SVAC3D_FreeHandle(SVAC3D_FREE_FXN free_fxn, void *user, void *address)
{
    if (!address) return;
    u8 *a = (u8 *)address;
    free_fxn(user, a - a[-1]);
}

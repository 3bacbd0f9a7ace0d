// Creation, destruction and the version record.
#include "api/handles.h"
#include "common/cpu.h"
#include "common/log.h"
#include "common/secmem.h"
#include "dec_obj.h"

namespace {

// Builds a decoder instance from the caller's parameter record, tears it down again and reports
// the version. Creation validates the record, allocates the object, selects kernels, copies the
// settings and then starts the memory manager that supplies the stream buffers. Only a completely
// built instance gets the magic word and a place on the list of live handles, which the destroy
// and decode calls consult before they read the object. Failures after the object exists share one
// unwinding routine. The prefixed entry points all end in the same functions, so a handle from one
// family works with the others.
constexpr i32 MIN_SIZE = 114;
constexpr i32 MAX_SIZE = 4096;
constexpr u32 MAX_REF = 15;
constexpr i32 MIN_THREADS = 2;
constexpr i32 MAX_THREADS = 4;
constexpr u64 BIG_PICTURE = 1920ull * 1088ull;
constexpr u32 DEFAULT_STREAM_BUF = 3133440; // 1.5 x 1920 x 1088

const SVAC3D_VERSION kVersion = {"reza3rar 1.0.0.20", "2024-11-26", 7};

// Stops at the first invalid field and returns its code. LogFxn must already be known to be set,
// since every message goes through it.
u32 check_param(SVAC3D_INIT_PARAM *p)
{
    if (!p->MallocFxn) {
        SVAC3D_LOG(p, SVAC3D_LOG_ERROR, "SVAC3D_Create : pstInitParam->MallocFxn is NULL !\n");
        return SVAC3D_ERR_MALLOC_FXN;
    }
    if (!p->FreeFxn) {
        SVAC3D_LOG(p, SVAC3D_LOG_ERROR, "SVAC3D_Create : pstInitParam->FreeFxn is NULL !\n");
        return SVAC3D_ERR_FREE_FXN;
    }
    if (p->eOutputOrder > SVAC3D_DISPLAY_ORDER) {
        SVAC3D_LOG(p, SVAC3D_LOG_WARNING,
                   "SVAC3D_Create : pstInitParam->eOutputOrder is invalid, default to be SVAC3D_DISPLAY_ORDER!\n");
        // Written into the caller's own record, and kept there even if a later check makes
        // creation fail.
        p->eOutputOrder = SVAC3D_DISPLAY_ORDER;
    }
    if (p->iMaxWidth < MIN_SIZE || p->iMaxWidth > MAX_SIZE) {
        SVAC3D_LOG(p, SVAC3D_LOG_ERROR, "SVAC3D_Create : pstInitParam->iMaxWidth should be in the range of %d ~ %d !\n",
                   MIN_SIZE, MAX_SIZE);
        return SVAC3D_ERR_WIDTH;
    }
    if (p->iMaxHeight < MIN_SIZE || p->iMaxHeight > MAX_SIZE) {
        SVAC3D_LOG(p, SVAC3D_LOG_ERROR, "SVAC3D_Create : pstInitParam->iMaxHeight should be in the range of %d ~ %d !\n",
                   MIN_SIZE, MAX_SIZE);
        return SVAC3D_ERR_HEIGHT;
    }
    // The cast makes a negative count huge, so one comparison covers both ends: -1 becomes
    // 4294967295 and is refused.
    if ((u32)p->iMaxRefNum > MAX_REF) {
        SVAC3D_LOG(p, SVAC3D_LOG_ERROR, "SVAC3D_Create : pstInitParam->iMaxRefNum should be in the range of 0 ~ %d !\n",
                   (int)MAX_REF);
        return SVAC3D_ERR_REF_NUM;
    }
    if (p->iBitDepth != 8) {
        SVAC3D_LOG(p, SVAC3D_LOG_ERROR, "SVAC3D_Create : pstInitParam->iBitDepth should be 8 !\n");
        return SVAC3D_ERR_BIT_DEPTH;
    }
    if (p->eThreadType > SVAC3D_MULTI_THREAD) {
        SVAC3D_LOG(p, SVAC3D_LOG_ERROR, "SVAC3D_Create : pstInitParam->eThreadType should be 0 or 1 !\n");
        return SVAC3D_ERR_THREAD;
    }
    // iThreadNum is ignored in single-thread mode, so callers may leave any value there.
    if (p->eThreadType == SVAC3D_MULTI_THREAD && (p->iThreadNum < MIN_THREADS || p->iThreadNum > MAX_THREADS)) {
        SVAC3D_LOG(p, SVAC3D_LOG_ERROR,
                   "SVAC3D_Create : pstInitParam->iThreadNum should be in the range of %d ~ %d ! %d is invalid\n",
                   MIN_THREADS, MAX_THREADS, p->iThreadNum);
        return SVAC3D_ERR_THREAD;
    }
    return SVAC3D_OK;
}

// The table is filled from the detected processor flags. Passing 0 to install_kernels instead
// selects the portable kernels.
void fill_kernel_table(svac3d_dec_obj *dec)
{
    dec->cpu_flags = SVAC3D_DetectCpu();
    install_kernels(&dec->FxnTable, dec->cpu_flags);
}

// This size also bounds the longest NAL unit the stream call can hold, since a unit that fills the
// buffer is dropped. An area of exactly 1920x1088 still gets the default, while 1920x1120 gets 3 x
// 2150400 = 6451200 bytes. The largest case, 4096x4096, needs 50331648 bytes, which fits the i32
// taken by the allocator.
u32 stream_buffer_size(u32 max_width, u32 max_height)
{
    const u64 area = (u64)max_width * max_height;
    return area > BIG_PICTURE ? (u32)(3 * area) : DEFAULT_STREAM_BUF;
}

void init_fields(svac3d_dec_obj *dec, const SVAC3D_INIT_PARAM *p)
{
    dec->mem_align = 64;
    dec->pUserData = p->pUserData;
    // Both dimensions are rounded up to a multiple of 32 before the buffer size is computed: 1080
    // becomes 1088, 114 becomes 128 and 4096 is unchanged.
    dec->max_width = ((u32)p->iMaxWidth + 31) & ~31u;
    dec->max_height = ((u32)p->iMaxHeight + 31) & ~31u;
    dec->max_ref_num = (u32)p->iMaxRefNum;
    dec->bit_depth = (u32)p->iBitDepth;
    dec->stream_buf_size = stream_buffer_size(dec->max_width, dec->max_height);
    // Keeps the caller's choice, which decides whether a thread pool has to be destroyed later;
    // thread_mode below is what the decode calls follow.
    dec->thread_type = p->eThreadType;
    // Row-parallel decoding is not wired yet: pool instances decode on the calling thread.
    dec->thread_mode = SVAC3D_SINGLE_THREAD;
    // All ones means that no stamp has arrived yet. The first stream call sees it and fills the
    // whole history with its own stamp.
    dec->pic_time_stamp = ~0ull;
    for (u64 &t : dec->time_stamp_hist) t = ~0ull;
    dec->output_order = p->eOutputOrder;
    dec->MallocFxn = p->MallocFxn;
    dec->FreeFxn = p->FreeFxn;
    dec->LogFxn = p->LogFxn;
    dec->pb_libpic_frm_idx = -1;
    dec->pb_libpic_library_index = -1;
    dec->pb_libpic_empty = 1;
    dec->libpic_store = {};
    dec->crr_collecting = 0;
    dec->collect_state = 0;
}

// Undoes a partly built instance. The memory manager lives inside dec, so it is destroyed before
// the object itself is freed. The handle is not on the live list at this point and needs no
// removal.
u32 fail_created(svac3d_dec_obj *dec, void **phHandle, u32 code)
{
    if (dec->thread_type == SVAC3D_MULTI_THREAD) ThreadpoolDestroy(&dec->threads);
    SVAC3D_DestroyMM(&dec->mm, dec_log(dec));
    SVAC3D_FreeHandle(dec->FreeFxn, dec->pUserData, dec);
    *phHandle = nullptr;
    return code;
}

} // namespace

extern "C" {

// An argument, parameter or object allocation error returns without writing *phHandle; later
// failures set it to null. On success the caller owns the instance and releases it with the
// destroy call.
SVAC3D_API uint32_t svac3d_create(void **phHandle, SVAC3D_INIT_PARAM *pstInitParam)
{
    if (!pstInitParam || !phHandle) return SVAC3D_ERR_INVALID_ARG;
    // Tested ahead of check_param, which could not report anything without a log function.
    if (!pstInitParam->LogFxn) return SVAC3D_ERR_LOG_FXN;
    const u32 ret = check_param(pstInitParam);
    if (ret != SVAC3D_OK) return ret;

    auto *dec = (svac3d_dec_obj *)SVAC3D_MallocHandle(pstInitParam, (i32)sizeof(svac3d_dec_obj), 32);
    if (!dec) {
        SVAC3D_LOG(pstInitParam, SVAC3D_LOG_ERROR, "SVAC3D_Create : p_dec_obj malloc failed!\n");
        return SVAC3D_ERR_MALLOC;
    }

    fill_kernel_table(dec);
    init_fields(dec, pstInitParam);

    // Needs the callbacks and user pointer copied by init_fields, and has to come before the first
    // SVAC3D_MmMalloc.
    SVAC3D_InitMM(&dec->mm, dec->pUserData, dec->MallocFxn, dec->FreeFxn);
    (void)svac3_dpb_init(dec);
    (void)InitFrame(dec);
    (void)svac3_cabac_init(dec);

    dec->stream_buf = (u8 *)SVAC3D_MmMalloc(&dec->mm, (i32)dec->stream_buf_size, dec->mem_align);
    // The results of the three initialisers above are discarded, so this flag is the only test
    // made before creation goes on.
    if (!dec->mm.iMallocOk) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "ISVAC3D_Create : malloc failed!\n");
        return fail_created(dec, phHandle, SVAC3D_ERR_MALLOC);
    }

    dec->stream_held = 0;
    // Every instance dispatches NAL units on the calling thread for now, which
    // starts with the picture boundary passed.
    dec->boundary_passed = 1;
    if (pstInitParam->eThreadType == SVAC3D_MULTI_THREAD) {
        // The pool's threads are created only if its initialisation succeeded; a negative result
        // from either step fails the creation.
        if (ThreadpoolInit(&dec->threads, pstInitParam->iThreadNum) < 0 || ThreadpoolCreate(&dec->threads) < 0)
            return fail_created(dec, phHandle, SVAC3D_ERR_THREAD_INIT);
        dec->nal_list.bs_buf = (u8 *)SVAC3D_MmMalloc(&dec->mm, (i32)dec->stream_buf_size, dec->mem_align);
        // A failed allocation here is reported as a thread initialisation error, unlike the one
        // for stream_buf.
        if (!dec->mm.iMallocOk) return fail_created(dec, phHandle, SVAC3D_ERR_THREAD_INIT);
    }

    // Set last, so a handle that failed to build never passes the checks of the other calls.
    dec->magic = SVAC3D_HANDLE_MAGIC;
    svac3d_handle_add(dec);
    *phHandle = dec;
    return SVAC3D_OK;
}

// Null gives the argument error, and a second destroy of the same handle gives the handle error.
// The handle leaves the list before anything is released, so later calls refuse it while teardown
// runs.
SVAC3D_API uint32_t svac3d_destroy(void *hHandle)
{
    if (!hHandle) return SVAC3D_ERR_INVALID_ARG;
    // A destroyed handle is off the list: refused without reading the freed object.
    if (!svac3d_handle_live(hHandle)) return SVAC3D_ERR_HANDLE;
    auto *dec = (svac3d_dec_obj *)hHandle;
    if (dec->magic != SVAC3D_HANDLE_MAGIC) return SVAC3D_ERR_HANDLE;
    (void)svac3d_handle_remove(hHandle);
    if (dec->thread_type == SVAC3D_MULTI_THREAD) ThreadpoolDestroy(&dec->threads);
    SVAC3D_DestroyMM(&dec->mm, dec_log(dec));
    // The list already refuses the handle; a cleared word helps a host reading a dump.
    dec->magic = 0;
    // The free function and user pointer are read after the manager's teardown but before the
    // object holding them goes away.
    const SVAC3D_FREE_FXN free_fxn = dec->mm.FreeFxn;
    void *user = dec->mm.pUserData;
    SVAC3D_FreeHandle(free_fxn, user, dec);
    return SVAC3D_OK;
}

SVAC3D_API uint32_t svac3d_get_version(SVAC3D_VERSION *pVersion)
{
    if (!pVersion) return SVAC3D_ERR_INVALID_ARG;
    // The copy returns 0 on success, which equals SVAC3D_OK, so its result serves directly as the
    // status.
    return (u32)sec_memcpy(pVersion, sizeof(SVAC3D_VERSION), &kVersion, sizeof(SVAC3D_VERSION));
}

SVAC3D_API uint32_t RZ_SVAC3D_Create(void **phHandle, SVAC3D_INIT_PARAM *pstInitParam)
{
    return svac3d_create(phHandle, pstInitParam);
}
SVAC3D_API uint32_t RZ_SVAC3D_DecodeStream(void *hHandle, SVAC3D_IN_ARGS *pstInArgs, SVAC3D_OUT_ARGS *pstOutArgs)
{
    return svac3d_decode_stream(hHandle, pstInArgs, pstOutArgs);
}
SVAC3D_API uint32_t RZ_SVAC3D_DecodeAU(void *hHandle, SVAC3D_IN_ARGS *pstInArgs, SVAC3D_OUT_ARGS *pstOutArgs)
{
    return svac3d_decode_au(hHandle, pstInArgs, pstOutArgs);
}
SVAC3D_API uint32_t RZ_SVAC3D_Destroy(void *hHandle) { return svac3d_destroy(hHandle); }
SVAC3D_API uint32_t RZ_SVAC3D_GetVersion(SVAC3D_VERSION *pVersion) { return svac3d_get_version(pVersion); }

// This family forwards through the RZ_ functions, so a change made there affects these calls as
// well.
SVAC3D_API uint32_t KV_SVAC3D_Create(void **phHandle, SVAC3D_INIT_PARAM *pstInitParam)
{
    return RZ_SVAC3D_Create(phHandle, pstInitParam);
}
SVAC3D_API uint32_t KV_SVAC3D_DecodeStream(void *hHandle, SVAC3D_IN_ARGS *pstInArgs, SVAC3D_OUT_ARGS *pstOutArgs)
{
    return RZ_SVAC3D_DecodeStream(hHandle, pstInArgs, pstOutArgs);
}
SVAC3D_API uint32_t KV_SVAC3D_DecodeAU(void *hHandle, SVAC3D_IN_ARGS *pstInArgs, SVAC3D_OUT_ARGS *pstOutArgs)
{
    return RZ_SVAC3D_DecodeAU(hHandle, pstInArgs, pstOutArgs);
}
SVAC3D_API uint32_t KV_SVAC3D_Destroy(void *hHandle) { return RZ_SVAC3D_Destroy(hHandle); }
SVAC3D_API uint32_t KV_SVAC3D_GetVersion(SVAC3D_VERSION *pVersion) { return RZ_SVAC3D_GetVersion(pVersion); }

} // extern "C"

// The decoder object: the whole state of one instance and the handle the host holds.
// It is made of the records of every folder, so it sits above them all; code below
// the stage functions takes the records it uses, not this object.
// Field order matters: a thread context copies every field before `ctu`.
#pragma once
#include <type_traits>

#include "bitstream/bitreader.h"
#include "bitstream/headers.h"
#include "bitstream/libpic_store.h"
#include "bitstream/nal.h"
#include "common/kernel_table.h"
#include "common/log.h"
#include "common/mm.h"
#include "common/threadpool.h"
#include "common/types.h"
#include "parse/ctu.h"
#include "parse/sbac.h"
#include "picture/dpb.h"
#include "picture/frame_status.h"
#include "svac3d.h"

constexpr u32 SVAC3D_HANDLE_MAGIC = 0x11335577u;

struct alignas(32) svac3d_dec_obj {
    void *pUserData;
    u32 cpu_flags;
    u32 mem_align;
    u64 pic_time_stamp;
    u64 time_stamp_hist[3];
    u32 thread_mode;
    u32 thread_type;
    u32 output_order;
    u32 max_width;
    u32 max_height;
    u32 max_ref_num;
    u32 bit_depth;
    u32 boundary_passed;
    u32 au_mode;
    u32 au_last_nal;
    u32 pic_finished;
    u32 magic;
    REZA3RarBitStream bitstream;
    u8 *stream_buf;
    u32 stream_held;
    u32 stream_buf_size;
    u32 stream_scanned;  // held bytes already searched for the next start code
    u32 first_error[2];
    u32 nal_trimmed;     // zero bytes trimmed off the end of the unit being decoded
    svac3_rec_frame_status rec_frame_status;
    svac3_patch_record patch_record;
    SVAC3D_MALLOC_FXN MallocFxn;
    SVAC3D_FREE_FXN FreeFxn;
    SVAC3D_LOG_FXN LogFxn;
    SVAC3D_MM mm;
    SVAC3D_FXN_TABLE FxnTable;
    SVAC3D_THREAD_FIELDS threads;
    svac3_nal_list nal_list;
    svac3_nal_header nal_header;
    u32 crr_collecting;
    u32 collect_state;
    u32 bit_depth_internal;
    i32 doi_cycle;
    i32 last_doi;
    i32 max_dpb;
    svac3_frm pb_frm[MAX_PB_SIZE];
    svac3_seq_header sqh;
    svac3_pps pps;
    svac3_pic_header pic_header;
    svac3_patch_header patch_header;
    svac3_sei sei;
    svac3_sbac *sbac;
    i32 libpic_no_output;
    i32 pb_libpic_frm_idx;
    i32 pb_libpic_library_index;
    i32 pb_libpic_empty;
    svac3_libpic_store libpic_store;
    svac3_ctu ctu;
    alignas(32) i16 bipred_buf[2][4096];
    // The process's list of live handles (api/handles.h); behind the fields that
    // thread contexts copy.
    svac3d_dec_obj *next_live;
};

// Thread contexts are plain copies of the object's prefix.
static_assert(std::is_standard_layout_v<svac3d_dec_obj>);
static_assert(std::is_trivially_copyable_v<svac3d_dec_obj>);

// The decoder's host log function with its user value, for helpers that only report.
inline svac3d_log_sink dec_log(const svac3d_dec_obj *dec) { return {dec->pUserData, dec->LogFxn}; }

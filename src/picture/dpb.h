// Frame records and the decoded-picture buffer: free-frame choice, the decode-order
// wrap, the library-picture slot, reference marking and the reference lists.
#pragma once
#include "bitstream/headers.h"
#include "common/types.h"

struct svac3d_dec_obj;

constexpr int MAX_PB_SIZE = 34;       // frame records in the decoder object
constexpr i32 MAX_USED_FRAMES = 17;   // records that get buffers: 15 references + 2
constexpr u32 CU_STAT_BYTES = SVAC3D_CU_STAT_NUM * sizeof(u32);
constexpr u32 SIDE_DATA_BYTES = MAX_USER_DATA_LENS;

struct svac3_ref_list {
    u32 ref_cnt;  // references found, not the list length
    i32 ref_frm_idx[MAX_NUM_REF_PICS];  // by list position; 0 where nothing was found
    i32 ref_poi[MAX_NUM_REF_PICS];
};

struct svac3_frm {
    u32 decoded;  // every patch of the picture was decoded
    u64 TimeStamp;
    u32 display_width;
    u32 display_height;
    i32 poi;
    u8 *plane_buf[3];  // Y, Cb, Cr inside the frame's block
    u8 *plane_org[3];  // sample (0, 0) of the picture in each plane
    u8 *out_plane[3];
    u32 first_error[2];
    u32 *cu_stat;      // SVAC3D_CU_STAT_NUM counts
    u8 pic_type;
    u8 *side_data;     // SIDE_DATA_BYTES of SEI user data
    u32 side_data_len;
    u32 doi;
    i32 dtr;           // decode order, lowered by 256 at every later wrap
    i32 display_order;
    i32 picture_output_delay;
    u8 is_ref;
    u8 need_output;
    svac3_ref_list ref_list[2];
    u32 frm_idx;
    // Line lengths of this picture: a later picture of another width must not change
    // how a waiting frame is handed out.
    u32 frame_stride;
    u32 frame_stride_c;
    // Set once the picture has reported predicting from a reference it cannot read;
    // rows on worker threads share the record, so it is set atomically.
    u32 no_ref_logged;
};

u32 svac3_dpb_init(svac3d_dec_obj *dec);
// Lowest free record, or -1.
i32 svac3_dpb_get_empty_frm(svac3d_dec_obj *dec);
// Keeps decode orders of held frames below the new cycle when the 8-bit index wraps.
void svac3_dpb_minus_cycle(svac3d_dec_obj *dec);
// The one library picture, held outside the normal reference marking.
void svac3_dpb_move_ref_lib_out(svac3d_dec_obj *dec);
void svac3_dpb_move_ref_lib_in(svac3d_dec_obj *dec, svac3_frm *frm);
void svac3_dpb_dump(svac3d_dec_obj *dec);

// Reference marking after every picture header.
u32 svac3_dpb_make_rpl_doi(svac3_pic_header *ph);
void svac3_dpb_mark_refp(svac3d_dec_obj *dec);
u32 svac3_dpb_check_repeat_doi(svac3d_dec_obj *dec, svac3_pic_header *ph);
// Distinct references of the current picture against the creation limit.
u32 svac3_check_ref(svac3d_dec_obj *dec);
// Reference lists of the picture just started.
void svac3_dpb_refp_list_init(svac3d_dec_obj *dec);

// Header records: one of each kind in the decoder object, overwritten by the next.
#pragma once
#include "common/types.h"
#include "svac3d.h"

constexpr int MAX_NUM_REF_PICS = 17;  // list entries; at most 16 are used
constexpr int MAX_NUM_RPLS = 64;      // list sets per prediction list; at most 63 are used
constexpr u32 MAX_USER_DATA_LENS = 65536;

constexpr u8 PIC_TYPE_I = 1;
constexpr u8 PIC_TYPE_P = 2;

// One reference-picture list. No pointers: the picture header copies it whole.
struct svac3_rpl {
    u32 ref_pic_num;
    u32 ref_active_num;
    i32 ref_pics[MAX_NUM_REF_PICS];  // accumulated decode-order distance, or a library index
    i32 ref_doi[MAX_NUM_REF_PICS];
    u32 reference_to_libpic_flag;
    u32 libpic_index_flag[MAX_NUM_REF_PICS];
};

struct svac3_seq_header {
    u32 valid;
    u8 profile_id;
    u8 libpic_stream_flag;
    u8 libpic_enable_flag;
    u8 encoding_precision;
    u8 output_reorder_delay;
    u8 low_delay;
    u32 horizontal_size;
    u32 vertical_size;
    u32 pic_width_in_luma;
    u32 pic_height_in_luma;
    u8 log2_max_cu_width_height;
    u8 log2_min_cu_size;
    u8 log2_max_part_ratio;
    u8 max_split_times;
    u8 min_qt_size;
    u8 max_bt_size;
    u8 log2_max_eqt_size;
    u32 rpl1_index_flag;
    u32 rpl1_same_flag;
    svac3_rpl rpls_l0[MAX_NUM_RPLS];
    svac3_rpl rpls_l1[MAX_NUM_RPLS];
    u32 rpls_l0_num;
    u32 rpls_l1_num;
    u32 num_ref_default_active_minus1[2];
    u8 pmc_enable_flag;
    u8 delta_qp_enable_flag;
    u8 mcabac_enable_flag;
    u8 sao_enable_flag;
    u32 cross_patch_filter_flag;
    u32 patch_width;   // in CTUs
    u32 patch_height;  // in CTUs
    u32 patch_num;
    u32 patch_cols;
    u32 patch_rows;
    u32 lcu_size;
    u32 pic_width_in_lcu;
    u32 pic_height_in_lcu;
};

struct svac3_pps {
    u32 valid;
    u8 loop_filter_disable_flag;
    u8 loop_filter_param_flag;
    u32 fixed_qp_flag;
    u8 pps_delta_qp_flag;
    u8 log2_cu_qp_group;
};

struct svac3_pic_header {
    u32 valid;
    i32 pic_display_order;
    i32 rpl_l0_idx;  // -1 when the list was not chosen by index
    i32 rpl_l1_idx;
    svac3_rpl rpl_l0;
    svac3_rpl rpl_l1;
    u8 picture_type;
    i32 lf_alpha_offset;
    i32 lf_beta_offset;
    i8 pic_cb_qp_offset;
    i8 pic_cr_qp_offset;
    u32 cu_qp_group_size;  // luma samples; 0 when CUs code no delta QP
    u32 decode_order_index;
    i32 picture_output_delay;
    u32 pic_qp;
    i32 pic_library_index;
};

struct svac3_patch_header {
    u8 patch_sao_enable[3];  // Y, Cb, Cr
    u8 patch_fixed_qp;
    u8 patch_qp;
    u32 patch_idx;
    u32 patch_lcu_col;
    u32 patch_lcu_row;
    u32 patch_first_lcu;
};

struct svac3_patch_record {
    u32 patch_hdr_read;
    u32 patch_start_lcu;
    svac3_patch_header patch_hdr_copy;
};

// SEI user data waiting for the next picture end.
struct svac3_sei {
    u8 user_data[MAX_USER_DATA_LENS];
    u32 user_data_len;
};

struct svac3d_dec_obj;
struct REZA3RarBitStream;

// Header parsers; each returns SVAC3D_OK or its layer's code.
u32 dec_eco_rlp(svac3d_dec_obj *dec, REZA3RarBitStream *bs, svac3_rpl *rpl, const svac3_seq_header *sqh);
u32 decode_seq_header(svac3d_dec_obj *dec, REZA3RarBitStream *bs, void *pUserData, SVAC3D_LOG_FXN LogFxn);
u32 decode_pps_header(svac3d_dec_obj *dec, REZA3RarBitStream *bs, void *pUserData, SVAC3D_LOG_FXN LogFxn);
u32 decode_pic_header(svac3d_dec_obj *dec, REZA3RarBitStream *bs, void *pUserData, SVAC3D_LOG_FXN LogFxn);
u32 decode_patch_header(svac3d_dec_obj *dec, REZA3RarBitStream *bs);
u32 decode_sei(svac3d_dec_obj *dec, REZA3RarBitStream *bs);
u32 decode_surveillance_extension(svac3d_dec_obj *dec, REZA3RarBitStream *bs);

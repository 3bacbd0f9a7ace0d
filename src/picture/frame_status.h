// Geometry of the picture being decoded and every per-picture map. The maps are
// allocated once for the largest picture and addressed with the current one's
// geometry: a per-4x4 entry of luma (x, y) at (y / 4) * frame_width_in_4x4 + x / 4,
// a chroma_cbf_map entry at (y / 8) * (frame_width_in_4x4 / 2) + x / 8, a per-CTU
// entry at ry * frame_width_in_lcu + rx, and the motion records of CTU row r from
// record r * (CTU size / 4) * frame_width_in_4x4 of mv_info_pool on.
#pragma once
#include "common/types.h"
#include "inter/mvinfo.h"

struct svac3d_dec_obj;
struct svac3_frm;
struct svac3_sao_param;

struct svac3_rec_frame_status {
    u32 first_patch_flag;  // set once a patch begins at CTU 0
    u32 frame_width;
    u32 frame_height;
    u32 frame_stride;      // luma line length of the open picture
    u32 frame_stride_c;
    u32 frame_width_in_lcu;
    u32 frame_height_in_lcu;
    u32 frame_width_in_4x4;
    u32 frame_height_in_4x4;
    MvInfo *mv_info_pool;  // one segment per CTU row
    i8 *ipm_map;           // luma intra mode per 4x4, -1 for not intra
    u32 max_4x4_num;
    u8 *luma_cbf_map;
    u8 *chroma_cbf_map;    // one entry per 8x8 luma area
    u32 *mv_idx_map;
    u32 *mv_info_num;      // records used per CTU row
    u8 *db_saved_bs;       // 32 bytes per CTU row
    u8 *line_pix_buf[3];   // bottom sample row of each CTU row, sample x at x + 1
    u8 *skip_map;
    i8 *qp_map;
    svac3_sao_param *sao_param_map;  // per CTU
    u8 *sao_src_frame;     // deblocked samples before SAO, frame geometry
    u8 *sao_src_org[3];    // origins with the longest line, fixed at creation
    svac3_frm *cur_frm;    // the open picture, null between pictures
    u32 *decode_order_map; // 0xFFFFFFFF for units not yet decoded
    u8 *log2w_map;
    u8 *log2h_map;
    u8 *patch_map;         // per CTU
    u8 *patch_sao_map;     // per patch index: SAO switches, bit c for component c
    // What the open picture has received, so that it is finished with nothing left
    // over from an earlier picture and handed out flagged when it is not whole.
    u8 *ctu_state;         // per CTU: CTU_EMPTY, CTU_DECODED or CTU_FILLED
    u32 patch_seen[8];     // patch indices of the open picture, one bit each
    u32 pic_damaged;       // the open picture is handed out with its error flag set
    // The open picture's patch grid, fixed at its start like its geometry.
    u32 frame_patch_width;
    u32 frame_patch_height;
    u32 frame_patch_cols;
    u32 frame_patch_num;
    // A picture header opens one picture at most: set when it has, cleared by the
    // next good picture header. closed_frm is that picture once it was finished.
    u32 header_used;
    svac3_frm *closed_frm;
};

// States of a CTU in ctu_state.
constexpr u8 CTU_EMPTY = 0;
constexpr u8 CTU_DECODED = 1;
constexpr u8 CTU_FILLED = 2;  // never decoded: holds the fill samples

constexpr u32 DB_SAVED_BS_BYTES = 32;  // per CTU row
constexpr u32 PATCH_SAO_ENTRIES = 256; // one per 8-bit patch index

// Allocates every map for the largest picture. Failures show in the block manager's flag.
void InitFrame(svac3d_dec_obj *dec);
// Resets the maps that say what the picture has decoded so far, over the current
// picture's size. Returns 0 or -1 (a failed fill, logged).
u32 init_rec_frame_status_on_first_patch(svac3d_dec_obj *dec);
// Clears the per-row motion-record counts of the current picture; 0 or -1.
u32 svac3_reset_mv_info_num(svac3d_dec_obj *dec, const char *caller, int line);

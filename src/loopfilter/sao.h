// Sample adaptive offset of a CTU, applied one CTU row and column behind deblocking on a
// window moved 4 samples up and left (in chroma too), and the restoration of edge-offset
// samples that looked across a patch boundary.
#pragma once
#include "common/types.h"

struct svac3d_dec_obj;
struct svac3_ctu;
struct svac3_patch_header;
struct svac3_rec_frame_status;
struct SVAC3D_FXN_TABLE;

// Window parts, in the order they are listed and restored.
constexpr u32 SAO_PART_CURR = 0;
constexpr u32 SAO_PART_TOP = 1;
constexpr u32 SAO_PART_LEFT = 2;
constexpr u32 SAO_PART_TOP_LEFT = 3;

// Built per CTU; the edge kernel takes a pointer to it and reads the four border flags only.
struct SaoEdgeInfo {
    u32 iLeftBorder;  // the CTU lies in the picture's first column
    u32 iTopBorder;
    u32 iRightBorder;
    u32 iBottomBorder;
    u32 iPartKind[4];  // the parts that exist: current, left, top, top-left
    u32 iPartNum;
    // Patch-edge flags by part kind, all 0 when filtering may cross patches.
    u32 iVerPatchEdge[4];
    u32 iHorPatchEdge[4];
    u32 iCornerPatchEdge[4];  // top-left: 2 for the 135-degree corner, 1 for the 45-degree one
};

// Applies SAO to the CTU whose top-left luma sample is (x, y); ctu is the CTU just
// deblocked, read for its size only. Always 0.
u32 sao_filter(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x, u32 y);

// Keeps the SAO switches of the patch being started under its index, for the CTUs of
// its last row that are filtered after the next patch's header has been read.
void sao_note_patch(svac3_rec_frame_status &rs, const svac3_patch_header &ph);
// Whether the patch holding CTU (rx, ry) enables SAO for any component.
bool sao_patch_enabled(const svac3_rec_frame_status &rs, u32 rx, u32 ry);

// Border flags, window parts and, unless cross_patch, patch-edge flags of CTU (rx, ry).
SaoEdgeInfo sao_edge_info(const svac3_rec_frame_status &rs, u32 rx, u32 ry, bool cross_patch);

// SAO of CTU (rx, ry) of the open picture of rs. Every CTU copies its own deblocked area
// into sao_src_frame, whatever its mode and its patch's switches, and nothing else:
// each of those bytes then has one writer, even with rows filtered on several threads.
void sao_ctu(const SVAC3D_FXN_TABLE &kt, svac3_rec_frame_status &rs, u32 ctb_log2, bool cross_patch, u32 rx,
             u32 ry);

// Patch-edge restoration of the window of one component, part by part in the order of
// info's part list; pic, src, w and h as below.
void sao_restore_window(u8 *pic, const u8 *src, i32 stride, u32 eo_class, const SaoEdgeInfo &info, i32 w, i32 h);
// Patch-edge restoration of one window part of one component: the samples whose
// edge-offset comparison crossed a patch boundary get their sao_src_frame value back.
// pic and src point at the CTU's first sample (xc, yc) in the picture and in the copy;
// w and h are the CTU's extent in the picture; v, h_edge and k the part's flags.
void sao_restore_curr_blk(u8 *pic, const u8 *src, i32 stride, u32 eo_class, const SaoEdgeInfo &info, u32 v,
                          u32 h_edge, u32 k, i32 w, i32 h);
void sao_restore_top_blk(u8 *pic, const u8 *src, i32 stride, u32 eo_class, const SaoEdgeInfo &info, u32 v,
                         u32 h_edge, u32 k, i32 w);
void sao_restore_left_blk(u8 *pic, const u8 *src, i32 stride, u32 eo_class, const SaoEdgeInfo &info, u32 v,
                          u32 h_edge, u32 k, i32 h);
void sao_restore_top_left_blk(u8 *pic, const u8 *src, i32 stride, u32 eo_class, u32 v, u32 h_edge, u32 k);

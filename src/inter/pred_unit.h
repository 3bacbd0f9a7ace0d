// Prediction of an inter CU (its one prediction unit): its motion, its motion record,
// and the motion-compensated luma and chroma samples written into the picture.
#pragma once
#include "common/kernel_table.h"
#include "common/log.h"
#include "common/types.h"

struct svac3d_dec_obj;
struct svac3_ctu;
struct svac3_frm;
struct svac3_rec_frame_status;
struct CuInfo;

// What inter reconstruction uses of the decoder besides the picture's maps and CTU.
struct InterEnv {
    const SVAC3D_FXN_TABLE *kernels;
    svac3d_log_sink log;
    const svac3_frm *frames;  // the decoded-picture buffer
    i32 frame_count;          // its records in use
    u32 encoding_precision;
};

InterEnv inter_env(const svac3d_dec_obj *ctx);

// Reference frame idx of the buffer, or null when it holds no finished picture: a record
// out of range, the picture being decoded, or one not decoded to its end (whose samples
// and borders other rows may still be writing). Such references are read as mid-grey.
const svac3_frm *mc_reference(const InterEnv &env, const svac3_frm *cur, u32 idx);

// Motion-compensation vector component: mv clipped so that the block at pos (of a
// picture size samples long) starts at most 7 samples past the picture's end and 39
// before its start, the upper bound applied first.
i32 mc_clip_mv(i32 mv, u32 size, u32 pos);

// w x h luma block at dst from the reference block at src (its integer position),
// quarter fractions fx and fy.
void luma_mc(const SVAC3D_FXN_TABLE &t, u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 fx, i32 fy,
             i32 w, i32 h);
// One chroma block likewise, eighth fractions.
void chroma_mc(const SVAC3D_FXN_TABLE &t, u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 fx, i32 fy,
               i32 w, i32 h);

// Derives the CU's motion, appends its record to CTU row ctu.ry's segment and predicts
// its w x h luma block at (x, y) and both chroma blocks into rs.cur_frm.
void pred_unit(const InterEnv &env, svac3_rec_frame_status &rs, const svac3_ctu &ctu, const CuInfo &cu, u32 x, u32 y,
               u32 w, u32 h);
void PredUnit(svac3d_dec_obj *ctx, svac3_ctu *ctu, const CuInfo *cu, u32 x, u32 y, u32 w, u32 h);

// Cb then Cr blocks wc x hc at chroma (xc, yc) of the open picture, from the reference
// planes refCb and refCr (their buffer starts) moved by the clipped luma vector mv read
// in eighth chroma samples.
void ChromaPredUnWp(svac3d_dec_obj *ctx, const u8 *refCb, const u8 *refCr, const i16 *mv, u32 xc, u32 yc, u32 wc,
                    u32 hc);

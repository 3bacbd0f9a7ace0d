// Neighbour availability of an intra block and its reference samples.
//
// References are always unfiltered reconstruction: on a CTU's top edge the row
// above comes from the line buffer of the CTU row above (saved before loop
// filtering), everywhere else from the picture, whose neighbouring samples are
// not yet deblocked when the block is rebuilt.
#pragma once
#include "common/types.h"

struct svac3d_dec_obj;
struct svac3_ctu;

// 1 available, 0 not.
struct NbAvail {
    u32 bl;  // column below-left
    u32 l;
    u32 tl;  // corner above-left
    u32 t;
    u32 tr;  // row above-right
};

// Flags of the luma area at (x, y) of the given size (4 to 32; 8 for the shared
// chroma pair of four 4x4 luma parts). The row above and the column left count
// from the CTU flags alone; the two continuations also need their 4x4 unit
// inside the CTU's bounds and decoded before the block.
void intra_get_neighbor_avail(svac3d_dec_obj *ctx, const svac3_ctu *ctu, u32 x, u32 y, u32 size, NbAvail *out);

// Predicts the (1 << log2n)-square block of component 0 (Y), 1 (Cb) or 2 (Cr) at
// dst in mode 0..65. x, y are the luma position of the area the block covers,
// also for chroma; avail are that area's flags.
void intra_pred_block(svac3d_dec_obj *ctx, const svac3_ctu *ctu, u32 x, u32 y, u32 log2n, u32 comp, u32 mode,
                      const NbAvail *avail, u32 stride, u8 *dst);
// The same for 4x4 blocks.
void intra_pred_block4x4(svac3d_dec_obj *ctx, const svac3_ctu *ctu, u32 x, u32 y, u32 comp, u32 mode,
                         const NbAvail *avail, u32 stride, u8 *dst);

// The per-CTU drivers that follow parsing: the consistency check, reconstruction of
// every CU into the picture, and the loop filters one CTU row and column behind.
#pragma once
#include "common/types.h"

struct svac3d_dec_obj;
struct svac3_ctu;

// Reconstructed CUs of every decoder instance in the process; nothing reads it.
extern u32 g_total_dec_cu_idx;

// SVAC3D_OK, or SVAC3D_ERR_CTU after one log line naming the first condition that fails.
u32 check_ctu(svac3d_dec_obj *ctx, svac3_ctu *ctu);
// Checks the CTU, reconstructs its CUs in order and keeps its bottom sample rows, still
// unfiltered, for the intra prediction of the next CTU row. 0, SVAC3D_ERR_CTU or -1
// when the running offsets leave the CTU's buffers. Both drivers report to the installed
// observer (parse/observer.h).
u32 decode_ctu(svac3d_dec_obj *ctx, svac3_ctu *ctu);
// Checks the CTU again, deblocks it and applies SAO to the CTUs whose deblocking is now
// complete. 0 or SVAC3D_ERR_CTU.
u32 filter_ctu(svac3d_dec_obj *ctx, svac3_ctu *ctu);
// Pads the left and right borders of n luma rows from row y of the open picture, and of
// n / 2 chroma rows from row y / 2.
void extern_frame_left_right(svac3d_dec_obj *ctx, u32 n, u32 y);

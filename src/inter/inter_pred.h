// Reconstruction of inter and skipped CUs: motion derivation, motion-compensated
// prediction and the residual.
#pragma once
#include "common/types.h"

struct svac3d_dec_obj;
struct svac3_ctu;
struct svac3_rec_frame_status;
struct InterEnv;

// Predicts CU cu_idx of the CTU into rs.cur_frm and, unless it is skipped, adds the
// residual of each of its TUs, marking the coded-block maps that deblocking reads.
// coef_off is the CU's first luma coefficient (its predecessors' squared sizes summed),
// tu_first its first TU record. Always 0.
u32 inter_rec_cu(const InterEnv &env, svac3_rec_frame_status &rs, svac3_ctu &ctu, u32 cu_idx, u32 coef_off,
                 u32 tu_first);
u32 inter_pred(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 cu_idx, u32 coef_off, u32 tu_first);

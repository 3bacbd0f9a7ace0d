// Reconstruction of one intra CU straight into the current picture.
#pragma once
#include "common/types.h"

struct svac3d_dec_obj;
struct svac3_ctu;
struct CuInfo;

// Rebuilds cuInfo[cu_idx] of the CTU: a PCM CU from its samples, any other TU by
// TU, luma then Cb then Cr, each block predicted from the finished blocks before
// it and its residual added. coef_off is the CU's first luma coefficient (the sum
// of its predecessors' squared sizes), tu_first its first TU record.
void intra_pred(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 cu_idx, u32 coef_off, u32 tu_first);

// SVAC3D_OK, or SVAC3D_ERR_CTU when an intra CU that is not PCM carries a mode
// above 65 in any of its four luma entries or its chroma entry.
u32 intra_pred_check_mode(const CuInfo *cu);

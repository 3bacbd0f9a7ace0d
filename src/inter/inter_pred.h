// Reconstruction of inter and skipped CUs: motion derivation, motion-compensated
// prediction and the residual.
#pragma once
#include "common/types.h"

struct svac3d_dec_obj;
struct svac3_ctu;

// Predicts inter or skip CU cu_idx into the picture and adds its residual; always 0.
u32 inter_pred(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 cu_idx, u32 coef_off, u32 tu_first);

// Sample adaptive offset of a CTU, applied behind deblocking.
#pragma once
#include "common/types.h"

struct svac3d_dec_obj;
struct svac3_ctu;

// Applies SAO to the CTU whose top-left luma sample is (x, y); ctu is the CTU just
// deblocked, read for its size only. Always 0.
u32 sao_filter(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x, u32 y);

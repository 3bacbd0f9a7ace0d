// Two-rate binary arithmetic decoder.
#pragma once
#include "common/types.h"

struct svac3_sbac {
    u32 range;
    u32 value;
};

u32 svac3_cabac_init(svac3d_dec_obj *dec);

// Frame records and the decoded-picture buffer.
#pragma once
#include "common/types.h"

constexpr int MAX_DPB_FRM = 34;

struct svac3_frm {
    u8 *y;
    u8 *u;
    u8 *v;
};

u32 svac3_dpb_init(svac3d_dec_obj *dec);

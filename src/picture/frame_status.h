// Geometry of the picture being decoded and every per-picture map.
#pragma once
#include "common/types.h"

struct svac3_rec_frame_status {
    u32 first_patch_flag;
};

u32 InitFrame(svac3d_dec_obj *dec);

// Geometry of the picture being decoded and every per-picture map.
#pragma once
#include "common/types.h"

struct svac3_frm;

struct svac3_rec_frame_status {
    u32 first_patch_flag;  // set once a patch begins at CTU 0
    svac3_frm *cur_frm;    // the open picture, null between pictures
};

u32 InitFrame(svac3d_dec_obj *dec);

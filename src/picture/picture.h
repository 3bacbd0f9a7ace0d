// Picture start and end.
#pragma once
#include "common/types.h"

struct svac3d_dec_obj;

// Opens a picture in the lowest free frame; called while no picture is open.
// Returns 0, -1 (no free frame, or a failed copy), SVAC3D_ERR_WIDTH or SVAC3D_ERR_HEIGHT.
u32 decodec_new_pic(svac3d_dec_obj *dec);
// The geometry and per-picture fields of the frame just taken.
u32 svac3_init_cur_frm(svac3d_dec_obj *dec);
// Closes the open picture: it becomes a reference waiting for output. 0 or -1.
u32 decodec_post_pic(svac3d_dec_obj *dec);
// Finishes the open picture, if any, however many of its patches arrived: CTUs no patch
// decoded are filled, a picture that is not whole is flagged, the borders are extended,
// the motion records cleared, and the picture closed. 0, or the failing step's code.
u32 svac3_finish_picture(svac3d_dec_obj *dec);

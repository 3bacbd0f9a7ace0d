// Picture start and end.
#pragma once
#include "common/types.h"

// Closes the open picture: it becomes a reference waiting for output.
u32 decodec_post_pic(svac3d_dec_obj *dec);

#include "picture/frame_status.h"

u32 InitFrame(svac3d_dec_obj *) { return 0; }

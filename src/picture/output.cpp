// Picture output. No frame is decoded yet, so none ever waits.
#include "picture/output.h"

i32 svac3_dpb_display_pic(svac3d_dec_obj *, i32, SVAC3D_OUT_ARGS *) { return -1; }

#include "picture/dpb.h"

u32 svac3_dpb_init(svac3d_dec_obj *) { return 0; }

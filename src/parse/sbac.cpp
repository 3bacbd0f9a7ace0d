#include "parse/sbac.h"

u32 svac3_cabac_init(svac3d_dec_obj *) { return 0; }

#include "picture/patch.h"

#include "svac3d.h"

u32 decode_patch(svac3d_dec_obj *, REZA3RarBitStream *) { return SVAC3D_OK; }

// Internal steps of the decode calls.
#pragma once
#include "common/types.h"
#include "svac3d.h"

struct svac3d_dec_obj;

// One flush step of the stream call's end mode on the worker pool: decodes the
// held unit, if any, and asks for a picture.
u32 svac3d_decode_flush(svac3d_dec_obj *dec, u32 *decode_mode, SVAC3D_OUT_ARGS *out);

// Picture output: hands one waiting frame of the decoded-picture buffer to the host.
#pragma once
#include "common/types.h"
#include "svac3d.h"

struct svac3d_dec_obj;

// now 1: any waiting frame may go; otherwise its display-order delay applies.
// Returns 0 after describing a frame in out (DecodeStatus 0), -1 when none may go
// (out untouched).
i32 svac3_dpb_display_pic(svac3d_dec_obj *dec, i32 now, SVAC3D_OUT_ARGS *out);

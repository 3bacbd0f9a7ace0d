// Border extension of the finished picture, for motion compensation of later ones.
#pragma once
#include "common/types.h"

struct svac3d_dec_obj;

// Pads the three planes of the open picture. With the thread pool the side padding
// was done band by band while decoding, so only the rows above and below are done.
// Returns 0 or the first failing kernel's code; nothing is done without an open
// 8-bit picture.
i32 extend_frame(svac3d_dec_obj *dec);

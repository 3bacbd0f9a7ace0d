// Patch driver: decodes one patch NAL unit CTU by CTU.
#pragma once
#include "common/types.h"

struct svac3d_dec_obj;
struct REZA3RarBitStream;

u32 decode_patch(svac3d_dec_obj *dec, REZA3RarBitStream *bs);

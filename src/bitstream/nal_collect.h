// Collection of NAL units in the NAL list for decoding on the worker pool.
#pragma once
#include "common/types.h"

struct svac3d_dec_obj;

// Frame collection (stream call): a picture is complete at the next boundary.
u32 ParallelDecodeNalForFrameMode(svac3d_dec_obj *dec, u8 *nal, u32 len, u32 sc_len);
// Access-unit collection: the access unit's last unit completes it.
u32 ParallelDecodeNalForAuMode(svac3d_dec_obj *dec, u8 *nal, u32 len, u32 sc_len);

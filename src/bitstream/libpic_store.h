// Store of library-picture NAL units, replayed on demand.
#pragma once
#include "common/types.h"

struct svac3d_dec_obj;

struct svac3_libpic_store {
    u8 *buf;
    u32 bytes;
    u32 count;
};

// The store's look at each trimmed unit before the dispatch: stores it (0),
// replays stored units first, or empties the store; else the dispatch's result.
u32 svac3_libpic_store_step(svac3d_dec_obj *dec, u8 *nal, u32 len, u32 sc_len);

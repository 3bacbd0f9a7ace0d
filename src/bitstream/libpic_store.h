// Store of library-picture NAL units, replayed on demand.
#pragma once
#include "common/types.h"

struct svac3_libpic_store {
    u8 *buf;
    u32 bytes;
    u32 count;
};

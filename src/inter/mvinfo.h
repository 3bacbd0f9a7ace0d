// Motion record of one inter CU, kept per CTU row in the picture's motion store.
#pragma once
#include "common/types.h"

struct alignas(4) MvInfo {
    i16 iMv[2][2];      // list 0 and list 1, (x, y) in quarter luma samples
    u8 iListUsed[2];
    u8 iRefFrmIdx[2];   // index into pb_frm of the reference of each list
    i8 iRefIdx[2];
};
static_assert(sizeof(MvInfo) == 16);

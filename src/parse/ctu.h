// CTU record: position, neighbour flags, CU and TU records and coefficients.
#pragma once
#include "common/types.h"

struct svac3_ctu {
    u32 xCtb;
    u32 yCtb;
};

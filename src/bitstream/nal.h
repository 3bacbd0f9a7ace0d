// NAL-unit layer.
#pragma once
#include "common/types.h"

struct svac3_nal_header {
    u32 forbidden_zero_bit;
    u32 nal_unit_type;
};

// NAL units collected for the worker pool.
struct svac3_nal_list {
    u8 *buf;
    u32 bytes;
    u32 start_code_sum;
};

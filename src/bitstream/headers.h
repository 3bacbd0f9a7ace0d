// Header records: one of each kind in the decoder object, overwritten by the next.
#pragma once
#include "common/types.h"

struct svac3_sqh {
    u32 valid;
};

struct svac3_pps {
    u32 valid;
};

struct svac3_pic_header {
    u32 valid;
};

struct svac3_patch_header {
    u32 patch_idx;
};

// Header-read flag, first CTU and copy of the patch header.
struct svac3_patch_record {
    u32 header_read;
};

struct svac3_sei {
    u32 user_data_len;
};

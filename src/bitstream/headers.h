// Header records: one of each kind in the decoder object, overwritten by the next.
#pragma once
#include "common/types.h"
#include "svac3d.h"

struct svac3_sqh {
    u32 valid;
    u32 encoding_precision;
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

struct REZA3RarBitStream;

// Header parsers; each returns SVAC3D_OK or its layer's code.
u32 decode_seq_header(svac3d_dec_obj *dec, REZA3RarBitStream *bs, void *pUserData, SVAC3D_LOG_FXN LogFxn);
u32 decode_pps_header(svac3d_dec_obj *dec, REZA3RarBitStream *bs, void *pUserData, SVAC3D_LOG_FXN LogFxn);
u32 decode_pic_header(svac3d_dec_obj *dec, REZA3RarBitStream *bs, void *pUserData, SVAC3D_LOG_FXN LogFxn);
u32 decode_sei(svac3d_dec_obj *dec, REZA3RarBitStream *bs);
u32 decode_surveillance_extension(svac3d_dec_obj *dec, REZA3RarBitStream *bs);

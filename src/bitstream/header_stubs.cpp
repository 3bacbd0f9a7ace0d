// Header parsers that accept every unit without reading it.
#include "bitstream/headers.h"

// These five leave the decoder object and the reader untouched, so header records keep their
// earlier contents and the SVAC3D_OK result never raises the first error.
u32 decode_seq_header(svac3d_dec_obj *, REZA3RarBitStream *, void *, SVAC3D_LOG_FXN) { return SVAC3D_OK; }
u32 decode_pps_header(svac3d_dec_obj *, REZA3RarBitStream *, void *, SVAC3D_LOG_FXN) { return SVAC3D_OK; }
u32 decode_pic_header(svac3d_dec_obj *, REZA3RarBitStream *, void *, SVAC3D_LOG_FXN) { return SVAC3D_OK; }
u32 decode_sei(svac3d_dec_obj *, REZA3RarBitStream *) { return SVAC3D_OK; }
u32 decode_surveillance_extension(svac3d_dec_obj *, REZA3RarBitStream *) { return SVAC3D_OK; }

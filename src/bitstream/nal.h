// NAL-unit layer: start codes, the two-byte header, emulation prevention and the
// routing of each unit to its parser.
#pragma once
#include "common/types.h"

struct svac3d_dec_obj;
struct REZA3RarBitStream;

constexpr u32 START_CODE_LEN = 4;
constexpr u32 NAL_HEADER_LEN = 2;
constexpr u32 MAX_PATCH_NUM = 2176;  // capacity of the worker pool's NAL list

// Result of DecodeNalUnit besides SVAC3D_OK and the error codes.
constexpr u32 NAL_PIC_BOUNDARY = 2;  // not consumed: hand the same unit in again

// nal_unit_type values that are named in the code; the patch types are 1, 2, 4,
// 12, 14, 17 and 18, and 11, 15 and 16 are accepted and skipped.
enum : u32 {
    NAL_PIC_HEADER = 3,
    NAL_SURVEILLANCE_EXT = 5,
    NAL_SEI = 6,
    NAL_SEQ_HEADER = 7,
    NAL_PPS = 8,
    NAL_LIBPIC_PATCH = 12,
    NAL_SKIP_BOUNDARY = 15,  // a picture boundary for the worker pool's collection
    NAL_PATCH_EMPTIES_LIBPIC = 17,
    NAL_LIBPIC_PATCH_DL = 18,
};

struct svac3_nal_header {
    u32 forbidden_zero_bit;
    u32 nal_unit_type;
    // Stored as read; nothing interprets them.
    u32 bits_14_13;
    u32 bits_12_11;
    u32 bit_10;
    u32 bits_9_8;
    u32 bits_7_5;
};

// NAL units collected for the worker pool, back to back without start codes.
struct svac3_nal_list {
    u32 state;
    u32 next_state;  // 1 once the stream call has announced the end of the stream
    u32 nal_num;
    u32 nal_end[MAX_PATCH_NUM];
    u32 nal_type[MAX_PATCH_NUM];
    u8 *bs_buf;      // stream_buf_size bytes
    u32 bs_size;
    u32 decode_idx;
};

// What a NAL unit of each type is handed to.
enum class NalRoute { Patch, PicHeader, SurveillanceExt, Sei, SeqHeader, Pps, Skip, Unsupported };
NalRoute svac3_nal_route(u32 nal_unit_type);
inline bool svac3_is_patch_nal(u32 nal_unit_type) { return svac3_nal_route(nal_unit_type) == NalRoute::Patch; }

// First start code 00 00 00 01 in buf, or NULL; *offset gets its position (-1 if
// none) and *sc_len its length (4, or 0 if none).
u8 *FindNalStart(u8 *buf, u32 len, i32 *offset, u32 *sc_len);

// Hands one unit (starting at its header, start code excluded) to the layer.
// Returns SVAC3D_OK, NAL_PIC_BOUNDARY or an error code.
u32 DecodeNalUnit(svac3d_dec_obj *dec, u8 *nal, u32 len, u32 sc_len);
// The unit after trimming and the library-picture store; chooses the mode.
u32 DispatchNalUnit(svac3d_dec_obj *dec, u8 *nal, u32 len, u32 sc_len);
// Decodes the unit at once on the calling thread.
u32 DispatchNalUnitSingle(svac3d_dec_obj *dec, u8 *nal, u32 len, u32 sc_len);

// Writes the payload of the unit (from byte 2) without emulation-prevention bytes
// to dst, which must hold len - 2 bytes; dst may be nal + 2 (in place). Returns the
// number of bytes written.
u32 ConvertNalUnitToRBSP(const u8 *nal, u32 len, u8 *dst);

// Header units, SEI and the surveillance extension; every other type gives 0.
u32 svac3_decode_non_patch_nalu(svac3d_dec_obj *dec, REZA3RarBitStream *bs, u32 nal_unit_type);

// Records that a unit failed since the last picture start.
void svac3_raise_first_error(svac3d_dec_obj *dec);
// Reports a unit longer than the stream buffer, which is dropped: a log line and the
// first error; returns SVAC3D_ERR_NAL.
u32 svac3_drop_long_nal(svac3d_dec_obj *dec);

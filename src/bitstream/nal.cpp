/*
 * Takes NAL units one at a time from raw bytes to their parser. DecodeNalUnit trims and checks a
 * unit, the library-picture step passes it on, and DispatchNalUnit picks a worker-pool path or
 * immediate decoding. The immediate path splits the header, strips emulation-prevention bytes in
 * place and runs the parser on the shared dec->bitstream. Failures are noted in dec->first_error
 * besides being returned. A picture header is first answered with NAL_PIC_BOUNDARY and must be
 * handed in again to be parsed.
 */
#include "bitstream/nal.h"

#include "bitstream/libpic_store.h"
#include "bitstream/nal_collect.h"
#include "common/log.h"
#include "dec_obj.h"
#include "picture/patch.h"
#include "picture/picture.h"

namespace {

constexpr u32 MAX_SEARCH_WINDOW = 500000000;
constexpr u32 MAX_START_CODE_POS = 209715200;

// Splits the 16-bit header from the top bit down; bytes 00 27 give bits_7_5 = 1 and nal_unit_type
// = 7.
void store_header(svac3_nal_header *h, u32 value)
{
    h->forbidden_zero_bit = value >> 15;
    h->bits_14_13 = (value >> 13) & 3;
    h->bits_12_11 = (value >> 11) & 3;
    h->bit_10 = (value >> 10) & 1;
    h->bits_9_8 = (value >> 8) & 3;
    h->bits_7_5 = (value >> 5) & 7;
    h->nal_unit_type = value & 0x1F;
}

} // namespace

NalRoute svac3_nal_route(u32 nal_unit_type)
{
    switch (nal_unit_type) {
    case 1: case 2: case 4: case 12: case 14: case 17: case 18:
        return NalRoute::Patch;
    case NAL_PIC_HEADER:
        return NalRoute::PicHeader;
    case NAL_SURVEILLANCE_EXT:
        return NalRoute::SurveillanceExt;
    case NAL_SEI:
        return NalRoute::Sei;
    case NAL_SEQ_HEADER:
        return NalRoute::SeqHeader;
    case NAL_PPS:
        return NalRoute::Pps;
    // Skip types end in SVAC3D_OK without a parser, while a type missing from this switch is
    // refused as an error.
    case 11: case 15: case 16:
        return NalRoute::Skip;
    default:
        return NalRoute::Unsupported;
    }
}

u8 *FindNalStart(u8 *buf, u32 len, i32 *offset, u32 *sc_len)
{
    *offset = -1;
    *sc_len = 0;
    // The cap keeps i + START_CODE_LEN from wrapping and lets every position fit the signed
    // offset.
    const u32 window = len < MAX_SEARCH_WINDOW ? len : MAX_SEARCH_WINDOW;
    if (window < START_CODE_LEN) return nullptr;
    for (u32 i = 0; i + START_CODE_LEN <= window; i++) {
        // The 01 byte is the rare one: test it first.
        if (buf[i + 3] != 1 || buf[i + 2] != 0 || buf[i + 1] != 0 || buf[i] != 0) continue;
        *offset = (i32)i;
        // Here the result is NULL and *sc_len stays 0, yet *offset already holds the position, so
        // a NULL result does not imply -1.
        if (i > MAX_START_CODE_POS) return nullptr;
        *sc_len = START_CODE_LEN;
        return buf + i;
    }
    return nullptr;
}

u32 ConvertNalUnitToRBSP(const u8 *nal, u32 len, u8 *dst)
{
    if (len <= NAL_HEADER_LEN) return 0;
    // dst never runs ahead of the read position, so the copy works in place.
    u32 n = 0;
    u32 zeros = 0;
    for (u32 i = NAL_HEADER_LEN; i < len; i++) {
        const u8 b = nal[i];
        // Drops the 3 and restarts the count, so 00 00 03 00 00 03 01 becomes 00 00 00 00 01.
        if (zeros == 2 && b == 3) {
            zeros = 0;
            continue;
        }
        dst[n++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return n;
}

void svac3_raise_first_error(svac3d_dec_obj *dec)
{
    // Repeated calls change nothing while the mark is set; a failing header unit reaches this
    // twice, from svac3_decode_non_patch_nalu and from its caller.
    if (dec->first_error[1] == 0) {
        dec->first_error[0] = 1;
        dec->first_error[1] = 1;
    }
}

u32 svac3_drop_long_nal(svac3d_dec_obj *dec)
{
    SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "NAL unit longer than the stream buffer of %u bytes, dropped\n",
               dec->stream_buf_size);
    svac3_raise_first_error(dec);
    return SVAC3D_ERR_NAL;
}

u32 svac3_decode_non_patch_nalu(svac3d_dec_obj *dec, REZA3RarBitStream *bs, u32 nal_unit_type)
{
    u32 r = SVAC3D_OK;
    switch (svac3_nal_route(nal_unit_type)) {
    case NalRoute::PicHeader:
        r = decode_pic_header(dec, bs, dec->pUserData, dec->LogFxn);
        break;
    case NalRoute::SurveillanceExt:
        r = decode_surveillance_extension(dec, bs);
        break;
    case NalRoute::Sei:
        // SEI failures only log: nothing in an SEI changes decoding.
        (void)decode_sei(dec, bs);
        break;
    case NalRoute::SeqHeader:
        r = decode_seq_header(dec, bs, dec->pUserData, dec->LogFxn);
        break;
    case NalRoute::Pps:
        r = decode_pps_header(dec, bs, dec->pUserData, dec->LogFxn);
        break;
    default:
        break;
    }
    if (r != SVAC3D_OK) svac3_raise_first_error(dec);
    return r;
}

u32 DispatchNalUnitSingle(svac3d_dec_obj *dec, u8 *nal, u32 len, u32)
{
    const u32 value = (u32)nal[0] << 8 | nal[1];
    // Tested before store_header, so a refused unit leaves the previous unit's fields in
    // dec->nal_header.
    if (value >> 15) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "The value of forbidden_zero_bit is %d, should be 0!\n", 1);
        svac3_raise_first_error(dec);
        return SVAC3D_ERR_NAL;
    }
    store_header(&dec->nal_header, value);
    const u32 type = dec->nal_header.nal_unit_type;
    const NalRoute route = svac3_nal_route(type);
    if (route == NalRoute::Unsupported) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "unsupport nal_unit_type %02x\n", type);
        svac3_raise_first_error(dec);
        return SVAC3D_ERR_NAL;
    }
    if (route == NalRoute::PicHeader) {
        // Stop once before each picture header so that the stream call can hand
        // out the finished picture first; the unit must stay untouched for that.
        if (dec->boundary_passed == 0) {
            dec->boundary_passed = 1;
            // A picture whose last patch never came is finished here, so that it can be
            // handed out at this boundary like a whole one.
            (void)svac3_finish_picture(dec);
            return NAL_PIC_BOUNDARY;
        }
        // Second hand-in of the same unit: clearing the flag makes the next picture header stop
        // again.
        dec->boundary_passed = 0;
    }
    // From here the unit's bytes are overwritten, so it cannot be handed in again. The reader gets
    // only the shortened payload length.
    const u32 payload_len = ConvertNalUnitToRBSP(nal, len, nal + NAL_HEADER_LEN);
    REZA3RarBitStreamInit(&dec->bitstream, nal + NAL_HEADER_LEN, payload_len, len + 4);
    const u32 r = route == NalRoute::Patch ? decode_patch(dec, &dec->bitstream)
                                           : svac3_decode_non_patch_nalu(dec, &dec->bitstream, type);
    if (r != SVAC3D_OK) {
        svac3_raise_first_error(dec);
        return r;
    }
    return SVAC3D_OK;
}

u32 DispatchNalUnit(svac3d_dec_obj *dec, u8 *nal, u32 len, u32 sc_len)
{
    if (dec->thread_mode == SVAC3D_SINGLE_THREAD) return DispatchNalUnitSingle(dec, nal, len, sc_len);
    // au_mode counts only when thread_mode is not single-threaded.
    if (dec->au_mode) return ParallelDecodeNalForAuMode(dec, nal, len, sc_len);
    return ParallelDecodeNalForFrameMode(dec, nal, len, sc_len);
}

u32 DecodeNalUnit(svac3d_dec_obj *dec, u8 *nal, u32 len, u32 sc_len)
{
    const u32 full = len;
    // Trailing zeros are not part of the unit: 00 07 80 00 00 00 shrinks to 3 bytes and
    // nal_trimmed becomes 3. The loop stops at 2 so that it does not eat into the header.
    if (len > 0 && nal[len - 1] == 0) {
        len--;
        while (len > 2 && nal[len - 1] == 0) len--;
    }
    if (!dec) return SVAC3D_ERR_INVALID_ARG;
    dec->nal_trimmed = full - len;
    // A unit no buffer can hold is lost; the host and the next picture are told.
    if (len > dec->stream_buf_size) return svac3_drop_long_nal(dec);
    // Units already collected share the same buffer capacity with this one; the 64-bit sum cannot
    // wrap, and an exact fit is accepted.
    if ((u64)dec->nal_list.bs_size + len > dec->stream_buf_size) return SVAC3D_ERR_INVALID_ARG;
    // Both header bytes must lie inside the unit before anything reads them.
    if (len < NAL_HEADER_LEN) {
        svac3_raise_first_error(dec);
        return SVAC3D_ERR_NAL;
    }
    return svac3_libpic_store_step(dec, nal, len, sc_len);
}

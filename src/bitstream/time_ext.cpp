// Surveillance extension: only the time information is understood. Its values are
// checked and then dropped; nothing in decoding depends on them.
#include "dec_obj.h"

namespace {

constexpr u32 EXT_TYPE_NONE = 0x80;
constexpr u32 EXT_TYPE_TIME = 4;

} // namespace

u32 decode_surveillance_extension(svac3d_dec_obj *dec, REZA3RarBitStream *bs)
{
    const u32 extension_type = SVAC3DBsReadNBits(bs, 8);
    if (extension_type == EXT_TYPE_NONE) return SVAC3D_OK;
    if (extension_type != EXT_TYPE_TIME) {
        dec->LogFxn(dec->pUserData, SVAC3D_LOG_ERROR, "unsupport extension type %d.\n", (int)extension_type);
        return SVAC3D_OK;
    }

    const u32 extension_length = SVAC3DBsReadNBits(bs, 8);
    const u32 hour_bits = SVAC3DBsReadNBits(bs, 5);
    const u32 minute_bits = SVAC3DBsReadNBits(bs, 6);
    const u32 second_bits = SVAC3DBsReadNBits(bs, 6);
    (void)SVAC3DBsReadNBits(bs, 14);  // fraction of a second
    const u32 ref_date_flag = SVAC3DBsRead1Bits(bs);
    u32 month_bits = 0;
    u32 day_bits = 0;
    if (ref_date_flag) {
        (void)SVAC3DBsReadNBits(bs, 7);  // year - 2000
        month_bits = SVAC3DBsReadNBits(bs, 4);
        day_bits = SVAC3DBsReadNBits(bs, 5);
    }
    const i32 time_zone_bits = (i8)(u8)SVAC3DBsReadNBits(bs, 8);

    // Every field is read before the first check, so the order of the checks decides
    // which value is reported.
    auto fail = [dec](const char *fmt, int v) {
        dec->LogFxn(dec->pUserData, SVAC3D_LOG_ERROR, fmt, v);
        return (u32)-1;
    };
    if (!ref_date_flag && extension_length != 5)
        return fail("extension_length %d error, should be 5 for ref_date_flag = 0.\n", (int)extension_length);
    if (ref_date_flag && extension_length != 7)
        return fail("extension_length %d error, should be 7 for ref_date_flag = 1.\n", (int)extension_length);
    if (hour_bits > 23) return fail("hour_bits %d out of range.\n", (int)hour_bits);
    if (minute_bits > 59) return fail("minute_bits %d out of range.\n", (int)minute_bits);
    if (second_bits > 59) return fail("second_bits %d out of range.\n", (int)second_bits);
    if (ref_date_flag) {
        if (month_bits < 1 || month_bits > 12) return fail("month_bits %d out of range.\n", (int)month_bits);
        if (day_bits < 1 || day_bits > 31) return fail("day_bits %d out of range.\n", (int)day_bits);
    }
    if (time_zone_bits < -12 || time_zone_bits > 12) return fail("time_zone_bits %d out of range.\n", time_zone_bits);
    return SVAC3D_OK;
}

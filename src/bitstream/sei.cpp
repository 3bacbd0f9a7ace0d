// SEI messages. Nothing here changes decoding: user data waits for the next picture
// end, the known payloads are checked and the rest is skipped.
#include "bitstream/header_msg.h"
#include "dec_obj.h"

namespace {

// Type and size codes: bytes summed while they are 255.
u32 read_sei_code(REZA3RarBitStream *bs)
{
    u32 v = 0;
    for (;;) {
        if (!REZA3RarReadMoreRbspData(bs)) break;
        const u32 b = SVAC3DBsReadNBits(bs, 8);
        v += b;
        if (b != 255) break;
    }
    return v;
}

u32 size_refused(svac3d_log_sink log, const char *func, int line, const char *cond)
{
    svac3_hdr::assert_warning(log.LogFxn, log.pUserData, func, line, cond);
    return SVAC3D_ERR_SEI;
}

u32 decode_sei_gmv(svac3d_dec_obj *dec, REZA3RarBitStream *bs, u32 payload_size)
{
    if (payload_size != 6) return size_refused(dec_log(dec), "decode_sei_gmv", 18, "payload_size == 6");
    for (int i = 0; i < 6; i++) (void)SVAC3DBsReadNBits(bs, 8);
    return SVAC3D_OK;
}

u32 decode_sei_hs_usd(svac3d_dec_obj *dec, REZA3RarBitStream *bs, u32 payload_size)
{
    if (payload_size > MAX_USER_DATA_LENS)
        return size_refused(dec_log(dec), "decode_sei_hs_usd", 33, "payload_size <= MAX_USER_DATA_LENS");
    // Replaces user data not yet taken by a picture end.
    dec->sei.user_data_len = payload_size;
    for (u32 i = 0; i < payload_size; i++) dec->sei.user_data[i] = (u8)SVAC3DBsReadNBits(bs, 8);
    return SVAC3D_OK;
}

void decode_sei_rate_info(REZA3RarBitStream *bs)
{
    const u32 n = SVAC3DBsReadNBits(bs, 3);
    for (u32 i = 0; i < n; i++) {
        (void)SVAC3DBsReadNBits(bs, 4);
        (void)SVAC3DBsReadNBits(bs, 18);
        (void)SVAC3DBsReadNBits(bs, 12);
    }
    do {
        (void)SVAC3DBsRead1Bits(bs);
    } while (bs->bits_read % 8);
}

u32 decode_sei_air(svac3d_dec_obj *dec, REZA3RarBitStream *bs, u32 payload_size)
{
    if (payload_size != 4) return size_refused(dec_log(dec), "decode_sei_air", 68, "payload_size == 4");
    (void)SVAC3DBsReadNBits(bs, 16);
    (void)SVAC3DBsReadNBits(bs, 16);
    return SVAC3D_OK;
}

u32 decode_sei_version_info(svac3d_dec_obj *dec, REZA3RarBitStream *bs, u32 payload_size)
{
    if (payload_size != 1) return size_refused(dec_log(dec), "decode_sei_version_info", 77, "payload_size == 1");
    const u32 svac_version_id = SVAC3DBsReadNBits(bs, 8);
    if (svac_version_id != 3) {
        dec->LogFxn(dec->pUserData, SVAC3D_LOG_ERROR, "svac_version_id %d invalid.\n", (int)svac_version_id);
        return (u32)-1;
    }
    return SVAC3D_OK;
}

void skip_payload(REZA3RarBitStream *bs, u32 payload_size)
{
    // Bytes past the end read as zero and nothing uses them: stop once the data is
    // used up, so a size built from a long run of 255 bytes does not spin.
    const u64 end = 8ull * bs->len;
    for (u32 i = 0; i < payload_size && bs->bits_read <= end; i++) (void)SVAC3DBsReadNBits(bs, 8);
}

} // namespace

u32 decode_sei(svac3d_dec_obj *dec, REZA3RarBitStream *bs)
{
    do {
        const u32 payload_type = read_sei_code(bs);
        const u32 payload_size = read_sei_code(bs);
        u32 ret = SVAC3D_OK;
        switch (payload_type) {
        case 3:
            ret = decode_sei_gmv(dec, bs, payload_size);
            break;
        case 16:
        case 240:
            ret = decode_sei_hs_usd(dec, bs, payload_size);
            break;
        case 17:
            decode_sei_rate_info(bs);
            break;
        case 18:
            ret = decode_sei_air(dec, bs, payload_size);
            break;
        case 127:
            ret = decode_sei_version_info(dec, bs, payload_size);
            break;
        default:
            skip_payload(bs, payload_size);
            dec->LogFxn(dec->pUserData, SVAC3D_LOG_INFO, "not support payload_type 0x%x.\n", payload_type);
            break;
        }
        if (ret != SVAC3D_OK) return ret;
    } while (REZA3RarReadMoreRbspData(bs));
    return SVAC3D_OK;
}

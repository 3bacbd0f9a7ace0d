/*
 * Builds SEI messages and writes them, along with the time extension, to a bit stream. Each
 * builder packs its fields into a payload of its own and ends in sei_raw, which records type and
 * size; write_sei then emits the finished messages in list order.
 */
#include "svac3w/sei.h"

#include "field.h"

namespace svac3w {

SeiMessage sei_raw(uint32_t type, std::vector<uint8_t> payload)
{
    SeiMessage m;
    m.type = type;
    // Read before the move below, which leaves the parameter's contents unspecified.
    m.size = (uint32_t)payload.size();
    m.payload = std::move(payload);
    return m;
}

SeiMessage sei_gmv(const std::vector<uint8_t> &six_bytes) { return sei_raw(3, six_bytes); }

SeiMessage sei_user_data(std::vector<uint8_t> data, uint32_t type) { return sei_raw(type, std::move(data)); }

SeiMessage sei_rate_info(const std::vector<RateEntry> &entries)
{
    BitWriter bw;
    field(bw, 3, (uint32_t)entries.size(), "rate entry count");
    for (const RateEntry &e : entries) {
        field(bw, 4, e.a, "rate entry a");
        field(bw, 18, e.b, "rate entry b");
        field(bw, 12, e.c, "rate entry c");
    }
    // Three bits plus 34 per entry never fill whole bytes by themselves for 0 to 3 entries: two
    // entries give 71 bits, and the stop bit makes 9 bytes.
    bw.trailing_bits();
    return sei_raw(17, bw.data());
}

SeiMessage sei_air(uint32_t first, uint32_t second)
{
    BitWriter bw;
    field(bw, 16, first, "air first");
    field(bw, 16, second, "air second");
    return sei_raw(18, bw.data());
}

SeiMessage sei_version(uint32_t svac_version_id)
{
    BitWriter bw;
    field(bw, 8, svac_version_id, "svac_version_id");
    return sei_raw(127, bw.data());
}

void write_sei_code(BitWriter &bw, uint32_t v)
{
    // A remainder below 255 ends the code, so 300 becomes 255, 45 and 255 becomes 255, 0.
    for (; v >= 255; v -= 255) bw.u(8, 255);
    bw.u(8, v);
}

void write_sei(BitWriter &bw, const std::vector<SeiMessage> &messages)
{
    for (const SeiMessage &m : messages) {
        write_sei_code(bw, m.type);
        write_sei_code(bw, m.size);
        bw.bytes(m.payload);
    }
}

TimeExtension TimeExtension::with_date()
{
    TimeExtension t;
    // Bytes after the length field: 40 bits of time, flag and zone plus 16 of date.
    t.extension_length = 7;
    t.ref_date_flag = 1;
    return t;
}

void write_time_extension(BitWriter &bw, const TimeExtension &t)
{
    field(bw, 8, t.extension_type, "extension_type");
    // Other types consist of the type byte alone.
    if (t.extension_type != 4) return;
    field(bw, 8, t.extension_length, "extension_length");
    field(bw, 5, t.hour, "hour");
    field(bw, 6, t.minute, "minute");
    field(bw, 6, t.second, "second");
    field(bw, 14, t.second_fraction, "second_fraction");
    field(bw, 1, t.ref_date_flag, "ref_date_flag");
    if (t.ref_date_flag) {
        field(bw, 7, t.year_minus2000, "year_minus2000");
        field(bw, 4, t.month, "month");
        field(bw, 5, t.day, "day");
    }
    field(bw, 8, t.time_zone, "time_zone");
}

} // namespace svac3w

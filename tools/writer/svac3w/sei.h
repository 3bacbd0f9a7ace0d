// SEI messages and the surveillance time extension for test streams.
#pragma once
#include <cstdint>
#include <vector>

#include "svac3w/bitwriter.h"

namespace svac3w {

// One message: type and size are coded as runs of 255 bytes plus a last byte, so
// the size may disagree with the payload when a test needs it to.
struct SeiMessage {
    uint32_t type = 0;
    uint32_t size = 0;
    std::vector<uint8_t> payload;
};

struct RateEntry {
    uint32_t a = 0;  // 4 bits
    uint32_t b = 0;  // 18 bits
    uint32_t c = 0;  // 12 bits
};

SeiMessage sei_raw(uint32_t type, std::vector<uint8_t> payload);
SeiMessage sei_gmv(const std::vector<uint8_t> &six_bytes);
SeiMessage sei_user_data(std::vector<uint8_t> data, uint32_t type = 16);
// At most 7 entries; the payload ends with a stop bit padded to the byte boundary.
SeiMessage sei_rate_info(const std::vector<RateEntry> &entries);
SeiMessage sei_air(uint32_t first, uint32_t second);
SeiMessage sei_version(uint32_t svac_version_id);

void write_sei_code(BitWriter &bw, uint32_t v);
void write_sei(BitWriter &bw, const std::vector<SeiMessage> &messages);

struct TimeExtension {
    uint32_t extension_type = 4;  // 8 bits; only type 4 carries the fields below
    uint32_t extension_length = 5;
    uint32_t hour = 12;             // 5 bits
    uint32_t minute = 34;           // 6 bits
    uint32_t second = 56;           // 6 bits
    uint32_t second_fraction = 0;   // 14 bits
    uint32_t ref_date_flag = 0;
    uint32_t year_minus2000 = 24;   // 7 bits, with the date
    uint32_t month = 11;            // 4 bits, with the date
    uint32_t day = 26;              // 5 bits, with the date
    uint32_t time_zone = 8;         // 8 bits, two's complement

    static TimeExtension with_date();
};

void write_time_extension(BitWriter &bw, const TimeExtension &t);

} // namespace svac3w

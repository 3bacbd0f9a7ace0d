/*
 * Builds a byte stream of NAL units in memory. Each unit is a four-byte start code, a two-byte
 * header with the high byte first, and the escaped payload; a payload still held as bits is closed
 * by rbsp first, while raw bytes go in unescaped.
 */
#include "svac3w/nal.h"

#include <stdexcept>

namespace svac3w {

uint16_t NalHeader::value() const
{
    // An oversized field would spill into its neighbour's bits in the OR below.
    if (forbidden_zero_bit > 1 || bits_14_13 > 3 || bits_12_11 > 3 || bit_10 > 1 || bits_9_8 > 3 ||
        bits_7_5 > 7 || nal_unit_type > 31)
        throw std::invalid_argument("NalHeader: field out of range");
    return (uint16_t)(forbidden_zero_bit << 15 | bits_14_13 << 13 | bits_12_11 << 11 | bit_10 << 10 |
                      bits_9_8 << 8 | bits_7_5 << 5 | nal_unit_type);
}

std::vector<uint8_t> insert_emulation_prevention(const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> out;
    out.reserve(payload.size() + payload.size() / 64 + 1);
    int zeros = 0;
    for (uint8_t b : payload) {
        // After two zeros a byte of 0 to 3 could read as a start code or an escape, so 00 00 01
        // becomes 00 00 03 01. The count then restarts: 00 00 00 00 gives 00 00 03 00 00.
        if (zeros == 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

std::vector<uint8_t> rbsp(BitWriter bw)
{
    // The writer came by value, so the caller's own bits stay unclosed.
    bw.trailing_bits();
    return bw.data();
}

NalStream &NalStream::start_code()
{
    buf_.insert(buf_.end(), {0, 0, 0, 1});
    return *this;
}

NalStream &NalStream::nal(const NalHeader &h, const std::vector<uint8_t> &payload)
{
    start_code();
    const uint16_t v = h.value();
    buf_.push_back((uint8_t)(v >> 8));
    buf_.push_back((uint8_t)v);
    const std::vector<uint8_t> escaped = insert_emulation_prevention(payload);
    buf_.insert(buf_.end(), escaped.begin(), escaped.end());
    return *this;
}

NalStream &NalStream::nal(uint32_t nal_unit_type, const std::vector<uint8_t> &payload)
{
    NalHeader h;
    h.nal_unit_type = nal_unit_type;
    return nal(h, payload);
}

NalStream &NalStream::nal_rbsp(uint32_t nal_unit_type, const BitWriter &payload)
{
    return nal(nal_unit_type, rbsp(payload));
}

NalStream &NalStream::raw(const std::vector<uint8_t> &bytes)
{
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
    return *this;
}

} // namespace svac3w

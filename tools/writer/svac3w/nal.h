// NAL packer: start codes, the two-byte NAL header and emulation prevention.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "svac3w/bitwriter.h"

namespace svac3w {

// The two header bytes. Only the type is interpreted by a decoder; the other
// fields are carried for tests of the header itself.
struct NalHeader {
    uint32_t forbidden_zero_bit = 0;
    uint32_t bits_14_13 = 0;
    uint32_t bits_12_11 = 0;
    uint32_t bit_10 = 0;
    uint32_t bits_9_8 = 0;
    uint32_t bits_7_5 = 0;
    uint32_t nal_unit_type = 0;

    uint16_t value() const;
};

// Inserts 03 after every two zero bytes that are followed by 00..03, so that the
// result never holds 00 00 00, 00 00 01, 00 00 02 or an unintended 00 00 03.
std::vector<uint8_t> insert_emulation_prevention(const std::vector<uint8_t> &payload);

// The payload of bw followed by the stop bit and zero bits to the byte boundary.
std::vector<uint8_t> rbsp(BitWriter bw);

// A byte stream of NAL units.
class NalStream {
public:
    // Start code, header, then the payload with emulation prevention.
    NalStream &nal(const NalHeader &h, const std::vector<uint8_t> &payload);
    NalStream &nal(uint32_t nal_unit_type, const std::vector<uint8_t> &payload);
    // As above with the bits of payload ended by rbsp trailing bits.
    NalStream &nal_rbsp(uint32_t nal_unit_type, const BitWriter &payload);
    // Bytes as they are: no start code, no header, no escaping (malformed input).
    NalStream &raw(const std::vector<uint8_t> &bytes);
    NalStream &start_code();

    const std::vector<uint8_t> &data() const { return buf_; }
    // The bytes so far, leaving the stream empty.
    std::vector<uint8_t> take() { return std::move(buf_); }
    size_t size() const { return buf_.size(); }

private:
    std::vector<uint8_t> buf_;
};

} // namespace svac3w

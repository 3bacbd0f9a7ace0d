// MSB-first bit writer: the first layer of the test-stream writer.
#pragma once
#include <cstdint>
#include <vector>

namespace svac3w {

class BitWriter {
public:
    // n from 0 to 32; only the low n bits of v are written.
    void u(int n, uint32_t v);
    void bit(uint32_t b) { u(1, b & 1); }
    void ue(uint32_t v);
    // Every value but -2^31.
    void se(int32_t v);
    // The stop bit and zero bits up to the next byte boundary.
    void trailing_bits();
    // Zero bits up to the next byte boundary.
    void align_zero();
    void bytes(const std::vector<uint8_t> &b);

    bool byte_aligned() const { return nbits_ % 8 == 0; }
    uint64_t bit_count() const { return nbits_; }
    // Completed bytes; a partial last byte is padded with zero bits.
    std::vector<uint8_t> data() const { return buf_; }

private:
    std::vector<uint8_t> buf_;
    uint64_t nbits_ = 0;
};

} // namespace svac3w

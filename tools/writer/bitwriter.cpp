#include "svac3w/bitwriter.h"

#include <climits>
#include <stdexcept>

namespace svac3w {

void BitWriter::u(int n, uint32_t v)
{
    if (n < 0 || n > 32) throw std::invalid_argument("BitWriter::u: width out of range");
    for (int i = n - 1; i >= 0; i--) {
        const uint32_t b = (v >> i) & 1;
        if (nbits_ % 8 == 0) buf_.push_back(0);
        if (b) buf_.back() |= (uint8_t)(0x80 >> (nbits_ % 8));
        nbits_++;
    }
}

void BitWriter::ue(uint32_t v)
{
    // Code number v: k zeros, then the k+1 bits of v + 1.
    const uint64_t x = (uint64_t)v + 1;
    int k = 0;
    while ((x >> (k + 1)) != 0) k++;
    u(k, 0);
    if (k + 1 > 32) {
        u(1, 1);
        u(k, (uint32_t)(x & ((1ull << k) - 1)));
    } else {
        u(k + 1, (uint32_t)x);
    }
}

void BitWriter::se(int32_t v)
{
    // -2^31 would need the code number 2^32, whose prefix of 32 zeros no 32-bit reader
    // turns back into the value.
    if (v == INT32_MIN) throw std::invalid_argument("BitWriter::se: -2^31 has no code");
    // 0, 1, -1, 2, -2 ... map to code numbers 0, 1, 2, 3, 4 ...
    const int64_t w = v;
    const uint64_t code = w > 0 ? (uint64_t)(2 * w - 1) : (uint64_t)(-2 * w);
    ue((uint32_t)code);
}

void BitWriter::trailing_bits()
{
    u(1, 1);
    align_zero();
}

void BitWriter::align_zero()
{
    while (nbits_ % 8) u(1, 0);
}

void BitWriter::bytes(const std::vector<uint8_t> &b)
{
    for (uint8_t x : b) u(8, x);
}

} // namespace svac3w

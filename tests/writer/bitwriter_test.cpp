// Exp-Golomb codes of the writer, up to the longest a 32-bit reader takes.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "svac3w/bitwriter.h"

namespace {

std::string bits_of(const svac3w::BitWriter &bw)
{
    std::string s;
    const std::vector<uint8_t> d = bw.data();
    for (uint64_t i = 0; i < bw.bit_count(); i++) s += (d[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return s;
}

TEST(BitWriter, SignedExpGolombCodes)
{
    struct Case {
        int32_t v;
        std::string code;
    };
    const std::string z31(31, '0');
    const Case cases[] = {
        {0, "1"},
        {1, "010"},
        {-1, "011"},
        {2, "00100"},
        {-2, "00101"},
        // Code numbers 2^32 - 3 and 2^32 - 2: 31 zeros, then the 32 bits of the number + 1.
        {INT32_MAX, z31 + std::string(31, '1') + "0"},
        {-INT32_MAX, z31 + std::string(32, '1')},
    };
    for (const Case &c : cases) {
        svac3w::BitWriter bw;
        bw.se(c.v);
        EXPECT_EQ(bits_of(bw), c.code) << c.v;
    }
    svac3w::BitWriter bw;
    EXPECT_THROW(bw.se(INT32_MIN), std::invalid_argument);
}

} // namespace

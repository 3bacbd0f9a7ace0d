/*
 * Compares the NAL writer's output with expected bytes: escaping alone first, by table and on
 * random payloads, then start codes, headers and trailing bits together, and last the packing of
 * the header fields.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "svac3w/nal.h"

using Bytes = std::vector<uint8_t>;

namespace {

TEST(NalPacker, EmulationPreventionTable)
{
    struct Row {
        Bytes payload, escaped;
    };
    // A 3 goes in before a byte of 0 to 3 that follows two zeros, and the count of zeros restarts
    // after it. Six zeros so take two 3s, and the last pair takes none because no byte follows.
    const Row rows[] = {
        {{0, 0, 0}, {0, 0, 3, 0}},
        {{0, 0, 1}, {0, 0, 3, 1}},
        {{0, 0, 2}, {0, 0, 3, 2}},
        {{0, 0, 3}, {0, 0, 3, 3}},
        {{0, 0, 4}, {0, 0, 4}},
        {{0, 0, 0, 0}, {0, 0, 3, 0, 0}},
        {{0, 0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 3, 0, 0}},
        {{0, 0}, {0, 0}},
        {{0, 3, 0, 0, 1}, {0, 3, 0, 0, 3, 1}},
        {{}, {}},
    };
    for (const Row &r : rows) EXPECT_EQ(svac3w::insert_emulation_prevention(r.payload), r.escaped);
}

TEST(NalPacker, EscapedPayloadNeverLooksLikeAStartCode)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 500; i++) {
        Bytes p(rng() % 200);
        // About two bytes in three are drawn from 0 to 3, so zero runs that need escaping are
        // frequent.
        for (uint8_t &b : p) b = (uint8_t)(rng() % 3 == 0 ? rng() : rng() % 4);
        const Bytes e = svac3w::insert_emulation_prevention(p);
        for (size_t k = 2; k < e.size(); k++) {
            ASSERT_FALSE(e[k - 2] == 0 && e[k - 1] == 0 && e[k] <= 2) << "at " << k;
        }
    }
}

TEST(NalPacker, Framing)
{
    svac3w::BitWriter bw;
    bw.u(8, 0xA5);
    bw.u(3, 0);
    svac3w::NalStream s;
    s.nal_rbsp(7, bw)                     // rbsp trailing bits end the payload
        .nal(11, {0x00, 0x00, 0x01})      // escaped
        .start_code()                     // an empty unit
        .raw({0x80, 0x07, 0x00, 0x00, 0x01});  // as it stands
    // The three zero bits, a stop bit 1 and four padding zeros make the 0x10 after 0xA5.
    const Bytes want = {0, 0, 0, 1, 0x00, 0x07, 0xA5, 0x10,
                        0, 0, 0, 1, 0x00, 0x0B, 0x00, 0x00, 0x03, 0x01,
                        0, 0, 0, 1,
                        0x80, 0x07, 0x00, 0x00, 0x01};
    EXPECT_EQ(s.data(), want);
}

TEST(NalPacker, HeaderFields)
{
    svac3w::NalHeader h;
    h.forbidden_zero_bit = 1;
    h.bits_14_13 = 3;
    h.bits_7_5 = 1;
    h.nal_unit_type = 31;
    // 0x8000 + 0x6000 + 0x20 + 0x1F. Type 32 would need a sixth bit, so value() throws.
    EXPECT_EQ(h.value(), 0xE03Fu);
    h.nal_unit_type = 32;
    EXPECT_THROW(h.value(), std::invalid_argument);
}

} // namespace

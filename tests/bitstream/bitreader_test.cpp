/*
 * Checks the bit reader against a slow reference that walks the data one bit at a time, then
 * against hand-worked codes. The random test drives both readers through the same operations and
 * compares result and bit position after each one, so a reader that returns the right value but
 * consumes the wrong number of bits fails at that operation. The last two tests check the bit
 * writer, first by reading its random output back and then against known bytes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "bitstream/bitreader.h"
#include "svac3w/bitwriter.h"

namespace {

// Bit-at-a-time model of the reader: values, bit counts and exhaustion results.
struct RefReader {
    std::vector<uint8_t> d;
    uint64_t pos = 0;
    uint64_t nbits() const { return 8 * d.size(); }
    uint32_t bit()
    {
        // Past the end the bit is 0, but the position still advances. Within a byte the top bit
        // comes first: position 9 is bit 6 of the second byte.
        uint32_t b = pos < nbits() ? (d[pos / 8] >> (7 - pos % 8)) & 1 : 0;
        pos++;
        return b;
    }
    uint32_t read(int n)
    {
        if (n < 1 || n > 32) return 0;
        uint32_t v = 0;
        for (int i = 0; i < n; i++) v = v << 1 | bit();
        return v;
    }
    // 0: prefix ended in data (k set); 1: already past the end; 2: crossed the end.
    int prefix(int *k)
    {
        // Counting starts at 1 because the caller has already consumed one zero.
        int z = 1;
        for (;;) {
            // Only true on the first pass, when the caller's own bit already lay past the end; a
            // later overrun is caught just below as 2.
            if (pos > nbits()) return 1;
            uint32_t b = bit();
            if (pos > nbits()) return 2;
            if (b) break;
            z++;
        }
        *k = z;
        return 0;
    }
    int32_t ue()
    {
        if (bit()) return 0;
        int k = 0;
        if (prefix(&k)) return -1;
        // A prefix of 32 or more zeros is refused before any suffix is read, so the position stays
        // just behind the prefix's 1.
        if (k > 31) return -1;
        // For 00100, k is 2 and the suffix is 0, giving 4 - 1 + 0 = 3. The largest code, k = 31
        // with a suffix of ones, gives 2^32 - 2, which turns negative as int32_t but stays
        // distinct from the error value -1.
        return (int32_t)((1u << k) - 1 + read(k));
    }
    int32_t se()
    {
        if (bit()) return 0;
        int k = 0;
        int r = prefix(&k);
        if (r == 1) return -1;
        if (r == 2) return 0x7FFFFFFF;
        if (k > 31) return 0x7FFFFFFF;
        // K is the unsigned code plus 1, so its low bit holds the sign: 010 gives K = 2 and the
        // value 1, 00101 gives K = 5 and the value -2.
        uint32_t K = (1u << k) + read(k);
        return (K & 1) ? -(int32_t)(K >> 1) : (int32_t)(K >> 1);
    }
    // Peeks without moving pos. With 1 to 8 bits left, the answer is 0 only if they are a 1
    // followed by zeros, the stop bit and its padding: 1000000 gives top = 64 = 1 << 6. Eight zero
    // bits give 1, as they hold no stop bit.
    int32_t more()
    {
        if (pos >= nbits()) return 0;
        uint64_t r = nbits() - pos;
        if (r > 8) return 1;
        uint32_t top = 0;
        for (uint64_t i = 0; i < r; i++) {
            uint64_t p = pos + i;
            top = top << 1 | ((d[p / 8] >> (7 - p % 8)) & 1);
        }
        return top == (1u << (r - 1)) ? 0 : 1;
    }
};

TEST(BitReader, MatchesBitAtATimeModelOnRandomBuffers)
{
    std::mt19937 rng(1234);
    for (int iter = 0; iter < 20000; iter++) {
        const size_t len = rng() % 17;
        std::vector<uint8_t> data(len);
        // Sparse bytes make long zero runs, so Exp-Golomb prefixes run past the end.
        for (auto &b : data) b = (rng() % 3 == 0) ? 0 : (uint8_t)rng();
        // Exact-size heap copy: any read beyond it is caught by the sanitizer build.
        std::unique_ptr<uint8_t[]> buf(len ? new uint8_t[len] : nullptr);
        std::copy(data.begin(), data.end(), buf.get());
        REZA3RarBitStream bs;
        REZA3RarBitStreamInit(&bs, buf.get(), (uint32_t)len, (uint32_t)len + 4);
        RefReader ref{data};
        for (int op = 0; op < 24; op++) {
            const int kind = rng() % 6;
            SCOPED_TRACE(testing::Message() << "iter " << iter << " op " << op << " kind " << kind);
            if (kind <= 1) {
                // Widths run from 1 to 33; 33 is one too many, and both readers must refuse it
                // without moving.
                const int n = 1 + rng() % 33;
                ASSERT_EQ(SVAC3DBsReadNBits(&bs, n), ref.read(n)) << "n=" << n;
            } else if (kind == 2) {
                ASSERT_EQ(SVAC3DBsRead1Bits(&bs), ref.read(1));
            } else if (kind == 3) {
                ASSERT_EQ(REZA3RarUeV(&bs), ref.ue());
            } else if (kind == 4) {
                ASSERT_EQ(SVAC3DSeV(&bs), ref.se());
            } else {
                ASSERT_EQ(REZA3RarReadMoreRbspData(&bs), ref.more());
            }
            ASSERT_EQ(bs.bits_read, (uint32_t)ref.pos);
        }
    }
}

// The refused widths 33 and 0 leave the position at 0, so the 32-bit read after them still starts
// at the first byte. The six bytes are used up after 32 + 16 = 48 bits, and the last read takes
// the count to 80.
TEST(BitReader, FixedWidthEdgeCases)
{
    const uint8_t d[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34};
    REZA3RarBitStream bs;
    REZA3RarBitStreamInit(&bs, d, sizeof d, 10);
    EXPECT_EQ(SVAC3DBsReadNBits(&bs, 33), 0u);
    EXPECT_EQ(bs.bits_read, 0u);
    EXPECT_EQ(SVAC3DBsReadNBits(&bs, 0), 0u);
    EXPECT_EQ(SVAC3DBsReadNBits(&bs, 32), 0xDEADBEEFu);
    EXPECT_EQ(SVAC3DBsReadNBits(&bs, 16), 0x1234u);
    EXPECT_EQ(SVAC3DBsReadNBits(&bs, 32), 0u);  // past the end: zeros, still counted
    EXPECT_EQ(bs.bits_read, 80u);
    EXPECT_EQ(bs.nal_size, 10u);
}

TEST(BitReader, ShortRbspsReadWholeThenZeros)
{
    for (uint32_t len = 0; len <= 3; len++) {
        static const uint8_t src[3] = {0xA1, 0xA2, 0xA3};
        std::vector<uint8_t> buf(src, src + len);  // exact size for the sanitizer
        REZA3RarBitStream bs;
        REZA3RarBitStreamInit(&bs, buf.data(), len, len + 4);
        for (uint32_t i = 0; i < len; i++) EXPECT_EQ(SVAC3DBsReadNBits(&bs, 8), 0xA1 + i);
        EXPECT_EQ(SVAC3DBsReadNBits(&bs, 24), 0u);
        EXPECT_EQ(bs.bits_read, 8 * len + 24);
    }
}

TEST(BitReader, ExpGolombTables)
{
    struct Row {
        std::vector<uint8_t> bytes;
        bool se;
        int32_t value;
    };
    const Row rows[] = {
        {{0x80}, false, 0},        // 1
        {{0x40}, false, 1},        // 010
        {{0x60}, false, 2},        // 011
        {{0x20}, false, 3},        // 00100
        {{0x00}, false, -1},       // the data ends inside the zeros
        {{0x40}, true, 1},         // code 1
        {{0x60}, true, -1},        // code 2
        {{0x20}, true, 2},         // code 3
        {{0x28}, true, -2},        // code 4
        {{0x00}, true, 0x7FFFFFFF},  // prefix runs past the end
        {{}, true, -1},            // no bit left
        {{}, false, -1},
        // 32 zeros then a 1: no 32-bit code has such a prefix.
        {{0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01}, false, -1},
        {{0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01}, true, 0x7FFFFFFF},
        // 31 zeros: the largest code, 2^32 - 2, read as a 32-bit value.
        {{0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, false, (int32_t)0xFFFFFFFEu},
    };
    for (const Row &r : rows) {
        REZA3RarBitStream bs;
        REZA3RarBitStreamInit(&bs, r.bytes.data(), (uint32_t)r.bytes.size(), 0);
        EXPECT_EQ(r.se ? SVAC3DSeV(&bs) : REZA3RarUeV(&bs), r.value);
    }
}

TEST(BitReader, MoreRbspData)
{
    {
        const uint8_t d[] = {0x80};
        REZA3RarBitStream bs;
        REZA3RarBitStreamInit(&bs, d, 1, 0);
        EXPECT_EQ(REZA3RarReadMoreRbspData(&bs), 0);
    }
    {
        const uint8_t d[] = {0x40};  // one bit read, 1000000 left
        REZA3RarBitStream bs;
        REZA3RarBitStreamInit(&bs, d, 1, 0);
        SVAC3DBsRead1Bits(&bs);
        EXPECT_EQ(REZA3RarReadMoreRbspData(&bs), 0);
        EXPECT_EQ(bs.bits_read, 1u);  // nothing consumed
    }
    {
        const uint8_t d[] = {0x12, 0x80};
        REZA3RarBitStream bs;
        REZA3RarBitStreamInit(&bs, d, 2, 0);
        EXPECT_EQ(REZA3RarReadMoreRbspData(&bs), 1);
    }
    {
        const uint8_t d[] = {0x80};
        REZA3RarBitStream bs;
        REZA3RarBitStreamInit(&bs, d, 1, 0);
        SVAC3DBsReadNBits(&bs, 12);
        EXPECT_EQ(REZA3RarReadMoreRbspData(&bs), 0);
    }
}

TEST(BitWriter, RoundTripThroughReader)
{
    std::mt19937 rng(99);
    for (int iter = 0; iter < 2000; iter++) {
        struct Item {
            int kind;  // 0 u, 1 ue, 2 se
            int n;
            uint32_t v;
        };
        std::vector<Item> items;
        svac3w::BitWriter w;
        // The bound is drawn anew at each check: i = 0 always passes and i = 20 never does, so a
        // round holds 1 to 20 items.
        for (int i = 0; i < 1 + (int)(rng() % 20); i++) {
            Item it{(int)(rng() % 3), 0, 0};
            if (it.kind == 0) {
                it.n = 1 + rng() % 32;
                it.v = (uint32_t)rng() & (it.n == 32 ? 0xFFFFFFFFu : ((1u << it.n) - 1));
                w.u(it.n, it.v);
            } else if (it.kind == 1) {
                it.v = rng() % 4 == 0 ? (uint32_t)rng() >> (rng() % 32) : rng() % 40;
                if (it.v == 0xFFFFFFFFu) it.v--;  // 2^32 - 1 has no 32-bit code
                w.ue(it.v);
            } else {
                int32_t s = (int32_t)(rng() % 200) - 100;
                // The shift keeps the magnitude below 2^30, so the negation cannot overflow and
                // the unsigned code, about twice the magnitude, still fits in 32 bits.
                if (rng() % 4 == 0) s = (int32_t)(rng() >> 2) * ((rng() & 1) ? 1 : -1);
                it.v = (uint32_t)s;
                w.se(s);
            }
            items.push_back(it);
        }
        w.trailing_bits();
        const auto bytes = w.data();
        REZA3RarBitStream bs;
        REZA3RarBitStreamInit(&bs, bytes.data(), (uint32_t)bytes.size(), 0);
        for (const Item &it : items) {
            if (it.kind == 0) ASSERT_EQ(SVAC3DBsReadNBits(&bs, it.n), it.v);
            else if (it.kind == 1) ASSERT_EQ((uint32_t)REZA3RarUeV(&bs), it.v);
            else ASSERT_EQ(SVAC3DSeV(&bs), (int32_t)it.v);
        }
        EXPECT_EQ(REZA3RarReadMoreRbspData(&bs), 0);
    }
}

// The four codes make 14 bits, 1 00100 00101 101; the stop bit and one zero fill them up to
// 10010000 10110110, which is 0x90 0xB6.
TEST(BitWriter, KnownCodes)
{
    svac3w::BitWriter w;
    w.ue(0);   // 1
    w.ue(3);   // 00100
    w.se(-2);  // 00101
    w.u(3, 5); // 101
    w.trailing_bits();
    EXPECT_EQ(w.data(), (std::vector<uint8_t>{0x90, 0xB6}));
    EXPECT_TRUE(w.byte_aligned());
}

} // namespace

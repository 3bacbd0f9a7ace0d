#include "bitstream/bitreader.h"

namespace {

// Shifts that give 0 for a count of 32 or more instead of undefined behaviour.
inline u32 shl(u32 v, i32 n) { return n >= 32 ? 0 : v << n; }
inline u32 shr(u32 v, i32 n) { return n >= 32 ? 0 : v >> n; }

void refill(REZA3RarBitStream *bs)
{
    if (bs->cur_bits <= 0) bs->cur_word = 0;
    const i32 cb = bs->cur_bits > 0 ? bs->cur_bits : 0;
    bs->cur_word |= shr(bs->next_word, cb);
    bs->next_word = shl(bs->next_word, 32 - cb);
    const i32 t = bs->cur_bits + bs->next_bits;
    if (t >= 32 || t < 0) {
        // Past the end only the sign of the count matters; the floor keeps it from
        // wrapping over a long run of reads.
        bs->next_bits = t < 0 ? (t < -32 ? -64 : t - 32) : t - 32;
        bs->cur_bits = 32;
        return;
    }
    // byte_idx never exceeds len, so the subtraction cannot wrap.
    const u32 left = bs->len - (u32)bs->byte_idx;
    const u8 *p = bs->buf + bs->byte_idx;
    if (left >= 4) {
        const u32 w = (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3];
        bs->byte_idx += 4;
        bs->cur_word |= shr(w, t);
        bs->next_word = shl(w, 32 - t);
        bs->next_bits = t;
        bs->cur_bits = 32;
    } else if (left > 0) {
        u32 w = 0;
        for (u32 i = 0; i < left; i++) w |= (u32)p[i] << (24 - 8 * i);
        bs->cur_word |= shr(w, t);
        bs->next_word = shl(w, 32 - t);
        bs->byte_idx = (i32)bs->len;
        const i32 total = t + 8 * (i32)left;
        if (total >= 32) {
            bs->next_bits = total - 32;
            bs->cur_bits = 32;
        } else {
            bs->next_bits = 0;
            bs->cur_bits = total;
        }
    } else {
        bs->next_bits = 0;
        bs->cur_bits = t;
    }
}

} // namespace

void REZA3RarBitStreamInit(REZA3RarBitStream *bs, const u8 *buf, u32 len, u32 nal_size)
{
    bs->buf = buf;
    bs->len = len;
    bs->nal_size = nal_size;
    bs->byte_idx = 0;
    bs->cur_word = 0;
    bs->next_word = 0;
    bs->cur_bits = 0;
    bs->next_bits = 0;
    bs->bits_read = 0;
}

u32 SVAC3DBsReadNBits(REZA3RarBitStream *bs, i32 n)
{
    if (n < 1 || n > 32) return 0;
    if (bs->cur_bits < n) refill(bs);
    const u32 v = bs->cur_word >> (32 - n);
    bs->cur_word = shl(bs->cur_word, n);
    bs->cur_bits -= n;
    bs->bits_read += (u32)n;
    return v;
}

u32 SVAC3DBsRead1Bits(REZA3RarBitStream *bs) { return SVAC3DBsReadNBits(bs, 1); }

namespace {

// Counts the zero prefix of an Exp-Golomb code whose first zero bit is read.
enum class Prefix { Ok, Exhausted, PastEnd };

Prefix count_zeros(REZA3RarBitStream *bs, i32 *k)
{
    i32 zeros = 1;
    for (;;) {
        if ((u64)bs->bits_read > 8ull * bs->len) return Prefix::Exhausted;
        const u32 b = SVAC3DBsRead1Bits(bs);
        if (bs->cur_bits < 0) return Prefix::PastEnd;
        if (b) break;
        zeros++;
    }
    *k = zeros;
    return Prefix::Ok;
}

// A prefix of 32 or more zeros cannot form a 32-bit code: treated as an exhausted
// stream, the same value as a prefix that runs past the end.
constexpr i32 MAX_PREFIX = 31;

} // namespace

i32 REZA3RarUeV(REZA3RarBitStream *bs)
{
    if (SVAC3DBsRead1Bits(bs)) return 0;
    i32 k = 0;
    switch (count_zeros(bs, &k)) {
    case Prefix::Exhausted:
        return -1;
    case Prefix::PastEnd:
        bs->cur_bits = 0;
        return -1;
    case Prefix::Ok:
        break;
    }
    if (k > MAX_PREFIX) return -1;
    const u32 v = SVAC3DBsReadNBits(bs, k);
    return (i32)((1u << k) - 1 + v);
}

i32 SVAC3DSeV(REZA3RarBitStream *bs)
{
    if (SVAC3DBsRead1Bits(bs)) return 0;
    i32 k = 0;
    switch (count_zeros(bs, &k)) {
    case Prefix::Exhausted:
        return -1;
    case Prefix::PastEnd:
        return 0x7FFFFFFF;
    case Prefix::Ok:
        break;
    }
    // Same cap as ue(v); the value of a prefix that runs past the end.
    if (k > MAX_PREFIX) return 0x7FFFFFFF;
    const u32 v = SVAC3DBsReadNBits(bs, k);
    const u32 K = (1u << k) + v;
    return (K & 1) ? -(i32)(K >> 1) : (i32)(K >> 1);
}

i32 REZA3RarReadMoreRbspData(REZA3RarBitStream *bs)
{
    const u32 unloaded = bs->len - (u32)bs->byte_idx;
    if (unloaded > 1) return 1;
    const i32 r = bs->next_bits + bs->cur_bits + 8 * (i32)unloaded;
    if (r > 8) return 1;
    if (r < 0) return 0;
    if (bs->cur_bits < r) refill(bs);
    if (r == 0) return bs->cur_word == 0 ? 0 : 1;
    const u32 top = bs->cur_word >> (32 - r);
    return top == (1u << (r - 1)) ? 0 : 1;
}

// MSB-first reader over one RBSP (emulation-prevention bytes already removed).
// Bits past the end read as zero; the Exp-Golomb reads report exhaustion by value.
#pragma once
#include "common/types.h"

struct REZA3RarBitStream {
    const u8 *buf;
    u32 len;
    i32 byte_idx;   // first byte not yet loaded into cur_word or next_word
    u32 cur_word;   // next unread bit in bit 31
    u32 next_word;
    i32 cur_bits;   // negative right after a read that ran past the end
    i32 next_bits;
    u32 bits_read;  // counts zero bits past the end too
    u32 nal_size;
};

void REZA3RarBitStreamInit(REZA3RarBitStream *bs, const u8 *buf, u32 len, u32 nal_size);
u32 SVAC3DBsReadNBits(REZA3RarBitStream *bs, i32 n);
u32 SVAC3DBsRead1Bits(REZA3RarBitStream *bs);
i32 REZA3RarUeV(REZA3RarBitStream *bs);
i32 SVAC3DSeV(REZA3RarBitStream *bs);
i32 REZA3RarReadMoreRbspData(REZA3RarBitStream *bs);

// Damaged and random input through both decode calls. Run under the sanitizer
// build these show that no input reads or writes outside a buffer; here they
// check that every call comes back with a status code and the loops end.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dec_obj.h"
#include "support/decoder.h"
#include "svac3w/nal.h"

using Bytes = std::vector<uint8_t>;
using test::Decoder;

namespace {

// Random bytes with many zero runs and start codes.
Bytes random_stream(std::mt19937 &rng, size_t max_len)
{
    Bytes b(rng() % (max_len + 1));
    for (size_t i = 0; i < b.size(); i++) {
        const uint32_t k = rng() % 16;
        if (k < 6) b[i] = 0;
        else if (k < 8) b[i] = (uint8_t)(rng() % 4);
        else b[i] = (uint8_t)rng();
        if (k == 15 && i + 4 <= b.size()) {
            b[i] = b[i + 1] = b[i + 2] = 0;
            b[i + 3] = 1;
            i += 3;
        }
    }
    return b;
}

// A well-formed stream of every unit kind.
Bytes sample_stream()
{
    svac3w::NalStream s;
    s.nal(7, {0x30, 0x20, 0x00, 0x00, 0x01, 0x7F, 0x80})
        .nal(8, {0x80})
        .nal(6, {0x10, 0x03, 0x00, 0x00, 0x00, 0x80})
        .nal(5, {0x04, 0x05, 0x12, 0x34, 0x56, 0x78, 0x80})
        .nal(3, {0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x80})
        .nal(1, Bytes(64, 0x00))
        .nal(11, {})
        .nal(3, {0x01, 0x80, 0x00, 0x00, 0x00, 0x01, 0x80})
        .nal(12, {0x00, 0x00, 0x00, 0x01})
        .nal(18, {0x02, 0x00});
    return s.data();
}

void expect_sane(const test::StreamRun &run)
{
    EXPECT_FALSE(run.stuck);
    for (size_t i = 0; i < run.results.size(); i++) {
        EXPECT_TRUE(test::is_known_result(run.results[i])) << std::hex << run.results[i];
        EXPECT_LE(run.statuses[i], SVAC3D_STATUS_NONE);
    }
}

void au_call(Decoder &d, const Bytes &input)
{
    Bytes copy = input;  // exactly sized: the call rewrites it in place
    uint8_t empty = 0;
    SVAC3D_IN_ARGS in{copy.empty() ? &empty : copy.data(), (uint32_t)copy.size(), 0, 0};
    SVAC3D_OUT_ARGS out{};
    const uint32_t r = svac3d_decode_au(d.h, &in, &out);
    EXPECT_TRUE(test::is_known_result(r) && r != SVAC3D_NEED_DATA) << std::hex << r;
    EXPECT_LE(out.DecodeStatus, SVAC3D_STATUS_NONE);
}

TEST(MalformedInput, RandomBytes)
{
    std::mt19937 rng(2024);
    for (uint32_t thread_type : {SVAC3D_SINGLE_THREAD, SVAC3D_MULTI_THREAD}) {
        Decoder stream_dec(thread_type), au_dec(thread_type);
        for (int i = 0; i < 300; i++) {
            const Bytes b = random_stream(rng, 600);
            const size_t chunk = rng() % 3 == 0 ? 0 : rng() % 40 + 1;
            expect_sane(test::feed_stream(stream_dec.h, b, chunk));
            au_call(au_dec, b);
        }
    }
}

TEST(MalformedInput, TruncatedStreams)
{
    const Bytes stream = sample_stream();
    Decoder stream_dec, au_dec;
    for (size_t len = 0; len <= stream.size(); len++) {
        const Bytes cut(stream.begin(), stream.begin() + (std::ptrdiff_t)len);
        expect_sane(test::feed_stream(stream_dec.h, cut, 7));
        au_call(au_dec, cut);
        // And with the head cut off instead.
        const Bytes tail(stream.begin() + (std::ptrdiff_t)len, stream.end());
        expect_sane(test::feed_stream(stream_dec.h, tail, 0));
        au_call(au_dec, tail);
    }
}

TEST(MalformedInput, FlippedBits)
{
    std::mt19937 rng(7);
    const Bytes stream = sample_stream();
    Decoder stream_dec, au_dec;
    for (int i = 0; i < 400; i++) {
        Bytes b = stream;
        for (int k = 0; k < 3; k++) b[rng() % b.size()] ^= (uint8_t)(1u << (rng() % 8));
        expect_sane(test::feed_stream(stream_dec.h, b, rng() % 16 + 1));
        au_call(au_dec, b);
    }
}

} // namespace

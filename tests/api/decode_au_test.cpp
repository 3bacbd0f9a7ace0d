#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitstream/nal.h"
#include "dec_obj.h"
#include "support/decoder.h"
#include "svac3w/nal.h"

using Bytes = std::vector<uint8_t>;
using test::Decoder;

namespace {

struct AuResult {
    uint32_t r;
    SVAC3D_OUT_ARGS out;
    Bytes after;  // the host's input after the call
};

AuResult call_au(Decoder &d, const Bytes &bytes, uint64_t ts = 0)
{
    AuResult a;
    a.after = bytes;
    uint8_t empty = 0;
    SVAC3D_IN_ARGS in{a.after.empty() ? &empty : a.after.data(), (uint32_t)a.after.size(), ts,
                      SVAC3D_DECODE_END};
    std::memset(&a.out, 0, sizeof a.out);
    a.out.UsedLen = 0xDEAD;
    a.r = svac3d_decode_au(d.h, &in, &a.out);
    EXPECT_EQ(in.DecodeMode, SVAC3D_DECODE_NORMAL);
    return a;
}

TEST(DecodeAu, UsedLenAndResult)
{
    struct Row {
        const char *name;
        Bytes input;
        uint32_t result;
        uint32_t used;          // 0xDEAD: not written
        uint32_t first_error;
        uint32_t au_mode;
    };
    const Bytes a = {0x00, 0x0B, 1, 2, 3, 4, 5, 6, 7, 8};                 // 10 bytes
    const Bytes b = {0x00, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};  // 20
    auto au = [](std::initializer_list<Bytes> units, Bytes prefix = {}) {
        Bytes out = prefix;
        for (const Bytes &u : units) {
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), u.begin(), u.end());
        }
        return out;
    };
    const Row rows[] = {
        {"two units", au({a, b}), SVAC3D_OK, 34, 0, 0},
        // Bytes before the first start code are not counted.
        {"prefix", au({a, b}, {0xFF, 0x00, 0x00}), SVAC3D_OK, 34, 0, 0},
        // Only the last unit's result is returned; earlier failures show in first_error.
        {"earlier unit fails", au({{0x00, 0x09, 0x01}, a}), SVAC3D_OK, 3 + 4 + 10, 1, 0},
        {"last unit fails", au({a, {0x00, 0x09, 0x01}}), SVAC3D_ERR_NAL, 10 + 4 + 3, 1, 1},
        {"one-byte unit", au({{0x00}}), SVAC3D_ERR_INVALID_ARG, 0, 0, 1},
        {"one-byte unit after another", au({a, {0x0B}}), SVAC3D_ERR_INVALID_ARG, 14, 0, 1},
        {"empty unit", au({a, {}, b}), SVAC3D_ERR_INVALID_ARG, 14, 0, 1},
        {"ends with a start code", au({a, {}}), SVAC3D_ERR_INVALID_ARG, 14, 0, 1},
        {"no start code", {0x00, 0x00, 0x01, 0x0B, 0x01}, SVAC3D_ERR_INVALID_ARG, 0xDEAD, 0, 1},
        {"no bytes", {}, SVAC3D_ERR_INVALID_ARG, 0xDEAD, 0, 1},
        // Trailing zeros are trimmed by the layer but consumed by the call.
        {"trailing zeros", au({{0x00, 0x0B, 0x01, 0x00, 0x00}}), SVAC3D_OK, 5, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Decoder d;
        const AuResult res = call_au(d, r.input);
        EXPECT_EQ(res.r, r.result);
        EXPECT_EQ(res.out.UsedLen, r.used);
        EXPECT_EQ(res.out.DecodeStatus, SVAC3D_STATUS_NO_PICTURE);  // no picture was finished
        EXPECT_EQ(d.dec()->first_error[0], r.first_error);
        EXPECT_EQ(d.dec()->au_mode, r.au_mode);
    }
}

TEST(DecodeAu, ArgumentChecks)
{
    Decoder d;
    uint8_t bytes[] = {0, 0, 0, 1, 0x00, 0x0B};
    SVAC3D_OUT_ARGS out{};
    SVAC3D_IN_ARGS in{bytes, sizeof bytes, 0, SVAC3D_DECODE_END};
    EXPECT_EQ(svac3d_decode_au(nullptr, &in, &out), SVAC3D_ERR_INVALID_ARG);
    EXPECT_EQ(in.DecodeMode, SVAC3D_DECODE_END);  // refused before anything is written
    EXPECT_EQ(svac3d_decode_au(d.h, nullptr, &out), SVAC3D_ERR_INVALID_ARG);
    // A wrong handle is found after the mode has been rewritten.
    d.dec()->magic = 0;
    EXPECT_EQ(svac3d_decode_au(d.h, &in, &out), SVAC3D_ERR_HANDLE);
    EXPECT_EQ(in.DecodeMode, SVAC3D_DECODE_NORMAL);
    d.dec()->magic = SVAC3D_HANDLE_MAGIC;
    EXPECT_TRUE(d.host.log.empty());

    in.pStream = nullptr;
    EXPECT_EQ(svac3d_decode_au(d.h, &in, &out), SVAC3D_ERR_INVALID_ARG);
    in.pStream = bytes;
    EXPECT_EQ(svac3d_decode_au(d.h, &in, nullptr), SVAC3D_ERR_INVALID_ARG);
    ASSERT_EQ(d.host.log.size(), 2u);
    EXPECT_EQ(d.host.log[0].text, "ISVAC3D_Decode : pstInArgs->pStream is NULL !\n");
    EXPECT_EQ(d.host.log[1].text, "ISVAC3D_Decode : pstOutArgs is NULL !\n");
}

// Every unit of an access unit is decoded at once, in place in the host's bytes:
// picture headers never stop at the boundary.
TEST(DecodeAu, DecodesInPlaceWithoutBoundaryStops)
{
    svac3w::NalStream s;
    for (int i = 0; i < 3; i++) s.nal(NAL_PIC_HEADER, {0x00, 0x00, 0x01, (uint8_t)(0x80 + i)}).nal(11, {});
    const Bytes input = s.data();
    Decoder d;
    d.dec()->boundary_passed = 0;
    d.dec()->pic_time_stamp = 5;
    d.dec()->time_stamp_hist[0] = 6;
    const AuResult res = call_au(d, input, 77);
    EXPECT_EQ(res.out.UsedLen, input.size() - 4);
    // Each picture header's 00 00 03 01 became 00 00 01 where it stands.
    for (size_t i = 0, pos = 4; i < 3; i++, pos += 4 + 7 + 4 + 2) {
        const Bytes want = {0x00, NAL_PIC_HEADER, 0x00, 0x00, 0x01, (uint8_t)(0x80 + i)};
        EXPECT_EQ(Bytes(res.after.begin() + (std::ptrdiff_t)pos, res.after.begin() + (std::ptrdiff_t)pos + 6), want)
            << i;
    }
    EXPECT_EQ(d.dec()->boundary_passed, 1u);  // set before every unit; the last was no picture header
    EXPECT_EQ(d.dec()->pic_time_stamp, 77u);
    EXPECT_EQ(d.dec()->time_stamp_hist[0], 6u);  // the history is the stream call's
}

} // namespace

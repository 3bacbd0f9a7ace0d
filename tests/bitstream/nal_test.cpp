#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bitstream/nal.h"
#include "dec_obj.h"
#include "support/decoder.h"
#include "svac3w/nal.h"

using Bytes = std::vector<uint8_t>;
using test::Decoder;

namespace {

// A unit in a buffer of exactly its size, so that any read outside it is caught
// by the sanitizer build.
struct Unit {
    std::unique_ptr<uint8_t[]> p;
    uint32_t len;
    explicit Unit(const Bytes &b) : p(new uint8_t[b.size()]), len((uint32_t)b.size())
    {
        if (!b.empty()) std::memcpy(p.get(), b.data(), b.size());
    }
    Bytes bytes() const { return Bytes(p.get(), p.get() + len); }
};

Bytes payload_of(const REZA3RarBitStream &bs) { return Bytes(bs.buf, bs.buf + bs.len); }

const uint32_t kSkipType = 11;  // accepted and ignored: its result never depends on a parser

TEST(FindNalStart, OnlyFourByteStartCodes)
{
    struct Row {
        Bytes buf;
        int32_t offset;  // -1: none
    };
    const Row rows[] = {
        {{}, -1},
        {{0, 0, 1}, -1},
        {{0, 0, 0}, -1},
        {{0, 0, 0, 1}, 0},
        {{0, 0, 0, 0, 1}, 1},
        {{0xFF, 0, 0, 0, 1, 0xFF}, 1},
        {{0, 0, 1, 0xAA, 0, 0, 0, 1}, 4},  // 00 00 01 is payload
        {{0, 0, 0, 2, 0, 0, 0, 3}, -1},
        {{0, 0, 0, 1, 0, 0, 0, 1}, 0},
    };
    for (const Row &r : rows) {
        Unit u(r.buf);
        int32_t off = 7;
        uint32_t sc = 7;
        uint8_t *hit = FindNalStart(u.p.get(), u.len, &off, &sc);
        EXPECT_EQ(off, r.offset);
        EXPECT_EQ(sc, r.offset < 0 ? 0u : 4u);
        EXPECT_EQ(hit, r.offset < 0 ? nullptr : u.p.get() + r.offset);
    }
}

TEST(ConvertNalUnitToRBSP, RemovesEmulationPrevention)
{
    struct Row {
        Bytes payload, rbsp;
    };
    const Row rows[] = {
        {{0, 0, 3, 1}, {0, 0, 1}},
        {{0, 0, 0, 3}, {0, 0, 0, 3}},  // only after exactly two zeros
        {{0, 0, 3, 3}, {0, 0, 3}},
        {{0, 0, 3, 0, 0, 3}, {0, 0, 0, 0}},
        {{0, 0, 3}, {0, 0}},
        {{0, 3, 0, 0}, {0, 3, 0, 0}},
        {{3, 0, 0, 3, 0xFF}, {3, 0, 0, 0xFF}},
        {{0xAB}, {0xAB}},
        {{}, {}},
    };
    for (const Row &r : rows) {
        Bytes unit = {0x00, 0x0B};
        unit.insert(unit.end(), r.payload.begin(), r.payload.end());
        Bytes dst(unit.size());
        const uint32_t n = ConvertNalUnitToRBSP(unit.data(), (uint32_t)unit.size(), dst.data());
        EXPECT_EQ(Bytes(dst.begin(), dst.begin() + n), r.rbsp);
        // In place, into the unit's own payload.
        const uint32_t m = ConvertNalUnitToRBSP(unit.data(), (uint32_t)unit.size(), unit.data() + 2);
        EXPECT_EQ(Bytes(unit.begin() + 2, unit.begin() + 2 + m), r.rbsp);
    }
    // The header bytes do not count as zeros.
    const Bytes unit = {0x00, 0x00, 0x03, 0x01};
    Bytes dst(2);
    EXPECT_EQ(ConvertNalUnitToRBSP(unit.data(), 4, dst.data()), 2u);
    EXPECT_EQ(dst, (Bytes{3, 1}));
    EXPECT_EQ(ConvertNalUnitToRBSP(unit.data(), 1, dst.data()), 0u);
}

TEST(DecodeNalUnit, TrimsTrailingZeros)
{
    struct Row {
        Bytes unit;
        uint32_t result;
        uint32_t trimmed;
        Bytes payload;  // what the bit reader is set on
    };
    const Row rows[] = {
        {{0x00, 0x0B, 0x33, 0x00, 0x00}, SVAC3D_OK, 3, {0x33}},
        {{0x00, 0x0B, 0x33}, SVAC3D_OK, 3, {0x33}},
        {{0x00, 0x0B, 0x00, 0x00, 0x00}, SVAC3D_OK, 2, {}},  // stops at the header
        {{0x00, 0x0B, 0x00}, SVAC3D_OK, 2, {}},
        {{0x00, 0x0B}, SVAC3D_OK, 2, {}},                    // header only: empty payload
        {{0x00, 0x0B, 0x00, 0x00, 0x03, 0x00}, SVAC3D_OK, 5, {0x00, 0x00}},
        // Shorter than the header once trimmed: refused before the header is read.
        {{0x11, 0x00}, SVAC3D_ERR_NAL, 1, {}},
        {{0x00}, SVAC3D_ERR_NAL, 0, {}},
        {{0x0B}, SVAC3D_ERR_NAL, 1, {}},
        {{}, SVAC3D_ERR_NAL, 0, {}},
    };
    for (const Row &r : rows) {
        Decoder d;
        svac3d_dec_obj *dec = d.dec();
        Unit u(r.unit);
        EXPECT_EQ(DecodeNalUnit(dec, u.p.get(), u.len, 4), r.result);
        EXPECT_TRUE(d.host.log.empty());
        if (r.result == SVAC3D_OK) {
            EXPECT_EQ(dec->bitstream.buf, u.p.get() + 2);
            EXPECT_EQ(payload_of(dec->bitstream), r.payload);
            EXPECT_EQ(dec->bitstream.nal_size, r.trimmed + 4);
            EXPECT_EQ(dec->first_error[0], 0u);
        } else {
            EXPECT_EQ(dec->first_error[0], 1u);
            EXPECT_EQ(dec->first_error[1], 1u);
        }
    }
}

// The type table: what each of the 32 types is handed to.
const NalRoute kRoutes[32] = {
    NalRoute::Unsupported,     NalRoute::Patch,      NalRoute::Patch, NalRoute::PicHeader,   // 0-3
    NalRoute::Patch,           NalRoute::SurveillanceExt, NalRoute::Sei, NalRoute::SeqHeader, // 4-7
    NalRoute::Pps,             NalRoute::Unsupported, NalRoute::Unsupported, NalRoute::Skip,  // 8-11
    NalRoute::Patch,           NalRoute::Unsupported, NalRoute::Patch, NalRoute::Skip,        // 12-15
    NalRoute::Skip,            NalRoute::Patch,      NalRoute::Patch,                         // 16-18
    NalRoute::Unsupported, NalRoute::Unsupported, NalRoute::Unsupported, NalRoute::Unsupported, // 19-22
    NalRoute::Unsupported, NalRoute::Unsupported, NalRoute::Unsupported, NalRoute::Unsupported, // 23-26
    NalRoute::Unsupported, NalRoute::Unsupported, NalRoute::Unsupported, NalRoute::Unsupported, // 27-30
    NalRoute::Unsupported,                                                                    // 31
};

TEST(DispatchNalUnit, EveryTypeIsRoutedOrRefused)
{
    for (uint32_t type = 0; type < 32; type++) {
        SCOPED_TRACE(type);
        EXPECT_EQ(svac3_nal_route(type), kRoutes[type]);
        Decoder d;
        svac3d_dec_obj *dec = d.dec();
        Unit u({0x00, (uint8_t)type, 0x80});
        const uint32_t r = DecodeNalUnit(dec, u.p.get(), u.len, 4);
        const std::vector<std::string> refused = d.lines("unsupport nal_unit_type");
        if (kRoutes[type] == NalRoute::Unsupported) {
            EXPECT_EQ(r, SVAC3D_ERR_NAL);
            char want[64];
            std::snprintf(want, sizeof want, "unsupport nal_unit_type %02x\n", type);
            ASSERT_EQ(d.host.log.size(), 1u);
            EXPECT_EQ(d.host.log[0].level, 0);
            EXPECT_EQ(d.host.log[0].text, want);
            EXPECT_EQ(dec->first_error[0], 1u);
            continue;
        }
        EXPECT_TRUE(refused.empty());
        EXPECT_EQ(dec->nal_header.nal_unit_type, type);
        // Accepted units reach their parser with the bit reader on the payload.
        EXPECT_EQ(dec->bitstream.buf, u.p.get() + 2);
        EXPECT_EQ(dec->bitstream.len, 1u);
        if (kRoutes[type] == NalRoute::Skip) {
            EXPECT_EQ(r, SVAC3D_OK);
            EXPECT_TRUE(d.host.log.empty());
        }
    }
}

TEST(DispatchNalUnit, ForbiddenBit)
{
    for (const Bytes &hdr : {Bytes{0x80, 0x07}, Bytes{0xFF, 0xFF}, Bytes{0x80, 0x0B}}) {
        Decoder d;
        Unit u(hdr);
        EXPECT_EQ(DecodeNalUnit(d.dec(), u.p.get(), u.len, 4), SVAC3D_ERR_NAL);
        ASSERT_EQ(d.host.log.size(), 1u);
        EXPECT_EQ(d.host.log[0].level, 0);
        EXPECT_EQ(d.host.log[0].text, "The value of forbidden_zero_bit is 1, should be 0!\n");
        EXPECT_EQ(d.dec()->first_error[0], 1u);
        EXPECT_EQ(d.dec()->nal_header.nal_unit_type, 0u);  // the header is not stored
    }
}

TEST(DispatchNalUnit, StoresEveryHeaderField)
{
    svac3w::NalHeader h;
    h.bits_14_13 = 2;
    h.bits_12_11 = 1;
    h.bit_10 = 1;
    h.bits_9_8 = 3;
    h.bits_7_5 = 5;
    h.nal_unit_type = kSkipType;
    svac3w::NalStream s;
    s.nal(h, {0x80});
    Decoder d;
    Unit u(Bytes(s.data().begin() + 4, s.data().end()));
    ASSERT_EQ(DecodeNalUnit(d.dec(), u.p.get(), u.len, 4), SVAC3D_OK);
    const svac3_nal_header &n = d.dec()->nal_header;
    EXPECT_EQ(n.forbidden_zero_bit, 0u);
    EXPECT_EQ(n.bits_14_13, 2u);
    EXPECT_EQ(n.bits_12_11, 1u);
    EXPECT_EQ(n.bit_10, 1u);
    EXPECT_EQ(n.bits_9_8, 3u);
    EXPECT_EQ(n.bits_7_5, 5u);
    EXPECT_EQ(n.nal_unit_type, kSkipType);
}

// Three picture headers handed in the way the stream call does: every one but
// the first stops once, untouched, and is decoded when handed in again.
TEST(DispatchNalUnit, PictureBoundaryToggle)
{
    Decoder d;
    svac3d_dec_obj *dec = d.dec();
    const Bytes ph = {0x00, NAL_PIC_HEADER, 0x00, 0x00, 0x03, 0x01, 0x80};
    const Bytes converted = {0x00, NAL_PIC_HEADER, 0x00, 0x00, 0x01};
    ASSERT_EQ(dec->boundary_passed, 1u);
    for (int pic = 0; pic < 3; pic++) {
        SCOPED_TRACE(pic);
        Unit u(ph);
        if (pic > 0) {
            EXPECT_EQ(DecodeNalUnit(dec, u.p.get(), u.len, 4), NAL_PIC_BOUNDARY);
            EXPECT_EQ(u.bytes(), ph);
            EXPECT_EQ(dec->boundary_passed, 1u);
        }
        EXPECT_NE(DecodeNalUnit(dec, u.p.get(), u.len, 4), NAL_PIC_BOUNDARY);
        EXPECT_EQ(Bytes(u.p.get(), u.p.get() + converted.size()), converted);
        EXPECT_EQ(dec->boundary_passed, 0u);
        EXPECT_EQ(payload_of(dec->bitstream), (Bytes{0x00, 0x00, 0x01, 0x80}));
        // Units between picture headers do not touch the toggle.
        Unit skip({0x00, (uint8_t)kSkipType});
        EXPECT_EQ(DecodeNalUnit(dec, skip.p.get(), skip.len, 4), SVAC3D_OK);
        EXPECT_EQ(dec->boundary_passed, 0u);
    }
}

TEST(DecodeNalUnit, FirstError)
{
    struct Step {
        Bytes unit;
        uint32_t result;  // ~0u: depends on the parser
    };
    struct Row {
        const char *name;
        std::vector<Step> steps;
        uint32_t raised;
    };
    const Row rows[] = {
        {"accepted units", {{{0x00, 0x0B}, SVAC3D_OK}, {{0x00, 0x10, 0x55}, SVAC3D_OK}}, 0},
        {"one failure", {{{0x00, 0x09}, SVAC3D_ERR_NAL}}, 1},
        {"two failures", {{{0x00, 0x09}, SVAC3D_ERR_NAL}, {{0x80, 0x0B}, SVAC3D_ERR_NAL}}, 1},
        {"a later success keeps it", {{{0x00, 0x13}, SVAC3D_ERR_NAL}, {{0x00, 0x0B}, SVAC3D_OK}}, 1},
        {"short unit", {{{0x0B, 0x00}, SVAC3D_ERR_NAL}}, 1},
        // An SEI whose version message is refused: only logged, never an error.
        {"failing SEI", {{{0x00, NAL_SEI, 0x7F, 0x01, 0x02, 0x80}, SVAC3D_OK}}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Decoder d;
        for (const Step &s : row.steps) {
            Unit u(s.unit);
            EXPECT_EQ(DecodeNalUnit(d.dec(), u.p.get(), u.len, 4), s.result);
        }
        EXPECT_EQ(d.dec()->first_error[0], row.raised);
        EXPECT_EQ(d.dec()->first_error[1], row.raised);
    }
}

// A unit longer than the stream buffer is dropped before its header is read, and
// the drop is reported.
TEST(DecodeNalUnit, UnitLongerThanTheBuffer)
{
    Decoder d;
    svac3d_dec_obj *dec = d.dec();
    Bytes big(dec->stream_buf_size + 1, 0x55);
    big[0] = 0x00;
    big[1] = 0x09;  // would be refused with a message if it got that far
    EXPECT_EQ(DecodeNalUnit(dec, big.data(), (uint32_t)big.size(), 4), SVAC3D_ERR_NAL);
    EXPECT_EQ(d.lines(), std::vector<std::string>{"NAL unit longer than the stream buffer of " +
                                                  std::to_string(dec->stream_buf_size) + " bytes, dropped\n"});
    EXPECT_EQ(dec->first_error[0], 1u);
    EXPECT_EQ(DecodeNalUnit(nullptr, big.data(), 4, 4), SVAC3D_ERR_INVALID_ARG);
    // Trailing zeros are trimmed first: a unit that fits once trimmed is decoded.
    dec->first_error[0] = dec->first_error[1] = 0;
    Bytes padded(dec->stream_buf_size + 1, 0x00);
    padded[1] = 0x0B;
    padded[2] = 0x01;
    EXPECT_EQ(DecodeNalUnit(dec, padded.data(), (uint32_t)padded.size(), 4), SVAC3D_OK);
    EXPECT_EQ(dec->first_error[0], 0u);
}

// Random payloads through the packer and the layer come back byte for byte.
TEST(DecodeNalUnit, EmulationPreventionRoundTrip)
{
    std::mt19937 rng(1234);
    Decoder d;
    for (int i = 0; i < 2000; i++) {
        Bytes payload(rng() % 300 + 1);
        // Mostly small values so that zero runs and 00 00 0x patterns are common.
        for (uint8_t &b : payload) b = (uint8_t)(rng() % 4 == 0 ? rng() : rng() % 4);
        payload.back() = (uint8_t)(rng() % 255 + 1);  // trailing zeros are trimmed
        svac3w::NalStream s;
        s.nal(kSkipType, payload);
        Unit u(Bytes(s.data().begin() + 4, s.data().end()));
        ASSERT_EQ(DecodeNalUnit(d.dec(), u.p.get(), u.len, 4), SVAC3D_OK);
        ASSERT_EQ(payload_of(d.dec()->bitstream), payload);
    }
}

} // namespace

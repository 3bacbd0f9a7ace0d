// A decoder instance whose header parsers are called directly on writer output.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dec_obj.h"
#include "support/host.h"
#include "svac3w/headers.h"
#include "svac3w/sei.h"

namespace test {

// Tests write a header with the svac3w writer, set bs on the bytes and call one parser of a live
// decoder, bypassing the access-unit call. Picture and patch headers need load() first: the writer
// codes them against w_sqh and w_pps, while the parser is given only the decoder, so a change to
// either member calls for another load().
class HeaderTest : public ::testing::Test {
protected:
    Host host;
    svac3d_dec_obj *dec = nullptr;
    REZA3RarBitStream bs{};
    std::vector<uint8_t> data;  // the RBSP the reader stands on
    uint64_t written_bits = 0;  // syntax bits of the last RBSP, the stop bit excluded

    // The sequence and PPS that the picture and patch headers are written against.
    svac3w::SeqHeader w_sqh = svac3w::SeqHeader::for_size(1920, 1080);
    svac3w::Pps w_pps;

    void SetUp() override { create(1920, 1080); }
    // Once the decoder is destroyed the host must count no live bytes, so each test also checks
    // for leaks.
    void TearDown() override
    {
        if (dec) {
            EXPECT_EQ(svac3d_destroy(dec), SVAC3D_OK);
        }
        EXPECT_EQ(host.live_bytes(), 0u);
    }

    void create(int w, int h)
    {
        // Lets a test replace the decoder that SetUp made with one for another size.
        if (dec) svac3d_destroy(dec);
        SVAC3D_INIT_PARAM p = host.param(w, h);
        void *handle = nullptr;
        ASSERT_EQ(svac3d_create(&handle, &p), SVAC3D_OK);
        dec = static_cast<svac3d_dec_obj *>(handle);
    }

    // Sets the reader on the bytes and clears the log.
    void set_reader(const std::vector<uint8_t> &bytes)
    {
        // bs keeps pointing into the buffer, so the bytes are copied to a member that outlives the
        // caller's temporary.
        data = bytes;
        REZA3RarBitStreamInit(&bs, data.data(), (u32)data.size(), (u32)data.size() + 4);
        host.log.clear();
    }
    void set_reader(const svac3w::Rbsp &r)
    {
        set_reader(r.bytes);
        // Only this overload updates written_bits; bytes set directly leave the count of an
        // earlier RBSP in place.
        written_bits = r.bits;
    }

    u32 parse_sqh(const svac3w::SeqHeader &s)
    {
        set_reader(svac3w::make_rbsp([&](svac3w::BitWriter &bw) { svac3w::write_seq_header(bw, s); }));
        return decode_seq_header(dec, &bs, dec->pUserData, dec->LogFxn);
    }
    u32 parse_pps(const svac3w::Pps &p, const svac3w::SeqHeader &s)
    {
        set_reader(svac3w::make_rbsp([&](svac3w::BitWriter &bw) { svac3w::write_pps(bw, p, s); }));
        return decode_pps_header(dec, &bs, dec->pUserData, dec->LogFxn);
    }
    u32 parse_ph(const svac3w::PicHeader &ph)
    {
        set_reader(svac3w::make_rbsp([&](svac3w::BitWriter &bw) { svac3w::write_pic_header(bw, ph, w_sqh, w_pps); }));
        return decode_pic_header(dec, &bs, dec->pUserData, dec->LogFxn);
    }
    u32 parse_patch(const svac3w::PatchHeader &h)
    {
        set_reader(svac3w::make_rbsp([&](svac3w::BitWriter &bw) { svac3w::write_patch_header(bw, h, w_sqh, w_pps); }));
        return decode_patch_header(dec, &bs);
    }
    u32 parse_sei(const std::vector<svac3w::SeiMessage> &m)
    {
        set_reader(svac3w::make_rbsp([&](svac3w::BitWriter &bw) { svac3w::write_sei(bw, m); }));
        return decode_sei(dec, &bs);
    }
    u32 parse_ext(const svac3w::TimeExtension &t)
    {
        set_reader(svac3w::make_rbsp([&](svac3w::BitWriter &bw) { svac3w::write_time_extension(bw, t); }));
        return decode_surveillance_extension(dec, &bs);
    }

    // Parses w_sqh and w_pps; both must be accepted.
    void load()
    {
        // A failed ASSERT returns from load() alone, so a caller has to test HasFatalFailure()
        // before it goes on.
        ASSERT_EQ(parse_sqh(w_sqh), SVAC3D_OK) << log_text();
        ASSERT_EQ(parse_pps(w_pps, w_sqh), SVAC3D_OK) << log_text();
        host.log.clear();
    }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> v;
        for (const LogLine &l : host.log) v.push_back(l.text);
        return v;
    }
    std::string log_text() const
    {
        std::string s;
        for (const LogLine &l : host.log) s += l.text;
        return s;
    }
};

// Formats the line a failed parser condition is expected to log. snprintf cuts the text at 255
// characters, so a longer line would come back incomplete.
inline std::string assert_line(const char *func, int line, const char *cond)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, "[%s %d] Assert Warning: condition %s not match.\n", func, line, cond);
    return buf;
}

} // namespace test

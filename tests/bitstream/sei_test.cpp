/*
 * Feeds units of SEI messages to decode_sei and checks the return code, the log and how far the
 * reader got, then tests the writer that builds such units. Unknown types are skipped by their
 * size with a log line, while a refused message ends the parse at that point. User data stays in
 * the decoder until a later user data message replaces it, so the tests on it use byte ramps with
 * different starts to tell old data from new.
 */
#include <numeric>
#include <stdexcept>

#include "bitstream/header_fixture.h"

namespace {

using namespace svac3w;
using test::HeaderTest;
using test::LogLine;

// Values wrap at 256: ramp(300) runs 0 to 255 and then 0 to 43.
std::vector<uint8_t> ramp(size_t n, uint8_t start = 0)
{
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

struct SeiCase {
    const char *name;
    std::vector<SeiMessage> messages;
    u32 ret;
    std::vector<std::pair<int, std::string>> lines;  // level, text
    bool reads_all;  // the parse ends at the stop bit
};

void PrintTo(const SeiCase &c, std::ostream *os) { *os << c.name; }

SeiMessage resized(SeiMessage m, uint32_t size)
{
    // Only the declared size changes, not the payload, so the two can be made to disagree.
    m.size = size;
    return m;
}

const std::string kGmv5 = test::assert_line("decode_sei_gmv", 18, "payload_size == 6");
const std::string kAir3 = test::assert_line("decode_sei_air", 68, "payload_size == 4");
const std::string kVersion2 = test::assert_line("decode_sei_version_info", 77, "payload_size == 1");

// A version message after a message shows that the parse went on at the right place.
const std::vector<SeiCase> &sei_cases()
{
    // Version 3 is accepted in silence, while version 2 returns (u32)-1 and logs a line. Placed
    // last, version 2 therefore shows that the messages before it were left at the right bit. In
    // version_2_after_a_good_one the closing message is not reached, so one line is logged and
    // reads_all is false. Type 520 appears as 0x208 in the log.
    static const std::vector<SeiCase> v = {
        {"gmv", {sei_gmv(ramp(6)), sei_version(3)}, SVAC3D_OK, {}, true},
        {"gmv_size_5_stops_the_unit", {resized(sei_gmv(ramp(5)), 5), sei_version(2)}, SVAC3D_ERR_SEI, {{0, kGmv5}},
         false},
        {"air", {sei_air(0xFFFF, 0x1234), sei_version(3)}, SVAC3D_OK, {}, true},
        {"air_size_3", {resized(sei_air(1, 2), 3)}, SVAC3D_ERR_SEI, {{0, kAir3}}, false},
        {"version_3", {sei_version(3)}, SVAC3D_OK, {}, true},
        {"version_2", {sei_version(2)}, (u32)-1, {{0, "svac_version_id 2 invalid.\n"}}, true},
        {"version_size_2", {resized(sei_version(3), 2)}, SVAC3D_ERR_SEI, {{0, kVersion2}}, false},
        {"version_2_after_a_good_one", {sei_version(3), sei_version(2), sei_version(3)}, (u32)-1,
         {{0, "svac_version_id 2 invalid.\n"}}, false},
        {"rate_info_empty", {sei_rate_info({}), sei_version(2)}, (u32)-1, {{0, "svac_version_id 2 invalid.\n"}}, true},
        {"rate_info_two", {sei_rate_info({{1, 0x3FFFF, 0xFFF}, {0xF, 2, 3}}), sei_version(2)}, (u32)-1,
         {{0, "svac_version_id 2 invalid.\n"}}, true},
        {"rate_info_seven", {sei_rate_info(std::vector<RateEntry>(7, RateEntry{0xF, 0x3FFFF, 0xFFF})), sei_version(2)},
         (u32)-1, {{0, "svac_version_id 2 invalid.\n"}}, true},
        // The rate information ignores its size field.
        {"rate_info_size_ignored", {resized(sei_rate_info({}), 40), sei_version(2)}, (u32)-1,
         {{0, "svac_version_id 2 invalid.\n"}}, true},
        {"unknown_type_520", {sei_raw(520, ramp(3)), sei_version(3)}, SVAC3D_OK,
         {{2, "not support payload_type 0x208.\n"}}, true},
        {"unknown_types_skip_by_size", {sei_raw(0, ramp(300)), sei_raw(255, {}), sei_raw(4, ramp(2)), sei_version(2)},
         (u32)-1,
         {{2, "not support payload_type 0x0.\n"},
          {2, "not support payload_type 0xff.\n"},
          {2, "not support payload_type 0x4.\n"},
          {0, "svac_version_id 2 invalid.\n"}},
         true},
        {"nothing_but_the_stop_bit", {}, SVAC3D_OK, {{2, "not support payload_type 0x0.\n"}}, true},
    };
    return v;
}

class SeiTest : public HeaderTest, public ::testing::WithParamInterface<SeiCase> {};

TEST_P(SeiTest, WalksTheMessages)
{
    const SeiCase &c = GetParam();
    EXPECT_EQ(parse_sei(c.messages), c.ret);
    // Fatal, because the loop below indexes both lists by the same count.
    ASSERT_EQ(host.log.size(), c.lines.size()) << log_text();
    for (size_t i = 0; i < c.lines.size(); i++) {
        EXPECT_EQ(host.log[i].level, c.lines[i].first);
        EXPECT_EQ(host.log[i].text, c.lines[i].second);
    }
    if (c.reads_all) {
        EXPECT_EQ(bs.bits_read, written_bits);
    }
    EXPECT_EQ(dec->sei.user_data_len, 0u);
}

INSTANTIATE_TEST_SUITE_P(Messages, SeiTest, ::testing::ValuesIn(sei_cases()),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(HeaderTest, UserDataIsKeptAndReplacedByTheLastMessage)
{
    ASSERT_EQ(parse_sei({sei_user_data(ramp(100, 1))}), SVAC3D_OK);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(bs.bits_read, written_bits);
    ASSERT_EQ(dec->sei.user_data_len, 100u);
    EXPECT_EQ(std::vector<uint8_t>(dec->sei.user_data, dec->sei.user_data + 100), ramp(100, 1));

    // The last message wins within a unit as well: its 20 bytes replace both the 50 before it and
    // the 100 of the previous unit.
    ASSERT_EQ(parse_sei({sei_user_data(ramp(50, 7), 240), sei_user_data(ramp(20, 90))}), SVAC3D_OK);
    ASSERT_EQ(dec->sei.user_data_len, 20u);
    EXPECT_EQ(std::vector<uint8_t>(dec->sei.user_data, dec->sei.user_data + 20), ramp(20, 90));
}

TEST_F(HeaderTest, UserDataSizeLimit)
{
    ASSERT_EQ(parse_sei({sei_user_data(ramp(65536, 3))}), SVAC3D_OK) << log_text();
    EXPECT_EQ(bs.bits_read, written_bits);
    ASSERT_EQ(dec->sei.user_data_len, 65536u);
    // 65535 + 3 is 65538, which is 2 in a byte.
    EXPECT_EQ(dec->sei.user_data[65535], (uint8_t)(65535 + 3));

    // Refused before the payload is read; the data already held stays.
    EXPECT_EQ(parse_sei({sei_user_data(ramp(65537)), sei_version(2)}), SVAC3D_ERR_SEI);
    EXPECT_EQ(lines(), std::vector<std::string>{test::assert_line("decode_sei_hs_usd", 33,
                                                                  "payload_size <= MAX_USER_DATA_LENS")});
    // Only type and size are consumed: one type byte, then 65537 = 257 x 255 + 2 as 257 bytes of
    // 255 and a closing 2, 259 bytes in all.
    EXPECT_EQ(bs.bits_read, 8u * (1 + 65537 / 255 + 1));
    EXPECT_EQ(dec->sei.user_data_len, 65536u);
    // The refused ramp starts at 0, so a 3 here shows the old data.
    EXPECT_EQ(dec->sei.user_data[0], 3);
}

TEST_F(HeaderTest, UserDataBeforeAFailingMessageStays)
{
    // The gmv message must declare 6 bytes, so the 7 stops the unit before the last message is
    // reached.
    EXPECT_EQ(parse_sei({sei_user_data(ramp(10)), resized(sei_gmv(ramp(6)), 7), sei_user_data(ramp(5, 50))}),
              SVAC3D_ERR_SEI);
    EXPECT_EQ(dec->sei.user_data_len, 10u);
    EXPECT_EQ(dec->sei.user_data[0], 0);
}

TEST_F(HeaderTest, HugeSkipEndsAtTheEndOfTheData)
{
    // A size of 255 x 2^20 bytes in a unit of about one megabyte.
    BitWriter bw;
    write_sei_code(bw, 5);
    for (int i = 0; i < (1 << 20); i++) bw.u(8, 255);
    // A byte below 255 ends the run and is added to it, here with 0.
    bw.u(8, 0);
    bw.bytes(ramp(16));
    bw.trailing_bits();
    set_reader(bw.data());
    EXPECT_EQ(decode_sei(dec, &bs), SVAC3D_OK);
    EXPECT_EQ(lines(), std::vector<std::string>{"not support payload_type 0x5.\n"});
    EXPECT_EQ(host.log[0].level, SVAC3D_LOG_INFO);
    // The size asks for far more than the buffer holds, so the skip must stop at the end; up to
    // one byte past it is tolerated.
    EXPECT_LE((uint64_t)bs.bits_read, 8ull * bs.len + 8);
}

} // namespace

namespace {

// The oracle itself: codes as runs of 255, and no value silently cut to its width.
TEST(HeaderWriter, CodesRunsOf255AndRefusesTooWideValues)
{
    struct Code {
        uint32_t v;
        std::vector<uint8_t> bytes;
    } codes[] = {{0, {0}}, {254, {254}}, {255, {255, 0}}, {520, {255, 255, 10}}};
    for (const Code &c : codes) {
        svac3w::BitWriter bw;
        svac3w::write_sei_code(bw, c.v);
        EXPECT_EQ(bw.data(), c.bytes) << c.v;
    }
    svac3w::BitWriter bw;
    svac3w::SeqHeader s = svac3w::SeqHeader::for_size(1920, 1080);
    // 4 needs three bits and the hour of 32 below needs six; a writer that cut them would emit
    // other values instead of throwing.
    s.chroma_format = 4;
    EXPECT_THROW(svac3w::write_seq_header(bw, s), std::invalid_argument);
    svac3w::TimeExtension t;
    t.hour = 32;
    EXPECT_THROW(svac3w::write_time_extension(bw, t), std::invalid_argument);
}

// The library store reads these flags from the third payload byte of a sequence header.
TEST(HeaderWriter, LibraryFlagsSitInTheThirdByte)
{
    svac3w::SeqHeader s = svac3w::SeqHeader::for_size(1920, 1080);
    s.libpic_enable_flag = 1;
    s.libpic_stream_flag = 1;
    s.libpic_code = 3;
    svac3w::BitWriter bw;
    svac3w::write_seq_header(bw, s);
    // 0x6C selects bits 6, 5, 3 and 2. With the stream flag and the code cleared, only bit 6, the
    // enable flag, stays set.
    EXPECT_EQ(bw.data()[2] & 0x6C, 0x6C);
    s.libpic_stream_flag = 0;
    s.libpic_code = 0;
    svac3w::BitWriter bw2;
    svac3w::write_seq_header(bw2, s);
    EXPECT_EQ(bw2.data()[2] & 0x6C, 0x40);
}

} // namespace

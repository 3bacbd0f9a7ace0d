/*
 * Encodes reference picture lists with the test writer, parses them with dec_eco_rlp and compares
 * the result. The writer's record and the decoder's sequence header get the same two library
 * flags, because those decide whether library flags are coded at all. Each table row gives the
 * list to write and the running sums or library indexes expected back; two more tests cover a
 * count above the limit and an empty buffer.
 */
#include "bitstream/header_fixture.h"

namespace {

using svac3w::Rpl;
using svac3w::RplEntry;
using test::HeaderTest;

struct RplCase {
    const char *name;
    uint32_t lib_enable;
    uint32_t lib_stream;
    Rpl list;
    u32 ret;
    u32 ref_pic_num;
    u32 reference_to_libpic_flag;
    // Both vectors need at least ref_pic_num elements, since the test indexes them up to that
    // count without a check.
    std::vector<i32> ref_pics;
    std::vector<u32> libpic_index_flag;
};

void PrintTo(const RplCase &c, std::ostream *os) { *os << c.name; }

Rpl lib_list(uint32_t ref_flag, std::vector<RplEntry> entries)
{
    Rpl r;
    r.reference_to_libpic_flag = ref_flag;
    r.entries = std::move(entries);
    return r;
}

// A distance is added to a running sum, negated when its third member is 1: 1, -2, 0 gives 1, -1,
// -1. A library entry stores its value as it is and leaves the sum alone, so 3, library 7, 2 gives
// 3, 7, 5.
const RplCase kRplCases[] = {
    {"empty", 0, 0, Rpl{}, SVAC3D_OK, 0, 0, {}, {}},
    {"empty_with_library_flag", 1, 0, lib_list(1, {}), SVAC3D_OK, 0, 1, {}, {}},
    {"signs_and_zero", 0, 0, Rpl::distances({1, -2, 0}), SVAC3D_OK, 3, 0, {1, -1, -1}, {0, 0, 0}},
    {"cumulative", 0, 0, Rpl::distances({1, 1, 2}), SVAC3D_OK, 3, 0, {1, 2, 4}, {0, 0, 0}},
    {"library_entry_keeps_sum", 1, 0, lib_list(1, {{0, 3, 0}, {1, 7, 0}, {0, 2, 0}}), SVAC3D_OK, 3, 1, {3, 7, 5},
     {0, 1, 0}},
    {"library_index_has_no_sign", 1, 0, lib_list(1, {{1, 4, 0}, {0, 1, 1}}), SVAC3D_OK, 2, 1, {4, -1}, {1, 0}},
    {"library_flag_off_reads_distances", 1, 0, lib_list(0, {{1, 3, 0}, {1, 2, 1}}), SVAC3D_OK, 2, 0, {3, 1},
     {0, 0}},
    // Without library pictures no library flag is read, whatever the record asks for.
    {"library_disabled", 0, 0, lib_list(1, {{1, 3, 0}, {1, 2, 0}}), SVAC3D_OK, 2, 0, {3, 5}, {0, 0}},
    {"library_stream_has_no_flag", 1, 1, lib_list(1, {{1, 3, 0}, {1, 2, 0}}), SVAC3D_OK, 2, 0, {3, 5}, {0, 0}},
    {"sixteen_entries", 0, 0,
     Rpl::distances({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), SVAC3D_OK, 16, 0,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, std::vector<u32>(16, 0)},
    // The running sum wraps instead of overflowing.
    {"huge_distances_wrap", 0, 0, lib_list(0, {{0, 0x7FFFFFFF, 0}, {0, 0x7FFFFFFF, 0}, {0, 3, 0}}), SVAC3D_OK, 3, 0,
     {0x7FFFFFFF, -2, 1}, {0, 0, 0}},
};

class RplTest : public test::HeaderTest, public ::testing::WithParamInterface<RplCase> {};

TEST_P(RplTest, ParsesWhatTheWriterWrote)
{
    const RplCase &c = GetParam();
    svac3w::SeqHeader ws;
    ws.libpic_enable_flag = c.lib_enable;
    ws.libpic_stream_flag = c.lib_stream;
    svac3_seq_header sqh{};
    sqh.libpic_enable_flag = (u8)c.lib_enable;
    sqh.libpic_stream_flag = (u8)c.lib_stream;

    set_reader(svac3w::make_rbsp([&](svac3w::BitWriter &bw) { svac3w::write_rpl(bw, c.list, ws); }));
    // Entries beyond the count keep what they held.
    svac3_rpl rpl;
    std::memset(&rpl, 0x5A, sizeof rpl);
    ASSERT_EQ(dec_eco_rlp(dec, &bs, &rpl, &sqh), c.ret);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(bs.bits_read, written_bits);
    EXPECT_EQ(rpl.ref_pic_num, c.ref_pic_num);
    EXPECT_EQ(rpl.reference_to_libpic_flag, c.reference_to_libpic_flag);
    for (u32 i = 0; i < c.ref_pic_num; i++) {
        EXPECT_EQ(rpl.ref_pics[i], c.ref_pics[i]) << "entry " << i;
        EXPECT_EQ(rpl.libpic_index_flag[i], c.libpic_index_flag[i]) << "entry " << i;
    }
    // The count check lets 16 through and refuses 17, so MAX_NUM_REF_PICS is 17 and the
    // sixteen_entries row still has one slot to test here.
    for (u32 i = c.ref_pic_num; i < (u32)MAX_NUM_REF_PICS; i++) {
        EXPECT_EQ((u32)rpl.ref_pics[i], 0x5A5A5A5Au);
        EXPECT_EQ(rpl.libpic_index_flag[i], 0x5A5A5A5Au);
    }
    // The parser leaves this member alone, so the fill pattern is still there.
    EXPECT_EQ(rpl.ref_active_num, 0x5A5A5A5Au);
}

INSTANTIATE_TEST_SUITE_P(Lists, RplTest, ::testing::ValuesIn(kRplCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(HeaderTest, RplCountAboveSixteenIsRefusedAndKept)
{
    svac3w::SeqHeader ws;
    ws.libpic_enable_flag = 1;
    svac3_seq_header sqh{};
    sqh.libpic_enable_flag = 1;
    // Seventeen default entries are one more than the check accepts.
    Rpl list = lib_list(1, std::vector<RplEntry>(17));
    set_reader(svac3w::make_rbsp([&](svac3w::BitWriter &bw) { svac3w::write_rpl(bw, list, ws); }));
    svac3_rpl rpl{};
    EXPECT_EQ(dec_eco_rlp(dec, &bs, &rpl, &sqh), SVAC3D_ERR_PIC_HEADER);
    EXPECT_EQ(lines(), std::vector<std::string>{
                           test::assert_line("dec_eco_rlp", 201, "rpl->ref_pic_num < MAX_NUM_REF_PICS")});
    // Count and library flag are stored before the check, so a refused list still shows them.
    EXPECT_EQ(rpl.ref_pic_num, 17u);
    EXPECT_EQ(rpl.reference_to_libpic_flag, 1u);
    EXPECT_EQ(host.log[0].level, SVAC3D_LOG_ERROR);
}

TEST_F(HeaderTest, RplOnExhaustedDataIsRefused)
{
    svac3_seq_header sqh{};
    set_reader(std::vector<uint8_t>{});
    svac3_rpl rpl{};
    EXPECT_EQ(dec_eco_rlp(dec, &bs, &rpl, &sqh), SVAC3D_ERR_PIC_HEADER);
    // With no data the count comes out as all ones, far above the limit.
    EXPECT_EQ(rpl.ref_pic_num, 0xFFFFFFFFu);
}

} // namespace

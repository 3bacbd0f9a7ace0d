/*
 * Writes sequence headers with the test writer, parses them with the decoder and checks the stored
 * fields, the log and the derived sizes. stored_fields() pairs a decoder field with the value the
 * writer's record should give, in parse order; as the decoder's record is filled with a pattern
 * first, one number then tells how far a refused header got. Refusal tests start from
 * busy_header(), which is accepted, and change what the case is about. The list, the counts in the
 * tables and the parser must keep the same order.
 */
#include <functional>

#include "bitstream/header_fixture.h"

namespace {

using svac3w::Rpl;
using svac3w::SeqHeader;
using test::HeaderTest;

// The stored fields in the order the parser writes them, each with the value the
// writer's record should give. A refused header has written a prefix of this list.
struct StoredField {
    const char *name;
    std::function<uint64_t(const svac3_seq_header &)> got;
    std::function<uint64_t(const SeqHeader &)> want;
};

const std::vector<StoredField> &stored_fields()
{
    // The list has 30 entries, and the counts in refusals() and the 22 in the tool test are
    // positions in it, so a row added in the middle shifts them. Fields coded as minus N are
    // expected with N added back: a log2_max_cu_width_height_minus2 of 3 gives 5.
    // encoding_precision, low_delay and output_reorder_delay are fixed values, whatever the record
    // holds. Patch sizes keep only the low 8 bits before 1 is added, so 255 gives 256.
    static const std::vector<StoredField> f = {
        {"profile_id", [](auto &h) { return h.profile_id; }, [](auto &w) { return w.profile_id & 0xFF; }},
        {"libpic_enable_flag", [](auto &h) { return h.libpic_enable_flag; }, [](auto &w) { return w.libpic_enable_flag; }},
        {"libpic_stream_flag", [](auto &h) { return h.libpic_stream_flag; }, [](auto &w) { return w.libpic_stream_flag; }},
        {"horizontal_size", [](auto &h) { return h.horizontal_size; }, [](auto &w) { return w.horizontal_size; }},
        {"vertical_size", [](auto &h) { return h.vertical_size; }, [](auto &w) { return w.vertical_size; }},
        {"pic_width_in_luma", [](auto &h) { return h.pic_width_in_luma; }, [](auto &w) { return w.pic_width_in_luma; }},
        {"pic_height_in_luma", [](auto &h) { return h.pic_height_in_luma; }, [](auto &w) { return w.pic_height_in_luma; }},
        {"encoding_precision", [](auto &h) { return h.encoding_precision; }, [](auto &) { return 1u; }},
        {"low_delay", [](auto &h) { return h.low_delay; }, [](auto &) { return 1u; }},
        {"rpl1_index_flag", [](auto &h) { return h.rpl1_index_flag; }, [](auto &w) { return w.rpl1_index_flag; }},
        {"rpl1_same_flag", [](auto &h) { return h.rpl1_same_flag; }, [](auto &w) { return w.rpl1_same_flag; }},
        {"rpls_l0_num", [](auto &h) { return h.rpls_l0_num; }, [](auto &w) { return w.rpls_l0.size(); }},
        {"rpls_l1_num", [](auto &h) { return h.rpls_l1_num; }, [](auto &w) { return w.rpls_l1_count(); }},
        {"num_ref_default_active_minus1[0]", [](auto &h) { return h.num_ref_default_active_minus1[0]; },
         [](auto &w) { return w.num_ref_default_active_minus1[0]; }},
        {"num_ref_default_active_minus1[1]", [](auto &h) { return h.num_ref_default_active_minus1[1]; },
         [](auto &w) { return w.num_ref_default_active_minus1[1]; }},
        {"log2_max_cu_width_height", [](auto &h) { return h.log2_max_cu_width_height; },
         [](auto &w) { return w.log2_max_cu_width_height_minus2 + 2; }},
        {"log2_min_cu_size", [](auto &h) { return h.log2_min_cu_size; }, [](auto &w) { return w.log2_min_cu_size_minus2 + 2; }},
        {"log2_max_part_ratio", [](auto &h) { return h.log2_max_part_ratio; },
         [](auto &w) { return w.log2_max_part_ratio_minus2 + 2; }},
        {"max_split_times", [](auto &h) { return h.max_split_times; }, [](auto &w) { return w.max_split_times_minus6 + 6; }},
        {"min_qt_size", [](auto &h) { return h.min_qt_size; }, [](auto &w) { return w.min_qt_size_minus2 + 2; }},
        {"max_bt_size", [](auto &h) { return h.max_bt_size; }, [](auto &w) { return w.max_bt_size_minus2 + 2; }},
        {"log2_max_eqt_size", [](auto &h) { return h.log2_max_eqt_size; },
         [](auto &w) { return w.log2_max_eqt_size_minus3 + 3; }},
        {"sao_enable_flag", [](auto &h) { return h.sao_enable_flag; }, [](auto &w) { return w.tools.sao_enable_flag; }},
        {"pmc_enable_flag", [](auto &h) { return h.pmc_enable_flag; }, [](auto &w) { return w.tools.pmc_enable_flag; }},
        {"delta_qp_enable_flag", [](auto &h) { return h.delta_qp_enable_flag; },
         [](auto &w) { return w.tools.delta_qp_enable_flag; }},
        {"mcabac_enable_flag", [](auto &h) { return h.mcabac_enable_flag; }, [](auto &w) { return w.tools.mcabac_enable_flag; }},
        {"output_reorder_delay", [](auto &h) { return h.output_reorder_delay; }, [](auto &) { return 0u; }},
        {"cross_patch_filter_flag", [](auto &h) { return h.cross_patch_filter_flag; },
         [](auto &w) { return w.cross_patch_filter_flag; }},
        {"patch_width", [](auto &h) { return h.patch_width; }, [](auto &w) { return w.patch_width_minus1 % 256 + 1; }},
        {"patch_height", [](auto &h) { return h.patch_height; }, [](auto &w) { return w.patch_height_minus1 % 256 + 1; }},
    };
    return f;
}

// refusals() reads this for its patches_257 row. It is set during start-up, so refusals() must not
// run before this definition has been reached, or the row would expect 0 written fields.
const size_t ALL_STORED = stored_fields().size();

// Every element the parser skips gets a pattern, so a wrong width shows up.
SeqHeader busy_header()
{
    SeqHeader s = SeqHeader::for_size(1920, 1080);
    s.level_id = 0x5A;
    s.spare_flag0 = 1;
    s.libpic_enable_flag = 1;
    s.spare_flag1 = 1;
    s.libpic_code = 2;
    s.spare_flag2 = 1;
    s.spare_u4a = 0xA;
    s.spare_u4b = 0x5;
    // Ones and zeros alternate here, and in the opposite phase in spare_u18b, so a misplaced read
    // does not just meet a run of equal bits.
    s.spare_u18a = 0x2AAAA;
    s.spare_u12 = 0xA5A;
    s.spare_flag3 = 1;
    s.spare_u18b = 0x15555;
    s.spare_u4c = 0x9;
    s.rpl1_index_flag = 1;
    // With the flag at 0 the writer codes rpls_l1 as a list of its own instead of leaving the
    // decoder to copy rpls_l0.
    s.rpl1_same_flag = 0;
    Rpl lib;
    lib.reference_to_libpic_flag = 1;
    // Mixes the kinds of entry: distance 2, library index 9, distance -1. The sum passes over the
    // index, so the parser stores 2, 9, 1.
    lib.entries = {{0, 2, 0}, {1, 9, 0}, {0, 1, 1}};
    s.rpls_l0 = {Rpl::distances({1}), lib, Rpl::distances({1, 2, 3})};
    s.rpls_l1 = {Rpl::distances({2, 2}), Rpl{}};
    // 14 is the highest value the parser accepts; refusals() goes to 15 from here.
    s.num_ref_default_active_minus1[0] = 14;
    s.num_ref_default_active_minus1[1] = 3;
    // 5 + 2 is 7, the upper limit for both min_qt_size and max_bt_size.
    s.min_qt_size_minus2 = 5;
    s.max_bt_size_minus2 = 5;
    s.tools.sao_enable_flag = 1;
    s.tools.spare_flag = 1;
    s.tools.delta_qp_enable_flag = 1;
    s.cross_patch_filter_flag = 1;
    // Four CTU rows per patch: a coded height of 1088 has 34 rows, which makes 9 patches, the last
    // of them 2 rows high.
    s.patch_height_minus1 = 3;
    s.spare_u2 = 3;
    return s;
}

// Recomputes the expected entries from the writer's lists instead of repeating numbers: distances
// accumulate in sum, library indexes bypass it. This holds only when the stream codes the library
// flags that the lists ask for, so the library stream test checks its entries by hand. The number
// of sets is checked elsewhere; got must have at least want.size() of them.
void expect_sets(const svac3_rpl *got, const std::vector<Rpl> &want)
{
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE("set " + std::to_string(i));
        // Fatal, since entries past a wrong count would be compared with stale data. It leaves
        // only this function, so the caller goes on with its other checks.
        ASSERT_EQ(got[i].ref_pic_num, want[i].entries.size());
        EXPECT_EQ(got[i].reference_to_libpic_flag, want[i].reference_to_libpic_flag);
        i32 sum = 0;
        for (size_t j = 0; j < want[i].entries.size(); j++) {
            const svac3w::RplEntry &e = want[i].entries[j];
            EXPECT_EQ(got[i].libpic_index_flag[j], e.lib);
            if (e.lib) {
                EXPECT_EQ(got[i].ref_pics[j], (i32)e.value);
            } else {
                sum += e.negative ? -(i32)e.value : (i32)e.value;
                EXPECT_EQ(got[i].ref_pics[j], sum);
            }
        }
    }
}

class SeqHeaderTest : public HeaderTest {
protected:
    // The record is filled with a pattern before each parse, so a field the parser
    // did not reach is told apart from one it wrote.
    u32 parse_marked(const SeqHeader &s)
    {
        // This also overwrites valid with a non-zero pattern. A later check that valid is 0
        // therefore proves that the parser cleared it.
        std::memset(&dec->sqh, 0xA5, sizeof dec->sqh);
        return parse_sqh(s);
    }

    void expect_written(const SeqHeader &w, size_t count)
    {
        // A filled copy read through the same getters gives the pattern at each field's own width,
        // such as 0xA5 for a u8 and 0xA5A5A5A5 for a u32.
        svac3_seq_header marked;
        std::memset(&marked, 0xA5, sizeof marked);
        const auto &f = stored_fields();
        for (size_t i = 0; i < f.size(); i++) {
            // count is the length of the written prefix: fields before it must match the record,
            // fields from it on must still hold the pattern.
            if (i < count)
                EXPECT_EQ(f[i].got(dec->sqh), f[i].want(w)) << f[i].name << " should be written";
            else
                EXPECT_EQ(f[i].got(dec->sqh), f[i].got(marked)) << f[i].name << " should not be written";
        }
    }
};

TEST_F(SeqHeaderTest, RoundTripWithEveryElementBusy)
{
    const SeqHeader w = busy_header();
    ASSERT_EQ(parse_marked(w), SVAC3D_OK) << log_text();
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(bs.bits_read, written_bits);
    EXPECT_EQ(dec->sqh.valid, 1u);
    expect_written(w, ALL_STORED);
    expect_sets(dec->sqh.rpls_l0, w.rpls_l0);
    expect_sets(dec->sqh.rpls_l1, w.rpls_l1);
    EXPECT_EQ(dec->sqh.lcu_size, 32u);
    // Kept in the decoder itself, outside the record that parse_marked() fills, so
    // expect_written() does not cover it.
    EXPECT_EQ(dec->bit_depth_internal, 8u);
}

TEST_F(SeqHeaderTest, RoundTripOfTheDefaultHeader)
{
    const SeqHeader w = SeqHeader::for_size(1920, 1080);
    ASSERT_EQ(parse_marked(w), SVAC3D_OK) << log_text();
    EXPECT_EQ(bs.bits_read, written_bits);
    expect_written(w, ALL_STORED);
    expect_sets(dec->sqh.rpls_l0, w.rpls_l0);
    // The default record describes a single patch for the whole picture.
    EXPECT_EQ(dec->sqh.patch_num, 1u);
}

TEST_F(SeqHeaderTest, SameListSetsCopyOnlyTheParsedEntries)
{
    SeqHeader w = busy_header();
    // The record still has its own two sets in rpls_l1. With the flag set they are not used, and
    // the expected count is the 3 of rpls_l0.
    w.rpl1_same_flag = 1;
    ASSERT_EQ(parse_marked(w), SVAC3D_OK) << log_text();
    EXPECT_EQ(bs.bits_read, written_bits);
    EXPECT_EQ(dec->sqh.rpls_l1_num, 3u);
    expect_sets(dec->sqh.rpls_l1, w.rpls_l0);
    // The sets have 1, 3 and 3 entries, so index 3 is the first slot past the longest of them and
    // must hold the pattern.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(dec->sqh.rpls_l1[i].ref_active_num, 0xA5A5A5A5u);
        EXPECT_EQ((u32)dec->sqh.rpls_l1[i].ref_doi[0], 0xA5A5A5A5u);
        EXPECT_EQ((u32)dec->sqh.rpls_l1[i].ref_pics[3], 0xA5A5A5A5u);
    }
    // Set 3 is beyond the count: untouched.
    EXPECT_EQ(dec->sqh.rpls_l1[3].ref_pic_num, 0xA5A5A5A5u);
}

TEST_F(SeqHeaderTest, LibraryStreamListsHaveNoLibraryEntries)
{
    SeqHeader w = busy_header();
    w.libpic_stream_flag = 1;
    ASSERT_EQ(parse_marked(w), SVAC3D_OK) << log_text();
    EXPECT_EQ(bs.bits_read, written_bits);
    // The record asks for library entries in this set, but a library stream codes no flag for
    // them, so expect_sets(), which follows the record, cannot be used.
    EXPECT_EQ(dec->sqh.rpls_l0[1].reference_to_libpic_flag, 0u);
    EXPECT_EQ(dec->sqh.rpls_l0[1].libpic_index_flag[1], 0u);
    EXPECT_EQ(dec->sqh.rpls_l0[1].ref_pics[1], 11);  // 2 + 9: a distance, not an index
}

// A refused header: the edit, the code, the lines, and how many stored fields were
// written before the refusal.
struct Refusal {
    const char *name;
    // Applied to busy_header(). Null selects the truncated input in the test instead.
    std::function<void(SeqHeader &)> edit;
    u32 code;
    std::vector<std::string> lines;
    // A prefix length in stored_fields(). A field is stored before its own check, as in
    // profile_0x32, where the 1 covers the refused profile_id itself.
    size_t written;
};

void PrintTo(const Refusal &c, std::ostream *os) { *os << c.name; }

const std::vector<Refusal> &refusals()
{
    // The counts show where each check stands. horizontal_odd stops at 4, right after its field,
    // but horizontal_0 reaches 5: 0 is even, and the test for zero comes once both sizes are read.
    // The coded sizes 1888 (59 x 32) and 1072 (67 x 16) pass their alignment checks and fail only
    // against the visible size. A value with no row in stored_fields(), such as chroma_format,
    // adds nothing, so its count stays at 7.
    static const std::vector<Refusal> r = {
        {"profile_0x32", [](SeqHeader &s) { s.profile_id = 0x32; }, SVAC3D_ERR_SEQ_HEADER,
         {"profile_id should be 0x30\n"}, 1},
        {"horizontal_odd", [](SeqHeader &s) { s.horizontal_size = 1919; }, SVAC3D_ERR_SEQ_HEADER,
         {"horizontal_size should be 2-align\n"}, 4},
        {"vertical_odd", [](SeqHeader &s) { s.vertical_size = 1079; }, SVAC3D_ERR_SEQ_HEADER,
         {"vertical_size should be 2-align\n"}, 5},
        {"vertical_above_rounded_max", [](SeqHeader &s) { s.vertical_size = 1090; }, SVAC3D_ERR_SEQ_HEADER,
         {"width or height out of the maximum value\n"}, 5},
        {"horizontal_above_max", [](SeqHeader &s) { s.horizontal_size = 1922; }, SVAC3D_ERR_SEQ_HEADER,
         {"width or height out of the maximum value\n"}, 5},
        {"pic_width_1900", [](SeqHeader &s) { s.pic_width_in_luma = 1900; }, SVAC3D_ERR_SEQ_HEADER,
         {"pic_width_in_luma should be 32-align\n"}, 6},
        {"pic_height_1080", [](SeqHeader &s) { s.pic_height_in_luma = 1080; }, SVAC3D_ERR_SEQ_HEADER,
         {"pic_height_in_luma should be 16-align\n"}, 7},
        {"chroma_format_2", [](SeqHeader &s) { s.chroma_format = 2; }, SVAC3D_ERR_SEQ_HEADER,
         {"chroma_format should be 1\n"}, 7},
        {"sample_precision_2", [](SeqHeader &s) { s.sample_precision = 2; }, SVAC3D_ERR_SEQ_HEADER,
         {"sample_precision = 2 error!\n"}, 7},
        {"rpls_l0_num_64", [](SeqHeader &s) { s.rpls_l0.assign(64, Rpl{}); }, SVAC3D_ERR_SEQ_HEADER,
         {test::assert_line("decode_seq_header", 374, "seq_head->rpls_l0_num < MAX_NUM_RPLS")}, 12},
        {"rpls_l0_set_refused", [](SeqHeader &s) { s.rpls_l0 = {Rpl{}, Rpl{{}, std::vector<svac3w::RplEntry>(17)}}; },
         SVAC3D_ERR_SEQ_HEADER,
         {test::assert_line("dec_eco_rlp", 201, "rpl->ref_pic_num < MAX_NUM_REF_PICS"),
          test::assert_line("decode_seq_header", 378, "ret == SVAC3D_OK")},
         12},
        {"rpls_l1_num_64",
         [](SeqHeader &s) {
             // Must be 0, or list 1 is copied from list 0 and its count is not coded.
             s.rpl1_same_flag = 0;
             s.rpls_l1.assign(64, Rpl{});
         },
         SVAC3D_ERR_SEQ_HEADER, {test::assert_line("decode_seq_header", 383, "seq_head->rpls_l1_num < MAX_NUM_RPLS")},
         13},
        {"rpls_l1_set_refused",
         [](SeqHeader &s) {
             s.rpl1_same_flag = 0;
             // Twenty entries exceed the limit inside dec_eco_rlp, so two lines are expected: one
             // from there and one from decode_seq_header, which passes the failure on.
             s.rpls_l1 = {Rpl{{}, std::vector<svac3w::RplEntry>(20)}};
         },
         SVAC3D_ERR_SEQ_HEADER,
         {test::assert_line("dec_eco_rlp", 201, "rpl->ref_pic_num < MAX_NUM_REF_PICS"),
          test::assert_line("decode_seq_header", 386, "ret == SVAC3D_OK")},
         13},
        {"default_active_14_15", [](SeqHeader &s) { s.num_ref_default_active_minus1[1] = 15; },
         SVAC3D_ERR_SEQ_HEADER, {"num_ref_default_active_minus1 is 14 and 15, should be less 15\n"}, 15},
        {"default_active_15_0",
         [](SeqHeader &s) {
             // Both fields are stored before either is checked, hence 15 written;
             // default_active_14_15 leaves the first at the 14 of busy_header().
             s.num_ref_default_active_minus1[0] = 15;
             s.num_ref_default_active_minus1[1] = 0;
         }, SVAC3D_ERR_SEQ_HEADER,
         {"num_ref_default_active_minus1 is 15 and 0, should be less 15\n"}, 15},
        {"ctu_16", [](SeqHeader &s) { s.log2_max_cu_width_height_minus2 = 2; }, SVAC3D_ERR_SEQ_HEADER,
         {"log2_max_cu_width_height should be 5\n"}, 16},
        {"min_cu_8", [](SeqHeader &s) { s.log2_min_cu_size_minus2 = 1; }, SVAC3D_ERR_SEQ_HEADER,
         {"log2_min_cu_size should be 2\n"}, 17},
        {"part_ratio_2", [](SeqHeader &s) { s.log2_max_part_ratio_minus2 = 0; }, SVAC3D_ERR_SEQ_HEADER,
         {"log2_max_part_ratio should be 3\n"}, 18},
        {"split_times_7", [](SeqHeader &s) { s.max_split_times_minus6 = 1; }, SVAC3D_ERR_SEQ_HEADER,
         {"max_split_times should be 6\n"}, 19},
        {"min_qt_8", [](SeqHeader &s) { s.min_qt_size_minus2 = 6; }, SVAC3D_ERR_SEQ_HEADER,
         {"min_qt_size is 8, should be in 3 ~ 7\n"}, 20},
        {"max_bt_8", [](SeqHeader &s) { s.max_bt_size_minus2 = 6; }, SVAC3D_ERR_SEQ_HEADER,
         {"max_bt_size is 8, should be in 2 ~ 7\n"}, 21},
        {"max_bt_4", [](SeqHeader &s) { s.max_bt_size_minus2 = 2; }, SVAC3D_ERR_SEQ_HEADER,
         {"log2_max_bt_size should be greater than 4\n"}, 21},
        {"eqt_4", [](SeqHeader &s) { s.log2_max_eqt_size_minus3 = 1; }, SVAC3D_ERR_SEQ_HEADER,
         {"log2_max_eqt_size should be 3\n"}, 22},
        {"ref_colocated", [](SeqHeader &s) { s.ref_colocated_flag = 1; }, SVAC3D_ERR_SEQ_HEADER,
         {"unsupport ref_colocated\n"}, 28},
        {"stable_patch_0", [](SeqHeader &s) { s.stable_patch_flag = 0; }, SVAC3D_ERR_SEQ_HEADER,
         {"stable_patch_flag should be 1\n"}, 28},
        {"uniform_patch_0", [](SeqHeader &s) { s.uniform_patch_flag = 0; }, SVAC3D_ERR_SEQ_HEADER,
         {"uniform_patch_flag should be 1\n"}, 28},
        {"patch_width_mismatch", [](SeqHeader &s) { s.patch_width_minus1 = 58; }, SVAC3D_ERR_SEQ_HEADER,
         {"patch_width should equal to pic_width\n"}, 30},
        {"marker_0", [](SeqHeader &s) { s.marker = 0; }, SVAC3D_ERR_SEQ_HEADER, {"657 decode_seq_header error: ret = 0 \n"},
         30},
        // Sizes that describe no decodable picture; a coded size of 0 never reaches the
        // grid, which would have no patch.
        {"horizontal_0", [](SeqHeader &s) { s.horizontal_size = 0; }, SVAC3D_ERR_SEQ_HEADER,
         {"horizontal_size should not be 0\n"}, 5},
        {"vertical_0", [](SeqHeader &s) { s.vertical_size = 0; }, SVAC3D_ERR_SEQ_HEADER,
         {"vertical_size should not be 0\n"}, 5},
        {"horizontal_above_coded", [](SeqHeader &s) { s.pic_width_in_luma = 1888; }, SVAC3D_ERR_SEQ_HEADER,
         {"horizontal_size should not exceed pic_width_in_luma\n"}, 7},
        {"vertical_above_coded", [](SeqHeader &s) { s.pic_height_in_luma = 1072; }, SVAC3D_ERR_SEQ_HEADER,
         {"vertical_size should not exceed pic_height_in_luma\n"}, 7},
        {"no_ctu_rows", [](SeqHeader &s) { s.pic_height_in_luma = 0; }, SVAC3D_ERR_SEQ_HEADER,
         {"vertical_size should not exceed pic_height_in_luma\n"}, 7},
        {"no_ctu_columns", [](SeqHeader &s) { s.pic_width_in_luma = 0; }, SVAC3D_ERR_SEQ_HEADER,
         {"horizontal_size should not exceed pic_width_in_luma\n"}, 7},
        // 257 patch columns of one CTU: patch index 256 does not fit in 8 bits.
        {"patches_257",
         [](SeqHeader &s) {
             // The visible size is one CTU, which the patch width of 1 has to match; only the
             // coded width is large. 257 x 32 samples give 257 columns and 1 row. This limit is
             // tested after the stored fields are all written, hence ALL_STORED.
             s.horizontal_size = s.vertical_size = 32;
             s.pic_width_in_luma = 257 * 32;
             s.pic_height_in_luma = 32;
             s.patch_width_minus1 = s.patch_height_minus1 = 0;
         },
         SVAC3D_ERR_SEQ_HEADER, {"patch_num should be at most 256\n"}, ALL_STORED},
        // Zero bits: a display size of 0.
        {"truncated_after_profile", nullptr, SVAC3D_ERR_SEQ_HEADER, {"horizontal_size should not be 0\n"}, 5},
    };
    return r;
}

// The coding tools: each required value broken in turn.
struct ToolCase {
    const char *name;
    // A pointer to member lets one test body break whichever flag the row names.
    uint32_t svac3w::ToolFlags::*flag;
    uint32_t bad;
    const char *message;
};

// Most tools must be 0, so 1 is the bad value; mipf, tmvp, srcc and mcabac must be 1 and are
// broken with 0. hmvp_cand_num is a number rather than a flag, so it is tried at 1 and at 15.
// sao_enable_flag and delta_qp_enable_flag have no row: busy_header() sets both and is accepted.
const ToolCase kTools[] = {
    {"weight_quant", &svac3w::ToolFlags::weight_quant_enable_flag, 1, "unsupport weight_quant"},
    {"st", &svac3w::ToolFlags::st_enable_flag, 1, "unsupport st"},
    {"alf", &svac3w::ToolFlags::alf_enable_flag, 1, "unsupport alf"},
    {"affine", &svac3w::ToolFlags::affine_enable_flag, 1, "unsupport affine"},
    {"smvd", &svac3w::ToolFlags::smvd_enable_flag, 1, "unsupport smvd"},
    {"amvr", &svac3w::ToolFlags::amvr_enable_flag, 1, "unsupport amvr"},
    {"hmvp_1", &svac3w::ToolFlags::hmvp_cand_num, 1, "unsupport hmvp_cand"},
    {"hmvp_15", &svac3w::ToolFlags::hmvp_cand_num, 15, "unsupport hmvp_cand"},
    {"umve", &svac3w::ToolFlags::umve_enable_flag, 1, "unsupport umve"},
    {"ipf", &svac3w::ToolFlags::ipf_enable_flag, 1, "unsupport ipf"},
    {"tscpm", &svac3w::ToolFlags::tscpm_enable_flag, 1, "unsupport tscpm"},
    {"dt", &svac3w::ToolFlags::dt_enable_flag, 1, "unsupport dt"},
    {"pbt", &svac3w::ToolFlags::pbt_enable_flag, 1, "unsupport pbt"},
    {"pmc", &svac3w::ToolFlags::pmc_enable_flag, 1, "unsupport pmc"},
    {"iip", &svac3w::ToolFlags::iip_enable_flag, 1, "unsupport iip"},
    {"sawp", &svac3w::ToolFlags::sawp_enable_flag, 1, "unsupport sawp"},
    {"mipf", &svac3w::ToolFlags::mipf_enable_flag, 0, "mipf_enable_flag should be 1"},
    {"awp", &svac3w::ToolFlags::awp_enable_flag, 1, "unsupport awp"},
    {"tmvp", &svac3w::ToolFlags::tmvp_enable_flag, 0, "tmvp_enable_flag should be 1"},
    {"sbtmvp", &svac3w::ToolFlags::sbtmvp_enable_flag, 1, "unsupport sbtmvp"},
    {"etmvp", &svac3w::ToolFlags::etmvp_enable_flag, 1, "unsupport etmvp"},
    {"dmvr", &svac3w::ToolFlags::dmvr_enable_flag, 1, "unsupport dmvr"},
    {"bio", &svac3w::ToolFlags::bio_enable_flag, 1, "unsupport bio"},
    {"bgc", &svac3w::ToolFlags::bgc_enable_flag, 1, "unsupport bgc"},
    {"inter_pf", &svac3w::ToolFlags::inter_pf_enable_flag, 1, "unsupport inter_pf"},
    {"inter_pc", &svac3w::ToolFlags::inter_pc_enable_flag, 1, "unsupport inter_pc"},
    {"obmc", &svac3w::ToolFlags::obmc_enable_flag, 1, "unsupport obmc"},
    {"sbt", &svac3w::ToolFlags::sbt_enable_flag, 1, "unsupport sbt"},
    {"ist", &svac3w::ToolFlags::ist_enable_flag, 1, "unsupport ist"},
    {"srcc", &svac3w::ToolFlags::srcc_enable_flag, 0, "srcc_enable_flag should be 1"},
    {"mcabac", &svac3w::ToolFlags::mcabac_enable_flag, 0, "mcabac_enable_flag should be 1"},
    {"dbr", &svac3w::ToolFlags::dbr_enable_flag, 1, "unsupport dbr"},
    {"esao", &svac3w::ToolFlags::esao_enable_flag, 1, "unsupport esao"},
    {"ccsao", &svac3w::ToolFlags::ccsao_enable_flag, 1, "unsupport ccsao"},
};

void PrintTo(const ToolCase &c, std::ostream *os) { *os << c.name; }

class SeqHeaderRefusal : public SeqHeaderTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SeqHeaderRefusal, LogsReturnsAndKeepsWhatWasRead)
{
    const Refusal &c = GetParam();
    SeqHeader w = busy_header();
    if (c.edit) {
        c.edit(w);
        ASSERT_EQ(parse_marked(w), c.code);
    } else {
        // Only the first two bytes: the rest reads as zeros.
        std::memset(&dec->sqh, 0xA5, sizeof dec->sqh);
        set_reader(std::vector<uint8_t>{0x30, 0x00});
        // w is what expect_written() compares with, so it is rebuilt to match the two bytes: the
        // profile set and the next four fields at 0.
        w = SeqHeader{};
        w.profile_id = 0x30;
        ASSERT_EQ(decode_seq_header(dec, &bs, dec->pUserData, dec->LogFxn), c.code);
    }
    EXPECT_EQ(lines(), c.lines);
    for (const test::LogLine &l : host.log) EXPECT_EQ(l.level, SVAC3D_LOG_ERROR);
    EXPECT_EQ(dec->sqh.valid, 0u);
    expect_written(w, c.written);
}

INSTANTIATE_TEST_SUITE_P(Checks, SeqHeaderRefusal, ::testing::ValuesIn(refusals()),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

class SeqHeaderTool : public SeqHeaderTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(SeqHeaderTool, RefusesTheUnsupportedValue)
{
    const ToolCase &c = GetParam();
    SeqHeader w = busy_header();
    // The member access binds before .*, so this sets the flag that c.flag points to in w.tools.
    w.tools.*c.flag = c.bad;
    ASSERT_EQ(parse_marked(w), SVAC3D_ERR_SEQ_HEADER);
    EXPECT_EQ(lines(), std::vector<std::string>{std::string(c.message) + "\n"});
    EXPECT_EQ(dec->sqh.valid, 0u);
    // The stored tools before and at the refused one are written, the rest not.
    const svac3w::ToolFlags &t = w.tools;
    size_t written = 22;  // everything up to the tree limits
    // These four are the tools with a row in stored_fields(); a refusal at another tool counts
    // only those of the four that come before it.
    const uint32_t svac3w::ToolFlags::*stored[] = {&svac3w::ToolFlags::sao_enable_flag,
                                                   &svac3w::ToolFlags::pmc_enable_flag,
                                                   &svac3w::ToolFlags::delta_qp_enable_flag,
                                                   &svac3w::ToolFlags::mcabac_enable_flag};
    // The writer's fields are declared in stream order.
    auto pos = [&](const uint32_t svac3w::ToolFlags::*m) { return (const char *)&(t.*m) - (const char *)&t; };
    // Offsets in the record stand in for stream order, so moving a member of ToolFlags breaks this
    // count. The <= includes the refused tool itself, which is stored before its check: pmc gives
    // 22 + 2 = 24, for sao and pmc.
    for (auto m : stored)
        if (pos(m) <= pos(c.flag)) written++;
    expect_written(w, written);
}

INSTANTIATE_TEST_SUITE_P(Tools, SeqHeaderTool, ::testing::ValuesIn(kTools),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// Sizes in CTUs and the patch grid.
struct Geometry {
    const char *name;
    // Visible size, coded size in luma samples, and patch size in CTUs less 1.
    uint32_t horizontal, vertical, width, height, patch_width_minus1, patch_height_minus1;
    u32 ret;
    u32 width_in_lcu, height_in_lcu, cols, rows, num;
};

void PrintTo(const Geometry &c, std::ostream *os) { *os << c.name; }

// A CTU is 32 samples. Both divisions round up: 144 lines give 5 CTU rows, and patches of 2 rows
// then give 3. The patch width has to equal the visible width in CTUs, not the coded one: 1900
// samples round up to 60, and in two_columns 1000 samples give 32, which splits the 60 coded
// columns in two. Columns times rows is the patch count, there 2 x 9 = 18. A patch higher than the
// picture, as with 256 rows over 34, counts as one.
const Geometry kGeometry[] = {
    {"hd_patch_height_1", 1920, 1080, 1920, 1088, 59, 0, SVAC3D_OK, 60, 34, 1, 34, 34},
    {"hd_patch_height_4", 1920, 1080, 1920, 1088, 59, 3, SVAC3D_OK, 60, 34, 1, 9, 9},
    {"hd_one_patch", 1920, 1080, 1920, 1088, 59, 33, SVAC3D_OK, 60, 34, 1, 1, 1},
    {"hd_patch_height_256", 1920, 1080, 1920, 1088, 59, 255, SVAC3D_OK, 60, 34, 1, 1, 1},
    // The coded value is taken modulo 256: 256 is a patch height of 1.
    {"hd_patch_height_wraps", 1920, 1080, 1920, 1088, 59, 256, SVAC3D_OK, 60, 34, 1, 34, 34},
    {"patch_width_wraps", 1920, 1080, 1920, 1088, 59 + 256, 0, SVAC3D_OK, 60, 34, 1, 34, 34},
    {"width_1900_matches_60", 1900, 1080, 1920, 1088, 59, 0, SVAC3D_OK, 60, 34, 1, 34, 34},
    {"cif", 352, 288, 352, 288, 10, 8, SVAC3D_OK, 11, 9, 1, 1, 1},
    {"height_in_lcu_rounds_up", 176, 144, 192, 144, 5, 1, SVAC3D_OK, 6, 5, 1, 3, 3},
    // A coded width wider than the visible one gives two patch columns.
    {"two_columns", 1000, 1000, 1920, 1088, 31, 3, SVAC3D_OK, 60, 34, 2, 9, 18},
    // The largest grid the 8-bit patch index can finish.
    {"patches_256", 32, 32, 256 * 32, 32, 0, 0, SVAC3D_OK, 256, 1, 256, 1, 256},
};

class SeqHeaderGeometry : public HeaderTest, public ::testing::WithParamInterface<Geometry> {};

TEST_P(SeqHeaderGeometry, DerivesSizesAndGrid)
{
    const Geometry &c = GetParam();
    // for_size() picks its own coded and patch sizes; the four lines below replace them with those
    // of the row.
    SeqHeader w = SeqHeader::for_size(c.horizontal, c.vertical);
    w.pic_width_in_luma = c.width;
    w.pic_height_in_luma = c.height;
    w.patch_width_minus1 = c.patch_width_minus1;
    w.patch_height_minus1 = c.patch_height_minus1;
    ASSERT_EQ(parse_sqh(w), c.ret) << log_text();
    EXPECT_EQ(dec->sqh.valid, c.ret == SVAC3D_OK ? 1u : 0u);
    EXPECT_EQ(dec->sqh.lcu_size, 32u);
    EXPECT_EQ(dec->sqh.pic_width_in_lcu, c.width_in_lcu);
    EXPECT_EQ(dec->sqh.pic_height_in_lcu, c.height_in_lcu);
    EXPECT_EQ(dec->sqh.patch_cols, c.cols);
    EXPECT_EQ(dec->sqh.patch_rows, c.rows);
    EXPECT_EQ(dec->sqh.patch_num, c.num);
    EXPECT_TRUE(lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, SeqHeaderGeometry, ::testing::ValuesIn(kGeometry),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(SeqHeaderTest, SizeLimitIsTheRoundedMaximum)
{
    // Created for 1000 x 1000: the maxima are 1024 x 1024.
    create(1000, 1000);
    // 1024 is more than the 1000 asked for, so this passes only if the limit is the rounded size.
    // 1026 is even, so the limit refuses it and not the alignment check.
    SeqHeader w = SeqHeader::for_size(1024, 1024);
    EXPECT_EQ(parse_sqh(w), SVAC3D_OK) << log_text();
    w = SeqHeader::for_size(1026, 1024);
    EXPECT_EQ(parse_sqh(w), SVAC3D_ERR_SEQ_HEADER);
    // A coded size above the maxima is left to picture start.
    w = SeqHeader::for_size(1024, 1024);
    w.pic_width_in_luma = 2048;
    w.pic_height_in_luma = 2048;
    EXPECT_EQ(parse_sqh(w), SVAC3D_OK) << log_text();
}

TEST_F(SeqHeaderTest, RefusedHeaderInvalidatesUntilTheNextGoodOne)
{
    load();
    SeqHeader bad = w_sqh;
    // The marker is checked after the stored fields, so the record holds a full set of good values
    // and only valid marks it as refused.
    bad.marker = 0;
    ASSERT_EQ(parse_sqh(bad), SVAC3D_ERR_SEQ_HEADER);
    EXPECT_EQ(parse_pps(w_pps, w_sqh), SVAC3D_ERR_PPS);
    EXPECT_EQ(lines(), std::vector<std::string>{"The sqh that current pps refered is not exist!\n"});
    // The lack of a valid sequence header is noticed before the first bit of the PPS is read.
    EXPECT_EQ(bs.bits_read, 0u);
    // The PPS parsed before stays valid: a sequence header does not touch it.
    EXPECT_EQ(dec->pps.valid, 1u);
    // Parsing the good header again is enough for a PPS to be accepted; nothing else has to be
    // reset.
    ASSERT_EQ(parse_sqh(w_sqh), SVAC3D_OK);
    EXPECT_EQ(parse_pps(w_pps, w_sqh), SVAC3D_OK);
}

} // namespace

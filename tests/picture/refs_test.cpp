// Reference marking, the repeated-order check, the reference count limit and the
// reference lists, driven by parsed picture headers.
#include <cstring>

#include "picture/picture_fixture.h"

namespace {

using svac3w::PicHeader;
using svac3w::Rpl;
using svac3w::RplEntry;
using test::PictureTest;

// A frame placed in the buffer before the picture header.
struct Held {
    // Position in pb_frm; place() also writes it to frm_idx, which the reference lists report.
    int idx;
    // Decode order, the value that list entries are matched against.
    i32 dtr;
    int is_ref = 1;
    int need_output = 0;
    // Reported as ref_poi in the lists. Most rows give it a value unlike dtr, so that mixing up
    // the two orders shows.
    i32 display_order = 0;
};

// A P picture with explicit lists and an explicit active count.
PicHeader inter(uint32_t doi, Rpl l0, Rpl l1 = {}, uint32_t active = 0)
{
    PicHeader p = PicHeader::inter(doi);
    // With the flag at 0 the header carries its own lists instead of pointing to a set in the
    // sequence header.
    p.rpl_l0_idx_present_flag = 0;
    p.rpl_l0 = std::move(l0);
    p.rpl_l1 = std::move(l1);
    // An active count of 0 means no override, which leaves the default count in force; the coded
    // field holds the count minus one.
    if (active) {
        p.ref_active_override_flag = 1;
        p.num_ref_active_minus1 = active - 1;
    }
    return p;
}

// Both lists stay empty unless the caller fills them, so marking drops every reference except a
// held library picture.
PicHeader intra_without_lists(uint32_t doi)
{
    PicHeader p = PicHeader::intra(doi);
    p.rpl_l0_idx_present_flag = 0;
    return p;
}

Rpl with_library(std::initializer_list<RplEntry> entries)
{
    Rpl r;
    r.reference_to_libpic_flag = 1;
    r.entries = entries;
    return r;
}

// The first field marks the entry as a library picture, named by its library index instead of a
// distance.
RplEntry lib(uint32_t index) { return {1, index, 0}; }
// Distances add up along the list: for decode order 10, back(1) followed by back(1) names 9 and 8.
// Library entries add nothing to the sum, so lib(1) followed by back(2) names 8.
RplEntry back(uint32_t distance) { return {0, distance, 0}; }

// Writes frames straight into the buffer, then lets parse_ph() do the marking and start() build
// the lists. place() and hold_library() have to run before the header is parsed, because marking
// works on what they set.
class RefsTest : public PictureTest {
protected:
    void SetUp() override
    {
        create_with(256, 256, 6);  // eight frame records
        w_sqh.libpic_enable_flag = 1;
        load_size(256, 256);
    }

    // Changes just the frames given; other records keep what they held. Loops therefore either
    // place the same frames again or create a new decoder. Setting decoded makes the frames
    // visible to the repeated-order check.
    void place(const std::vector<Held> &frames)
    {
        for (const Held &h : frames) {
            svac3_frm &f = dec->pb_frm[h.idx];
            f.dtr = h.dtr;
            f.is_ref = (u8)h.is_ref;
            f.need_output = (u8)h.need_output;
            f.decoded = 1;
            f.display_order = h.display_order;
            f.frm_idx = (u32)h.idx;
        }
    }

    // Fills the library slot but not the frame behind it, which the caller places separately.
    void hold_library(int idx, i32 library_index)
    {
        dec->pb_libpic_empty = 0;
        dec->pb_libpic_frm_idx = idx;
        dec->pb_libpic_library_index = library_index;
    }
};

// Marking is part of header parsing, so no picture is started here. A frame survives if an entry
// of either list names it, active or not, or if it is the held library picture.
TEST_F(RefsTest, MarkingKeepsExactlyTheFramesTheListsName)
{
    struct Row {
        const char *name;
        PicHeader ph;
        std::vector<int> kept;  // indices of the placed frames 0..4 that stay references
    };
    // Frames 0..4 have decode orders 9, 8, 6, 5 and 9 - 256 (before a wrap); frame 4
    // is the held library picture.
    const Row rows[] = {
        {"active_inactive_and_list1", inter(10, Rpl::distances({1, 1}), Rpl::distances({4}), 1), {0, 1, 2, 4}},
        {"intra_with_empty_lists", intra_without_lists(10), {4}},
        {"intra_lists_count_too", [] {
             PicHeader p = intra_without_lists(10);
             p.rpl_l0 = Rpl::distances({5});
             return p;
         }(),
         {3, 4}},
        // The library entry's decode order would name frame 0; library entries keep nothing.
        {"library_entries_keep_nothing", inter(10, with_library({lib(1), back(2)})), {1, 4}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Placed again for each row, since marking cleared flags in the row before.
        place({{0, 9, 1, 1}, {1, 8}, {2, 6}, {3, 5, 1, 1}, {4, 9 - 256}});
        hold_library(4, 9);
        ASSERT_EQ(parse_ph(r.ph), SVAC3D_OK) << log_text();
        for (int i = 0; i < 5; i++) {
            const bool kept = std::find(r.kept.begin(), r.kept.end(), i) != r.kept.end();
            EXPECT_EQ(dec->pb_frm[i].is_ref, kept ? 1 : 0) << i;
            // Dropping a frame clears decoded together with is_ref, which also takes it out of the
            // repeated-order check.
            EXPECT_EQ(dec->pb_frm[i].decoded, kept ? 1u : 0u) << i;
        }
        // Dropping a reference leaves it waiting for output.
        EXPECT_EQ(dec->pb_frm[0].need_output, 1);
        EXPECT_EQ(dec->pb_frm[3].need_output, 1);
    }
}

TEST_F(RefsTest, AcrossAWrapTheLoweredOrderMatches)
{
    place({{0, 255, 1, 0, 255}});
    // Going from 255 down to 3 counts as a wrap. The stored decode order is lowered by 256 to -1,
    // which is what distance 4 from 3 gives, and the new display order becomes 3 + 256 = 259.
    dec->last_doi = 255;
    ASSERT_EQ(parse_ph(inter(3, Rpl::distances({4}))), SVAC3D_OK);
    EXPECT_EQ(dec->pic_header.rpl_l0.ref_doi[0], -1);
    EXPECT_EQ(dec->pic_header.pic_display_order, 259);
    EXPECT_EQ(dec->pb_frm[0].dtr, -1);
    ASSERT_EQ(start(), SVAC3D_OK);
    const svac3_ref_list &l = cur()->ref_list[0];
    EXPECT_EQ(l.ref_cnt, 1u);
    EXPECT_EQ(l.ref_frm_idx[0], 0);
    // The wrap lowers dtr but not the display order, so the list still reports 255.
    EXPECT_EQ(l.ref_poi[0], 255);
    EXPECT_EQ(dec->pb_frm[0].is_ref, 1);
}

TEST_F(RefsTest, ReferenceLists)
{
    struct Row {
        const char *name;
        std::vector<Held> frames;
        PicHeader ph;
        // Counts the matches found, not the entries asked for. One entry matching two frames gives
        // 2, with the later frame overwriting the earlier at the same position; a missing frame
        // adds nothing and leaves its position at zero.
        u32 ref_cnt;
        std::vector<std::pair<i32, i32>> entries;  // frame index and order value by list position
    };
    // The current picture has decode order 10, so distance d names decode order 10 - d.
    const Row rows[] = {
        {"one_each", {{0, 9, 1, 0, 109}, {1, 8, 1, 0, 108}}, inter(10, Rpl::distances({1, 1}), {}, 2), 2,
         {{0, 109}, {1, 108}}},
        {"inactive_entry_not_listed", {{0, 9, 1, 0, 109}, {1, 8, 1, 0, 108}}, inter(10, Rpl::distances({1, 1}), {}, 1),
         1, {{0, 109}, {0, 0}}},
        {"missing_reference_keeps_zero", {{2, 9, 1, 0, 109}}, inter(10, Rpl::distances({1, 1}), {}, 2), 1,
         {{2, 109}, {0, 0}}},
        {"same_distance_twice", {{1, 9, 1, 0, 109}}, inter(10, Rpl::distances({1, 0}), {}, 2), 2, {{1, 109}, {1, 109}}},
        {"two_frames_same_order_later_wins", {{0, 9, 1, 0, 100}, {2, 9, 1, 0, 102}}, inter(10, Rpl::distances({1})), 2,
         {{2, 102}}},
        // The lowest free record is 1; a picture without references refers to itself.
        {"nothing_found_refers_to_itself", {{0, 3, 1, 1, 3}}, inter(10, Rpl::distances({1, 1}), {}, 2), 1,
         {{-1, 10}, {0, 0}}},
        {"list1_stays_clear", {{0, 9, 1, 0, 109}, {1, 6, 1, 0, 106}}, inter(10, Rpl::distances({1}), Rpl::distances({4})),
         1, {{0, 109}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // A new decoder for each row keeps frames of the previous row from matching. The headers
        // are lost with the old one and have to be loaded again.
        create_with(256, 256, 6);
        w_sqh.libpic_enable_flag = 1;
        load_size(256, 256);
        place(r.frames);
        ASSERT_EQ(parse_ph(r.ph), SVAC3D_OK) << log_text();
        ASSERT_EQ(start(), SVAC3D_OK);
        const svac3_frm *f = cur();
        const svac3_ref_list &l0 = f->ref_list[0];
        EXPECT_EQ(l0.ref_cnt, r.ref_cnt);
        for (size_t j = 0; j < r.entries.size(); j++) {
            // -1 in the table stands for the current picture, whose record is known once start()
            // has chosen it.
            const i32 idx = r.entries[j].first < 0 ? (i32)f->frm_idx : r.entries[j].first;
            EXPECT_EQ(l0.ref_frm_idx[j], idx) << j;
            EXPECT_EQ(l0.ref_poi[j], r.entries[j].second) << j;
        }
        svac3_ref_list clear{};
        // List 1 takes part in marking alone. In the last row its distance 4 names frame 1, which
        // is present, yet start() leaves the whole list zero.
        EXPECT_EQ(std::memcmp(&f->ref_list[1], &clear, sizeof clear), 0);
        EXPECT_TRUE(host.log.empty()) << log_text();
    }
}

TEST_F(RefsTest, IntraPictureLeavesItsListsAlone)
{
    svac3_frm &f = dec->pb_frm[0];
    std::memset(f.ref_list, 0x5A, sizeof f.ref_list);
    ASSERT_EQ(parse_ph(PicHeader::intra(4)), SVAC3D_OK);
    ASSERT_EQ(start(), SVAC3D_OK);
    // The pattern was written to record 0, so the comparison makes sense only if start() chose
    // that record.
    ASSERT_EQ(cur(), &f);
    svac3_ref_list stale[2];
    std::memset(stale, 0x5A, sizeof stale);
    EXPECT_EQ(std::memcmp(f.ref_list, stale, sizeof stale), 0);
}

TEST_F(RefsTest, LibraryEntries)
{
    // Log text of the failed assertion. It does not stop decoding: start() still returns SVAC3D_OK
    // in the rows that warn.
    const std::string mismatch = test::assert_line("svac3_dpb_refp_list_init", 216,
                                                   "ref_lib_index == svac3_ctx->pb_libpic_library_index");
    struct Row {
        const char *name;
        bool held;
        Rpl l0;
        u32 ref_cnt;
        std::vector<std::pair<i32, i32>> entries;
        bool warned;
        // 77 matches none of the distances used. The row that sets 8 makes the held picture the
        // sole frame with the order that distance 2 names, 10 - 2 = 8.
        i32 held_dtr = 77;
    };
    // The held library picture is frame 1 with library index 7; frame 0 has decode order 9.
    // Picture order of the current picture is 10.
    const Row rows[] = {
        {"library_then_decode_order", true, with_library({lib(7), back(1)}), 2, {{1, 9}, {0, 90}}, false},
        {"wrong_library_index_stops", true, with_library({back(1), lib(8), back(1)}), 1, {{0, 90}, {0, 0}, {0, 0}},
         true},
        // The held picture is reached through library entries only; the new picture
        // (in frame 0, which the list dropped) finds nothing and refers to itself.
        {"held_picture_not_found_by_order", true, Rpl::distances({2}), 1, {{0, 10}}, false, 8},
        // Nothing held, and an index that reads as -1 (the empty slot's index; a code
        // cut off by the end of the data reads so): it must not name record -1.
        {"nothing_held", false, with_library({lib(5)}), 0, {{0, 0}}, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        create_with(256, 256, 6);
        w_sqh.libpic_enable_flag = 1;
        load_size(256, 256);
        place({{0, 9, 1, 0, 90}});
        if (r.held) {
            place({{1, r.held_dtr, 1, 0, 55}});
            hold_library(1, 7);
        }
        // The active count equals the list length, so that no entry is skipped for being inactive.
        ASSERT_EQ(parse_ph(inter(10, r.l0, {}, (u32)r.l0.entries.size())), SVAC3D_OK) << log_text();
        EXPECT_EQ(dec->pb_frm[1].is_ref, r.held ? 1 : 0);  // marking skips the held picture
        // Replaced after parsing, since the header was written with index 5. An empty slot also
        // has index -1, so comparing the indices alone would accept the entry.
        if (!r.held) dec->pic_header.rpl_l0.ref_pics[0] = -1;
        ASSERT_EQ(start(), SVAC3D_OK);
        const svac3_ref_list &l0 = cur()->ref_list[0];
        // A library entry that fails ends the building of the list. With nothing held the count
        // stays 0, without the reference to itself that a picture gets when its entries merely
        // find no frame.
        EXPECT_EQ(l0.ref_cnt, r.ref_cnt);
        for (size_t j = 0; j < r.entries.size(); j++) {
            EXPECT_EQ(l0.ref_frm_idx[j], r.entries[j].first) << j;
            // A library reference reports the order just before the current picture, 10 - 1 = 9,
            // and not the held frame's own display order of 55.
            EXPECT_EQ(l0.ref_poi[j], r.entries[j].second) << j;
        }
        EXPECT_EQ(lines(), r.warned ? std::vector<std::string>{mismatch} : std::vector<std::string>{});
    }
}

// Counts different references among the active entries of a P picture. Distances 1 and 0 name the
// same order and count once; library entries together count as one, so back(1) with lib(3) gives
// 2, while lib(3) with lib(4) gives 1.
TEST_F(RefsTest, DistinctReferenceLimit)
{
    struct Row {
        const char *name;
        PicHeader ph;
        u32 max_ref;
        u32 expected;
        const char *line;
    };
    const Row rows[] = {
        {"intra_passes_with_any_limit", [] {
             PicHeader p = intra_without_lists(10);
             p.rpl_l0 = Rpl::distances({1, 1, 1});
             return p;
         }(),
         0, SVAC3D_OK, nullptr},
        {"three_distinct_over_two", inter(10, Rpl::distances({1, 1, 1}), {}, 3), 2, SVAC3D_ERR_REF_NUM,
         "ref_num 3 more than 2\n"},
        {"three_distinct_at_three", inter(10, Rpl::distances({1, 1, 1}), {}, 3), 3, SVAC3D_OK, nullptr},
        {"same_distance_counts_once", inter(10, Rpl::distances({1, 0}), {}, 2), 1, SVAC3D_OK, nullptr},
        {"only_active_entries_count", inter(10, Rpl::distances({1, 1, 1}), {}, 1), 1, SVAC3D_OK, nullptr},
        {"library_entry_counts_one", inter(10, with_library({back(1), lib(3)}), {}, 2), 1, SVAC3D_ERR_REF_NUM,
         "ref_num 2 more than 1\n"},
        {"library_entry_within_limit", inter(10, with_library({lib(3), lib(4)}), {}, 2), 1, SVAC3D_OK, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(parse_ph(r.ph), SVAC3D_OK) << log_text();
        // The limit is written into the decoder and the check called directly, so neither placed
        // frames nor a picture start is needed.
        dec->max_ref_num = r.max_ref;
        EXPECT_EQ(svac3_check_ref(dec), r.expected);
        EXPECT_EQ(lines(), r.line ? std::vector<std::string>{r.line} : std::vector<std::string>{});
    }
}

TEST_F(RefsTest, RepeatedDecodeOrder)
{
    struct Row {
        const char *name;
        int idx;
        u32 decoded;
        i32 dtr;
        bool library;
        const char *line;
    };
    const Row rows[] = {
        {"decoded_frame_reported", 2, 1, 5, false, " 527 svac3_dpb_check_repeat_doi check error i:2 frm->dtr:5\n"},
        {"undecoded_frame_ignored", 2, 0, 5, false, nullptr},
        {"other_order_ignored", 2, 1, 4, false, nullptr},
        {"library_picture_ignored", 2, 1, 5, true, nullptr},
        // Every record is scanned, also those beyond the used ones.
        {"unused_record_reported", 20, 1, 5, false, " 527 svac3_dpb_check_repeat_doi check error i:20 frm->dtr:5\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Clears every record, including those past the eight in use, so one row's frame cannot be
        // reported in the next. Plane pointers go too, which is why this test starts no picture.
        for (svac3_frm &f : dec->pb_frm) f = svac3_frm{};
        dec->pb_frm[r.idx].decoded = r.decoded;
        dec->pb_frm[r.idx].dtr = r.dtr;
        // The other rows put the index back to -1, so that no record is exempt as the held library
        // picture.
        if (r.library)
            hold_library(r.idx, 1);
        else
            dec->pb_libpic_frm_idx = -1;
        // Each row's dtr is compared with this order, so 5 is a repeat and 4 is not.
        dec->pic_header.decode_order_index = 5;
        host.log.clear();
        EXPECT_EQ(svac3_dpb_check_repeat_doi(dec, &dec->pic_header), r.line ? SVAC3D_ERR_REPEAT_DOI : SVAC3D_OK);
        EXPECT_EQ(lines(), r.line ? std::vector<std::string>{r.line} : std::vector<std::string>{});
    }
}

TEST_F(RefsTest, RepeatedDecodeOrderIsOnlyLogged)
{
    // The frame has the same decode order as the picture parsed next. Distance 0 names it, so
    // marking leaves decoded set and the check can find it.
    place({{3, 5}});
    ASSERT_EQ(parse_ph(inter(5, Rpl::distances({0}))), SVAC3D_OK);  // keeps frame 3 as a reference
    EXPECT_EQ(lines(), std::vector<std::string>{" 527 svac3_dpb_check_repeat_doi check error i:3 frm->dtr:5\n"});
    // The check returns an error code, but the parser goes on: the header is accepted and marked
    // valid.
    EXPECT_EQ(dec->pic_header.valid, 1u);
    host.log.clear();
    PicHeader i = intra_without_lists(5);
    // Frame 3 is kept again and still has order 5, so the empty log is due to the picture type and
    // not to a dropped frame.
    i.rpl_l0 = Rpl::distances({0});
    ASSERT_EQ(parse_ph(i), SVAC3D_OK);  // I pictures are not checked
    EXPECT_TRUE(host.log.empty());
}

} // namespace

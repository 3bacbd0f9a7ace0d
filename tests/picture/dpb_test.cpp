// Decoded-picture buffer state: free-frame choice, decode-order wrap, library slot.
#include <cstring>

#include "picture/picture_fixture.h"

namespace {

using test::PictureTest;

// Tests the buffer's bookkeeping directly on the frame records, without decoding a picture. The
// tests set is_ref, need_output and dtr by hand, call one svac3_dpb function and look at the
// records and the library slot fields afterwards. A record counts as held while either flag is
// set, and both the free-frame search and the wrap adjustment depend on that. Snapshots of the
// whole record array show that calls with nothing to do leave it unchanged.
class DpbTest : public PictureTest {
protected:
    void SetUp() override { create_with(256, 256, 2); }  // four frame records
};

TEST_F(DpbTest, LowestFreeFrameOrNone)
{
    struct Row {
        std::vector<std::pair<int, int>> flags;  // is_ref, need_output of frames 0..
        int expected;
    };
    // Either flag alone keeps a record from being chosen. Records a row leaves out count as free,
    // so three held ones give 3.
    const Row rows[] = {
        {{}, 0},
        {{{1, 0}}, 1},
        {{{0, 1}}, 1},
        {{{0, 0}, {1, 1}}, 0},  // a higher free record never wins over a lower one
        {{{1, 1}, {1, 0}, {0, 1}}, 3},
        {{{1, 0}, {0, 1}, {1, 1}, {1, 0}}, -1},  // records beyond the used four never count
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.expected);
        set_frames(r.flags);
        // 99 is no valid result here, so a matching frm_idx later proves that the search wrote it,
        // and wrote it to the chosen record.
        for (svac3_frm &f : dec->pb_frm) f.frm_idx = 99;
        svac3_frm before[MAX_PB_SIZE];
        std::memcpy(before, dec->pb_frm, sizeof before);
        EXPECT_EQ(svac3_dpb_get_empty_frm(dec), r.expected);
        if (r.expected < 0) {
            EXPECT_EQ(std::memcmp(before, dec->pb_frm, sizeof before), 0);
        } else {
            EXPECT_EQ(dec->pb_frm[r.expected].frm_idx, (u32)r.expected);
        }
    }
    set_frames({});
    // All records are free now, so only the limit in max_dpb can make the search fail.
    dec->max_dpb = 0;
    EXPECT_EQ(svac3_dpb_get_empty_frm(dec), -1);
}

TEST_F(DpbTest, DecodeOrderWrapLowersOnlyHeldFrames)
{
    struct Row {
        int idx, is_ref, need_output, dtr, after;
    };
    // A cycle is 256 decode orders: a held 250 becomes -6, which is six before the new 0, so
    // differences across the wrap stay right. The free record keeps its 250.
    const Row rows[] = {
        {0, 1, 0, 250, -6}, {1, 0, 1, 250, -6}, {2, 1, 1, 3, -253}, {3, 0, 0, 250, 250},
        {5, 1, 1, 100, 100},  // beyond the used records
    };
    for (const Row &r : rows) {
        dec->pb_frm[r.idx].is_ref = (u8)r.is_ref;
        dec->pb_frm[r.idx].need_output = (u8)r.need_output;
        dec->pb_frm[r.idx].dtr = r.dtr;
    }
    svac3_dpb_minus_cycle(dec);
    for (const Row &r : rows) EXPECT_EQ(dec->pb_frm[r.idx].dtr, r.after) << r.idx;

    dec->pb_frm[0].dtr = INT32_MIN + 5;  // held for ages: wraps instead of overflowing
    svac3_dpb_minus_cycle(dec);
    // The expected value is computed unsigned because the signed subtraction would overflow, which
    // C++ leaves undefined. It comes out as 2147483397.
    EXPECT_EQ(dec->pb_frm[0].dtr, (i32)((u32)(INT32_MIN + 5) - 256u));
}

TEST_F(DpbTest, LibrarySlotInAndOut)
{
    svac3_frm before[MAX_PB_SIZE];
    std::memcpy(before, dec->pb_frm, sizeof before);
    // An empty slot has frame index -1, which must not be used to reach a record.
    svac3_dpb_move_ref_lib_out(dec);  // nothing held: nothing changes
    EXPECT_EQ(std::memcmp(before, dec->pb_frm, sizeof before), 0);
    EXPECT_EQ(dec->pb_libpic_frm_idx, -1);
    EXPECT_EQ(dec->pb_libpic_library_index, -1);
    EXPECT_EQ(dec->pb_libpic_empty, 1);

    struct Row {
        i32 no_output;
        int need_output_after;
    };
    for (const Row &r : {Row{0, 1}, Row{1, 0}}) {
        SCOPED_TRACE(r.no_output);
        svac3_frm &f = dec->pb_frm[2];
        f.frm_idx = 2;
        // Both flags are set again in each round, so that the reference mark and a cleared
        // need_output can only come from the call.
        f.is_ref = 0;
        f.need_output = 1;
        dec->libpic_no_output = r.no_output;
        dec->pic_header.pic_library_index = 9;
        svac3_dpb_move_ref_lib_in(dec, &f);
        EXPECT_EQ(f.is_ref, 1);
        EXPECT_EQ(f.need_output, r.need_output_after);
        EXPECT_EQ(dec->pb_libpic_empty, 0);
        EXPECT_EQ(dec->pb_libpic_frm_idx, 2);
        EXPECT_EQ(dec->pb_libpic_library_index, 9);

        // The call gets no frame, so the index stored on the way in is what leads back to record
        // 2.
        svac3_dpb_move_ref_lib_out(dec);
        EXPECT_EQ(f.is_ref, 0);
        EXPECT_EQ(f.need_output, r.need_output_after);  // output is not the slot's business
        EXPECT_EQ(dec->pb_libpic_frm_idx, -1);
        EXPECT_EQ(dec->pb_libpic_library_index, -1);
        EXPECT_EQ(dec->pb_libpic_empty, 1);
    }
}

TEST_F(DpbTest, InitFailsAboveSeventeenRecords)
{
    // The buffer has two records more than references, as 2 gives four in SetUp, so 16 asks for
    // eighteen.
    dec->max_ref_num = 16;
    EXPECT_EQ(svac3_dpb_init(dec), SVAC3D_ERR_INVALID_ARG);
}

} // namespace

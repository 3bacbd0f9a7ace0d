// Picture output: which waiting frame goes, and what the output record says about it.
#include <cstring>

#include "picture/picture_fixture.h"

namespace {

using test::PictureTest;

// The state given to one frame record before a drain. A need_output of 0 makes a record that is
// filled in but held back.
struct Waiting {
    int idx;
    i32 dtr;
    i32 display_order;
    i32 delay = 0;
    int need_output = 1;
};

class OutputTest : public PictureTest {
protected:
    void SetUp() override { create_with(256, 256, 6); }  // eight frame records

    // Frames output one call after the other until none may go.
    std::vector<int> drain(const std::vector<Waiting> &frames, u32 cur, i32 now)
    {
        // Clears what the previous table row left waiting, since the rows share one decoder.
        for (svac3_frm &f : dec->pb_frm) f.need_output = 0;
        for (const Waiting &w : frames) {
            svac3_frm &f = dec->pb_frm[w.idx];
            f.dtr = w.dtr;
            f.display_order = w.display_order;
            f.picture_output_delay = w.delay;
            f.need_output = (u8)w.need_output;
            // Records past the eight in use have no buffer, and their output pointer stays null.
            f.out_plane[0] = f.plane_buf[0] ? f.plane_buf[0] + 1 : nullptr;
        }
        dec->pic_header.decode_order_index = cur;
        std::vector<int> order;
        SVAC3D_OUT_ARGS out{};
        // The size bound ends the loop if an output frame kept its need_output flag and was chosen
        // again and again; the order then comes out too long and the comparison fails.
        while (order.size() <= (size_t)MAX_PB_SIZE && svac3_dpb_display_pic(dec, now, &out) == 0)
            order.push_back(output_index(out));
        return order;
    }
};

TEST_F(OutputTest, ChoiceOfTheFrame)
{
    struct Row {
        const char *name;
        std::vector<Waiting> frames;
        // cur is the decode order index put in the picture header. now is the mode: 1 outputs at
        // once, while 0 and 7 respect the delay.
        u32 cur;
        i32 now;
        std::vector<int> order;
    };
    // The delayed rows fit the rule dtr + delay <= cur, with the smallest display_order first
    // among the frames that pass. A dtr of 2 with delay 2 waits at cur 3 and goes at cur 4. Around
    // the wrap both frames pass and 250 beats 258, so record 4 goes before record 3. An order of
    // 0x7FFFFFFF is still a candidate, so that value cannot also mean that none was found.
    const Row rows[] = {
        {"smallest_display_order_first", {{0, 4, 4}, {1, 2, 2}, {2, 3, 3}}, 4, 1, {1, 2, 0}},
        {"ties_go_to_the_later_index", {{2, 7, 7}, {5, 7, 7}}, 7, 1, {5, 2}},
        {"delayed_decoded_frames_go", {{2, 7, 7}, {5, 7, 7}}, 7, 0, {5, 2}},
        // Library streams count no wraps: a higher index than the latest one waits.
        {"delayed_later_index_waits", {{0, 5, 5}, {1, 3, 3}}, 3, 0, {1}},
        {"immediate_later_index_goes", {{0, 5, 5}, {1, 3, 3}}, 3, 1, {1, 0}},
        {"before_a_wrap_goes_first", {{3, 2, 258}, {4, -6, 250}}, 3, 0, {4, 3}},
        {"delay_must_have_passed", {{0, 2, 2, 2}}, 3, 0, {}},
        {"delay_passed", {{0, 2, 2, 2}}, 4, 0, {0}},
        {"delay_ignored_when_immediate", {{0, 2, 2, 2}}, 3, 1, {0}},
        {"largest_order_still_goes", {{1, 0, 0x7FFFFFFF}}, 0, 1, {1}},
        {"held_library_picture_never_goes", {{1, 0, 0, 0, 0}}, 0, 1, {}},
        {"records_beyond_the_used_ones", {{9, 0, 0}}, 0, 1, {}},
        {"nothing_waiting", {}, 0, 1, {}},
        {"any_other_mode_is_delayed", {{0, 5, 5}}, 3, 7, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(drain(r.frames, r.cur, r.now), r.order);
    }
}

TEST_F(OutputTest, NothingToOutputLeavesTheRecordAlone)
{
    SVAC3D_OUT_ARGS out, before;
    std::memset(&out, 0xA5, sizeof out);
    before = out;
    EXPECT_EQ(svac3_dpb_display_pic(dec, 1, &out), -1);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    // A frame is waiting from here on, so the refusals below come from the bad max_dpb and not
    // from an empty set.
    dec->pb_frm[0].need_output = 1;
    for (i32 bad : {0, MAX_PB_SIZE + 1}) {
        dec->max_dpb = bad;
        EXPECT_EQ(svac3_dpb_display_pic(dec, 1, &out), -1);
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    }
    // Back to the eight records of SetUp before the fixture takes the decoder down.
    dec->max_dpb = 8;
}

TEST_F(OutputTest, RecordDescribesTheFrame)
{
    // 200 is coded as 224, the next multiple of 32. The output record gives the picture size as
    // 200 but takes its strides from the coded width.
    load_size(200, 120);
    dec->pic_time_stamp = 0x123456789ABCull;
    dec->first_error[0] = dec->first_error[1] = 1;
    ASSERT_EQ(parse_ph(svac3w::PicHeader::inter(42)), SVAC3D_OK);
    ASSERT_EQ(start(), SVAC3D_OK);
    svac3_frm *f = cur();
    // A different value in each counter makes a swapped or shifted copy visible.
    for (int k = 0; k < SVAC3D_CU_STAT_NUM; k++) f->cu_stat[k] = 100u + (u32)k;
    // The user data is set while the picture is open; after finish it is expected in the frame's
    // own side_data.
    dec->sei.user_data_len = 3;
    dec->sei.user_data[0] = 9;
    ASSERT_EQ(finish(), SVAC3D_OK);

    SVAC3D_OUT_ARGS out;
    // The fill pattern tells written fields from skipped ones: Reserved2 and Reserved3 must turn
    // to zero, while UsedLen, Reserved0 and Reserved1 must keep it.
    std::memset(&out, 0xA5, sizeof out);
    SVAC3D_OUT_ARGS before = out;
    ASSERT_EQ(svac3_dpb_display_pic(dec, 1, &out), 0);
    EXPECT_EQ(f->need_output, 0);
    EXPECT_EQ(f->is_ref, 1);  // output leaves the reference set alone
    EXPECT_EQ(out.pUserData, dec->pUserData);
    EXPECT_EQ(out.TimeStamp, 0x123456789ABCull);
    EXPECT_EQ(out.PicType, 1u);
    EXPECT_EQ(out.DecodeStatus, SVAC3D_STATUS_PICTURE);
    EXPECT_EQ(out.PicWidth, 200u);
    EXPECT_EQ(out.PicHeight, 120u);
    EXPECT_EQ(out.LumaStride, 224u + 128);  // coded width 224
    EXPECT_EQ(out.ChromaStride, (224u + 128) / 2);
    EXPECT_EQ(out.LumaBitDepth, 8u);
    EXPECT_EQ(out.ChromaBitDepth, 8u);
    EXPECT_EQ(out.SideDataLen, 3u);
    EXPECT_EQ(out.pSideData, f->side_data);
    EXPECT_EQ(out.pSideData[0], 9);
    for (int k = 0; k < SVAC3D_CU_STAT_NUM; k++) EXPECT_EQ(out.CuStat[k], 100u + (u32)k);
    EXPECT_EQ(out.DecodeOrderIdx, 42u);
    EXPECT_EQ(out.Reserved2, 0u);
    EXPECT_EQ(out.Reserved3, 0u);
    for (int c = 0; c < 3; c++) EXPECT_EQ(out.pPlane[c], f->plane_org[c]);
    EXPECT_EQ(out.ErrorFlag, 1u);
    // Left to the decode calls or never written.
    EXPECT_EQ(out.UsedLen, before.UsedLen);
    EXPECT_EQ(std::memcmp(out.Reserved0, before.Reserved0, sizeof out.Reserved0), 0);
    EXPECT_EQ(out.Reserved1, before.Reserved1);
}

TEST_F(OutputTest, PictureTypeCodes)
{
    // Pairs of pic_type and reported code: 1 to 3 become 0 to 2, and the other values tried, 0
    // included, give 3.
    const std::pair<u8, u32> rows[] = {{1, 0}, {2, 1}, {3, 2}, {0, 3}, {4, 3}, {255, 3}};
    for (auto [type, code] : rows) {
        dec->pb_frm[0].pic_type = type;
        // Set again on each turn, because an output clears it.
        dec->pb_frm[0].need_output = 1;
        SVAC3D_OUT_ARGS out{};
        ASSERT_EQ(svac3_dpb_display_pic(dec, 1, &out), 0);
        EXPECT_EQ(out.PicType, code) << (int)type;
    }
}

} // namespace

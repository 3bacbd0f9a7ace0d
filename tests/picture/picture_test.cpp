// Picture start and end.
#include <cstring>

#include "picture/geometry.h"
#include "picture/picture_fixture.h"

namespace {

using svac3w::PicHeader;
using svac3w::SeqHeader;
using test::PictureTest;

// Takes pictures through header parsing, start() and finish() and checks the frame record and the
// decoder's state between these steps. The sequence header has to be loaded before the picture
// header. Parsing a picture header closes a picture still open and releases a held library
// picture, start() claims a free frame and sets the geometry, and finish() turns the frame into a
// reference, normally marks it as waiting for output, and clears cur(). Tests that look at a frame
// after finish() therefore take its pointer while the picture is open.
class PicturesTest : public PictureTest {
protected:
    // Tests that need other maxima or fewer frames call create_with again and must then load their
    // headers again.
    void SetUp() override { create_with(1920, 1080, 2); }
};

TEST_F(PicturesTest, SizeAgainstTheMaxima)
{
    struct Row {
        const char *name;
        int max_w, max_h;
        uint32_t w, h;  // displayed size; the coded size is one CTU larger where it says so
        bool wider, higher;
        u32 expected;
    };
    // The maxima count after rounding up to whole 32-sample CTUs. A maximum width of 1030 becomes
    // 1056 and admits the coded width 1024 + 32 = 1056; a maximum of 1000 becomes 1024 and refuses
    // it. In the last row both sides are too large, and the width error shows that width is
    // checked before height.
    const Row rows[] = {
        {"fits", 1030, 600, 1024, 592, true, false, SVAC3D_OK},  // coded 1056 within 1056
        {"too_wide", 1000, 600, 1024, 592, true, false, SVAC3D_ERR_WIDTH},
        {"too_high", 1920, 1050, 1920, 1056, false, true, SVAC3D_ERR_HEIGHT},
        {"width_first", 1000, 1050, 1024, 1056, true, true, SVAC3D_ERR_WIDTH},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        create_with(r.max_w, r.max_h, 2);
        // A picture that fits, to have a geometry to keep.
        load_size(256, 128);
        ASSERT_EQ(parse_ph(PicHeader::intra(0)), SVAC3D_OK);
        ASSERT_EQ(start(), SVAC3D_OK);
        ASSERT_EQ(finish(), SVAC3D_OK);

        // Goes through load() because load_size() would build the header afresh from the displayed
        // size and lose the extra CTU added here.
        w_sqh = SeqHeader::for_size(r.w, r.h);
        if (r.wider) w_sqh.pic_width_in_luma += 32;
        if (r.higher) w_sqh.pic_height_in_luma += 32;
        load();
        ASSERT_EQ(parse_ph(PicHeader::intra(1)), SVAC3D_OK) << log_text();
        // Taken after the header is parsed, so the comparison below covers start() alone: a
        // refused picture must leave the geometry of the 256x128 picture in place.
        const svac3_rec_frame_status before = dec->rec_frame_status;
        EXPECT_EQ(start(), r.expected);
        EXPECT_TRUE(host.log.empty()) << log_text();
        if (r.expected == SVAC3D_OK) {
            EXPECT_EQ(dec->rec_frame_status.frame_width, w_sqh.pic_width_in_luma);
            continue;
        }
        EXPECT_EQ(cur(), nullptr);
        EXPECT_EQ(std::memcmp(&dec->rec_frame_status, &before, sizeof before), 0);
        // Frame 0 still waits for output after the first picture, so frame 1 is the record this
        // picture would have taken.
        EXPECT_EQ(dec->pb_frm[1].is_ref + dec->pb_frm[1].need_output, 0);  // still free
        // The refused picture left cur() null, so the next patch header leads to another attempt
        // at picture start, which must fail with the same code.
        EXPECT_EQ(start(), r.expected);  // every patch of the picture the same way
    }
}

TEST_F(PicturesTest, NoFreeFrame)
{
    create_with(256, 256, 1);  // three frame records
    load_size(256, 128);
    ASSERT_EQ(parse_ph(PicHeader::intra(0)), SVAC3D_OK);
    // Set after parsing because the header's marking changes is_ref. A frame is free when both
    // flags are 0; here one record is held as a reference, one for output and one for both
    // reasons.
    set_frames({{1, 0}, {1, 1}, {0, 1}});  // the header's marking dropped them
    EXPECT_EQ(start(), (u32)-1);
    EXPECT_EQ(cur(), nullptr);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(dec->rec_frame_status.frame_width, 0u);  // no geometry set
}

TEST_F(PicturesTest, FrameFieldsAtStartAndEnd)
{
    load_size(360, 288);
    // Stale values are planted in the decoder and in frame 0, the record a fresh decoder hands out
    // first, so that each reset or copy made by start() shows.
    dec->pic_time_stamp = 777;
    dec->first_error[0] = dec->first_error[1] = 1;
    svac3_frm &f = dec->pb_frm[0];
    std::memset(f.cu_stat, 0xEE, CU_STAT_BYTES);
    f.doi = f.dtr = f.display_order = 99;
    dec->libpic_no_output = 1;

    PicHeader p = PicHeader::inter(200);
    ASSERT_EQ(parse_ph(p), SVAC3D_OK);
    ASSERT_EQ(start(), SVAC3D_OK);
    ASSERT_EQ(cur(), &f);
    EXPECT_EQ(f.frm_idx, 0u);
    EXPECT_EQ(f.decoded, 0u);
    // While the picture is open its record carries no reference or output flag, and doi, dtr and
    // display_order stay 0 until finish() fills them in. The order value is already available in
    // poi.
    EXPECT_EQ(f.is_ref + f.need_output, 0);
    EXPECT_EQ(f.doi, 0u);
    EXPECT_EQ(f.dtr, 0);
    EXPECT_EQ(f.display_order, 0);
    EXPECT_EQ(f.TimeStamp, 777u);
    EXPECT_EQ(f.pic_type, PIC_TYPE_P);
    EXPECT_EQ(f.poi, 200);
    EXPECT_EQ(f.display_width, 360u);
    EXPECT_EQ(f.display_height, 288u);
    EXPECT_EQ(f.first_error[0], 1u);
    EXPECT_EQ(f.first_error[1], 1u);
    // The error flags move rather than being copied: the frame now has them and the decoder starts
    // collecting from 0 again.
    EXPECT_EQ(dec->first_error[0] + dec->first_error[1], 0u);
    for (int k = 0; k < SVAC3D_CU_STAT_NUM; k++) EXPECT_EQ(f.cu_stat[k], 0u) << k;
    EXPECT_EQ(dec->libpic_no_output, 0);
    // 360 rounds up to 12 CTUs of 32, which is 384; the margins add 128, giving 512 for luma and
    // half of that for chroma.
    EXPECT_EQ(f.frame_stride, 384u + 128);  // coded width 384
    EXPECT_EQ(f.frame_stride_c, 512u / 2);

    dec->pic_finished = 0;
    ASSERT_EQ(finish(), SVAC3D_OK);
    EXPECT_EQ(cur(), nullptr);
    EXPECT_EQ(dec->pic_finished, 1u);
    EXPECT_EQ(f.is_ref, 1);
    EXPECT_EQ(f.need_output, 1);
    EXPECT_EQ(f.doi, 200u);
    EXPECT_EQ(f.dtr, 200);
    EXPECT_EQ(f.display_order, 200);
    EXPECT_EQ(f.picture_output_delay, 0);
    EXPECT_EQ(dec->pb_libpic_empty, 1);  // not a library stream
}

TEST_F(PicturesTest, SideDataTravelsWithItsPicture)
{
    load_size(256, 128);
    parse_sei({svac3w::sei_user_data(std::vector<uint8_t>(100, 0x3C))});
    ASSERT_EQ(dec->sei.user_data_len, 100u);
    ASSERT_EQ(parse_ph(PicHeader::intra(0)), SVAC3D_OK);
    ASSERT_EQ(start(), SVAC3D_OK);
    svac3_frm *a = cur();
    ASSERT_EQ(finish(), SVAC3D_OK);
    EXPECT_EQ(a->side_data_len, 100u);
    EXPECT_EQ(std::vector<uint8_t>(a->side_data, a->side_data + 100), std::vector<uint8_t>(100, 0x3C));
    // Both the length and the bytes are cleared once the frame has the data; otherwise the next
    // picture would carry it too.
    EXPECT_EQ(dec->sei.user_data_len, 0u);
    EXPECT_EQ(dec->sei.user_data[0], 0);
    EXPECT_EQ(dec->sei.user_data[99], 0);

    ASSERT_EQ(parse_ph(PicHeader::intra(1)), SVAC3D_OK);
    ASSERT_EQ(start(), SVAC3D_OK);
    svac3_frm *b = cur();
    ASSERT_EQ(finish(), SVAC3D_OK);
    // The first picture still waits for output, so the second must get another record.
    EXPECT_NE(a, b);
    EXPECT_EQ(b->side_data_len, 0u);
}

// The picture header closes a picture whose last patch never came, with the values
// of the header that opened it and without marking it decoded.
TEST_F(PicturesTest, NextHeaderClosesAnOpenPicture)
{
    load_size(256, 128);
    ASSERT_EQ(parse_ph(PicHeader::intra(5)), SVAC3D_OK);
    ASSERT_EQ(start(), SVAC3D_OK);
    svac3_frm *f = cur();
    // No finish() came before this header, so the parser itself closes picture 5. The values
    // checked below must be 5 and not the 6 of the header being parsed.
    ASSERT_EQ(parse_ph(PicHeader::inter(6)), SVAC3D_OK);
    EXPECT_EQ(cur(), nullptr);
    EXPECT_EQ(f->decoded, 0u);
    EXPECT_EQ(f->is_ref, 1);  // the new header's list (distance 1) names it
    EXPECT_EQ(f->need_output, 1);
    EXPECT_EQ(f->doi, 5u);
    EXPECT_EQ(f->display_order, 5);
}

TEST_F(PicturesTest, LibraryStreamPicturesAreHeld)
{
    struct Row {
        const char *name;
        i32 no_output;  // the picture came in library-picture patch units
        int need_output;
    };
    for (const Row &r : {Row{"shown", 0, 1}, Row{"held_only", 1, 0}}) {
        SCOPED_TRACE(r.name);
        create_with(256, 256, 2);
        // Set before load_size(), which carries the two library flags over into the header it
        // builds.
        w_sqh.libpic_enable_flag = 1;
        w_sqh.libpic_stream_flag = 1;
        load_size(256, 128);
        PicHeader p = PicHeader::intra(3);
        p.library_index = 11;
        ASSERT_EQ(parse_ph(p), SVAC3D_OK);
        ASSERT_EQ(start(), SVAC3D_OK);
        // Has to follow start(), which resets the flag to 0.
        dec->libpic_no_output = r.no_output;
        svac3_frm *f = cur();
        ASSERT_EQ(finish(), SVAC3D_OK);
        EXPECT_EQ(dec->pb_libpic_empty, 0);
        EXPECT_EQ(dec->pb_libpic_frm_idx, frame_index(f));
        EXPECT_EQ(dec->pb_libpic_library_index, 11);
        EXPECT_EQ(f->is_ref, 1);
        EXPECT_EQ(f->need_output, r.need_output);

        // The next library picture replaces it.
        p.decode_order_index = 4;
        p.library_index = 12;
        ASSERT_EQ(parse_ph(p), SVAC3D_OK);
        // The held picture is released while the new header is parsed, before the new picture has
        // a frame.
        EXPECT_EQ(dec->pb_libpic_empty, 1);
        EXPECT_EQ(f->is_ref, 0);
        ASSERT_EQ(start(), SVAC3D_OK);
        svac3_frm *g = cur();
        ASSERT_EQ(finish(), SVAC3D_OK);
        EXPECT_EQ(dec->pb_libpic_frm_idx, frame_index(g));
        EXPECT_EQ(dec->pb_libpic_library_index, 12);
        // The lowest free record is taken. Without output the first frame became free when its
        // reference was dropped, so index 0 is used again; a shown one keeps record 0 occupied and
        // the new picture goes to 1.
        EXPECT_EQ(frame_index(g), r.need_output ? 1 : 0);  // a shown one still waits
    }
}

// The rows between a picture's bottom and its last CTU row's bottom start every picture
// at 128, whatever the frame held; nothing else of the frame is touched.
TEST_F(PicturesTest, RowsBelowThePictureStartAt128)
{
    struct Row {
        const char *name;
        uint32_t w, h;
        uint32_t filled;  // luma rows from h on
    };
    const Row rows[] = {{"last_row_of_16", 96, 48, 16}, {"whole_rows", 96, 64, 0}, {"one_ctu", 32, 16, 16}};
    const svac3_frame_geometry g = frame_geometry(dec->max_width, dec->max_height, dec->mem_align);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        load_size(r.w, r.h);
        // All records are filled, since finished pictures of earlier rows still occupy frames and
        // start() may pick another one. The areas follow from the decoder's maxima, not from the
        // picture size.
        for (int i = 0; i < dec->max_dpb; i++) {
            std::memset(dec->pb_frm[i].plane_buf[0], 0xA5, g.luma_area);
            std::memset(dec->pb_frm[i].plane_buf[1], 0x5A, g.luma_area / 4);
            std::memset(dec->pb_frm[i].plane_buf[2], 0x3C, g.luma_area / 4);
        }
        ASSERT_EQ(parse_ph(PicHeader::intra(0)), SVAC3D_OK);
        ASSERT_EQ(start(), SVAC3D_OK);
        const svac3_frm &f = *cur();
        // A different byte for each plane, so that writing to the wrong plane shows.
        const uint8_t before[3] = {0xA5, 0x5A, 0x3C};
        for (uint32_t c = 0; c < 3; c++) {
            // Chroma halves both sides. For 96x48 with 16 filled rows, luma rows 48 to 63 and
            // chroma rows 24 to 31 must read 128.
            const uint32_t s = c ? 1 : 0, w = r.w >> s, h = r.h >> s, end = (r.h + r.filled) >> s;
            const ptrdiff_t stride = c ? f.frame_stride_c : f.frame_stride;
            // From the row above the picture's last to the row after the filled ones,
            // one sample beyond each side.
            for (uint32_t y = h - 1; y <= end; y++)
                for (int32_t x = -1; x <= (int32_t)w; x++) {
                    // The picture's last row, the row at end and the columns at -1 and w lie
                    // outside the filled area and must keep their old byte.
                    const bool fill = y >= h && y < end && x >= 0 && x < (int32_t)w;
                    EXPECT_EQ(f.plane_org[c][(ptrdiff_t)y * stride + x], fill ? 128 : before[c])
                        << "plane " << c << " (" << x << ", " << y << ")";
                }
        }
        ASSERT_EQ(finish(), SVAC3D_OK);
    }
}

} // namespace

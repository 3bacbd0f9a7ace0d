// Pictures through the decoded-picture buffer, driven by parsed headers the way the
// decode calls and the patch driver drive it: at every picture header after the first
// the stream call asks for one picture, then the header is parsed and the picture's
// first patch opens it; at the end of the stream every waiting picture is drained.
#include <cstring>

#include "picture/picture_fixture.h"

namespace {

using svac3w::PicHeader;
using svac3w::Rpl;
using svac3w::RplEntry;
using test::PictureTest;

struct Seq {
    uint32_t w = 0, h = 0;  // 0: no new sequence header before the picture
    uint32_t lib_enable = 0, lib_stream = 0;
};

struct SimPic {
    PicHeader ph;
    bool complete = true;    // its last patch arrives
    bool lib_units = false;  // it came in library-picture patch units
    Seq seq = {};
};

struct Scenario {
    const char *name;
    int max_ref;
    std::vector<SimPic> pics;
    std::vector<int> frames;             // frame each picture opened in; -1: refused
    std::vector<std::vector<int>> refs;  // frames of each active list-0 entry
    std::vector<int> shown_display;      // pictures output, delayed (display-order) mode
    std::vector<int> shown_decode;       // immediate (decoding-order) mode
    std::vector<int> frames_decode = {}; // where the immediate mode opens differently
};

void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

PicHeader I(uint32_t doi) { return PicHeader::intra(doi); }

PicHeader P(uint32_t doi, std::vector<RplEntry> l0, uint32_t active = 1, uint32_t lib_flag = 0)
{
    PicHeader p = PicHeader::inter(doi);
    p.rpl_l0_idx_present_flag = 0;
    p.rpl_l0.reference_to_libpic_flag = lib_flag;
    p.rpl_l0.entries = std::move(l0);
    p.ref_active_override_flag = 1;
    p.num_ref_active_minus1 = active - 1;
    return p;
}

SimPic open_only(PicHeader ph)
{
    SimPic s{std::move(ph)};
    s.complete = false;
    return s;
}

RplEntry back(uint32_t d) { return {0, d, 0}; }
RplEntry lib(uint32_t index) { return {1, index, 0}; }

SimPic with_seq(SimPic p, Seq s)
{
    p.seq = s;
    return p;
}

SimPic held_only(SimPic p)
{
    p.lib_units = true;
    return p;
}

const Seq kLibStream{256, 128, 1, 1};
const Seq kLibUser{256, 128, 1, 0};

const Scenario kScenarios[] = {
    {"references_and_lowest_free_frame", 2,
     {{I(0)}, {P(1, {back(1)})}, {P(2, {back(1), back(1)}, 2)}, {P(3, {back(1)})}, {P(4, {back(1), back(1)}, 2)}},
     {0, 1, 2, 0, 1},
     {{}, {0}, {1, 0}, {2}, {0, 2}},
     {0, 1, 2, 3, 4},
     {0, 1, 2, 3, 4}},
    // 254, 255, 0, 1: the frames of 254 and 255 are lowered to -2 and -1 at the wrap.
    {"decode_order_wrap", 2,
     {{I(254)}, {P(255, {back(1)})}, {P(0, {back(1)})}, {P(1, {back(1), back(1)}, 2)}},
     {0, 1, 0, 2},
     {{}, {0}, {1}, {0, 1}},
     {0, 1, 2, 3},
     {0, 1, 2, 3}},
    // A picture whose last patch is lost is closed by the next header and queues up;
    // the last one is never closed and never output.
    {"lost_last_patches", 2,
     {{I(0)}, open_only(P(1, {back(1)})), {P(2, {back(1)})}, open_only(P(3, {back(1)}))},
     {0, 1, 0, 1},
     {{}, {0}, {1}, {0}},
     {0, 1, 2},
     {0, 1, 2}},
    // Too many distinct references refuse the picture; the next one finds none of its
    // references and predicts from itself.
    {"refused_and_missing_references", 1,
     {{I(0)}, {I(1)}, {P(2, {back(1), back(1)}, 2)}, {P(3, {back(1)})}},
     {0, 1, -1, 0},
     {{}, {}, {}, {0}},
     {0, 1, 3},
     {0, 1, 3}},
    // A library stream counts no wraps: indices 5, 3, 4 are also their display orders,
    // and a waiting picture with a later index than the latest header waits in the
    // delayed mode.
    {"library_stream_order_and_delay", 2,
     {with_seq(open_only(I(5)), kLibStream), open_only(I(3)), {I(4)}},
     {0, 1, 2},
     {{}, {}, {}},
     {1, 2, 0},
     {0, 1, 2},
     {0, 1, 0}},
    // A library picture from library-picture units is held but never shown, and a
    // later stream refers to it.
    {"library_picture_referenced", 2,
     {with_seq(held_only({I(0)}), kLibStream), with_seq({I(0)}, kLibUser), {P(1, {lib(0), back(1)}, 2, 1)}},
     {0, 1, 2},
     {{}, {}, {0, 1}},
     {1, 2},
     {1, 2}},
};

class DpbSimulation : public PictureTest, public ::testing::WithParamInterface<Scenario> {
protected:
    struct Shown {
        int pic;
        SVAC3D_OUT_ARGS out;
    };
    std::vector<int> frames;
    std::vector<std::vector<int>> refs;
    std::vector<Shown> shown;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;  // display size of each picture

    // Which picture a frame holds, by the time stamp its picture start gave it.
    int picture_of(const SVAC3D_OUT_ARGS &out) const { return (int)(out.TimeStamp - 1000); }

    bool ask(i32 now)
    {
        SVAC3D_OUT_ARGS out{};
        if (svac3_dpb_display_pic(dec, now, &out) != 0) return false;
        shown.push_back({picture_of(out), out});
        return true;
    }

    void run(const Scenario &s, i32 now)
    {
        create_with(1920, 1080, s.max_ref);
        Seq seq{256, 128};
        for (size_t i = 0; i < s.pics.size(); i++) {
            const SimPic &pic = s.pics[i];
            if (pic.seq.w) {
                seq = pic.seq;
                w_sqh.libpic_enable_flag = seq.lib_enable;
                w_sqh.libpic_stream_flag = seq.lib_stream;
                load_size(seq.w, seq.h);
            } else if (i == 0) {
                load_size(seq.w, seq.h);
            }
            sizes.emplace_back(seq.w, seq.h);
            if (i > 0) ask(now);
            ASSERT_EQ(parse_ph(pic.ph), SVAC3D_OK) << log_text();
            // The patch driver checks the reference count before it opens anything.
            if (svac3_check_ref(dec) != SVAC3D_OK) {
                frames.push_back(-1);
                refs.emplace_back();
                continue;
            }
            dec->pic_time_stamp = 1000 + i;
            ASSERT_EQ(start(), SVAC3D_OK) << log_text();
            if (pic.lib_units) dec->libpic_no_output = 1;
            frames.push_back(frame_index(cur()));
            std::vector<int> r;
            if (pic.ph.picture_type == 2)
                for (u32 j = 0; j < dec->pic_header.rpl_l0.ref_active_num; j++)
                    r.push_back(cur()->ref_list[0].ref_frm_idx[j]);
            refs.push_back(r);
            if (pic.complete) {
                ASSERT_EQ(finish(), SVAC3D_OK);
            }
        }
        // The end of the stream drains in the immediate mode.
        while (shown.size() <= s.pics.size() && ask(1)) {
        }
    }

    void check(const Scenario &s, i32 now)
    {
        const std::vector<int> &want_frames = now == 1 && !s.frames_decode.empty() ? s.frames_decode : s.frames;
        EXPECT_EQ(frames, want_frames);
        EXPECT_EQ(refs, s.refs);
        std::vector<int> order;
        for (const Shown &sh : shown) order.push_back(sh.pic);
        EXPECT_EQ(order, now == 1 ? s.shown_decode : s.shown_display);
        for (const Shown &sh : shown) {
            SCOPED_TRACE(sh.pic);
            ASSERT_TRUE(sh.pic >= 0 && (size_t)sh.pic < s.pics.size());
            const PicHeader &ph = s.pics[(size_t)sh.pic].ph;
            const auto [w, h] = sizes[(size_t)sh.pic];
            const uint32_t stride = (w + 31) / 32 * 32 + 128;
            EXPECT_EQ(sh.out.DecodeOrderIdx, ph.decode_order_index);
            EXPECT_EQ(sh.out.PicType, ph.picture_type - 1);
            EXPECT_EQ(sh.out.PicWidth, w);
            EXPECT_EQ(sh.out.PicHeight, h);
            EXPECT_EQ(sh.out.LumaStride, stride);
            EXPECT_EQ(sh.out.ChromaStride, stride / 2);
            EXPECT_EQ(sh.out.pPlane[0], dec->pb_frm[want_frames[(size_t)sh.pic]].plane_buf[0] + 80 * stride + 64);
            EXPECT_EQ(sh.out.DecodeStatus, SVAC3D_STATUS_PICTURE);
        }
    }
};

TEST_P(DpbSimulation, DisplayOrder)
{
    run(GetParam(), 0);
    if (HasFatalFailure()) return;
    check(GetParam(), 0);
}

TEST_P(DpbSimulation, DecodingOrder)
{
    run(GetParam(), 1);
    if (HasFatalFailure()) return;
    check(GetParam(), 1);
}

INSTANTIATE_TEST_SUITE_P(Streams, DpbSimulation, ::testing::ValuesIn(kScenarios),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// A waiting picture keeps the line length of its own picture when a later picture
// of another size has started before it is output.
TEST_F(PictureTest, WaitingFrameKeepsItsStrides)
{
    create_with(1920, 1080, 2);
    load_size(1920, 1080);
    ASSERT_EQ(parse_ph(I(0)), SVAC3D_OK);
    ASSERT_EQ(start(), SVAC3D_OK);  // its last patch never comes
    svac3_frm *a = cur();
    load_size(640, 360);
    ASSERT_EQ(parse_ph(I(1)), SVAC3D_OK);  // closes the first picture
    ASSERT_EQ(start(), SVAC3D_OK);
    ASSERT_EQ(dec->rec_frame_status.frame_stride, 768u);
    ASSERT_EQ(finish(), SVAC3D_OK);

    SVAC3D_OUT_ARGS out{};
    ASSERT_EQ(svac3_dpb_display_pic(dec, 1, &out), 0);
    EXPECT_EQ(out.pPlane[0], a->plane_org[0]);
    EXPECT_EQ(out.LumaStride, 2048u);
    EXPECT_EQ(out.ChromaStride, 1024u);
    EXPECT_EQ(out.PicWidth, 1920u);
    EXPECT_EQ(out.PicHeight, 1080u);
    ASSERT_EQ(svac3_dpb_display_pic(dec, 1, &out), 0);
    EXPECT_EQ(out.LumaStride, 768u);
    EXPECT_EQ(out.ChromaStride, 384u);
}

} // namespace

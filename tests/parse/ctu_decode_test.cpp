// The CTU check and the two drivers around reconstruction and filtering, on CTU records
// written by hand into an open picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>

#include "parse/ctu_decode.h"
#include "picture/geometry.h"
#include "picture/picture_fixture.h"
#include "support/ctu_watch.h"

namespace {

// All helpers work on the decoder's single CTU record, so a reference from one_cu or add_cu shows
// new contents once one_cu is called again. Tests fill the record, change what they need and pass
// it to a driver straight away.
class CtuDrivers : public test::PictureTest {
public:
    // Opens a w x h picture.
    void open(uint32_t w, uint32_t h)
    {
        create_with(1920, 1088, 4);
        load_size(w, h);
        // An ASSERT here leaves only open(), so after a failure the test body still runs on. The
        // log is cleared at the end so that a test sees only the messages its own calls cause.
        ASSERT_EQ(parse_ph(svac3w::PicHeader::intra(0)), SVAC3D_OK);
        ASSERT_EQ(start(), SVAC3D_OK);
        host.log.clear();
    }

    // CTU (rx, ry) holding one 32x32 intra CU with one TU.
    svac3_ctu &one_cu(u32 rx, u32 ry)
    {
        svac3_ctu &c = dec->ctu;
        c.rx = (i32)rx;
        c.ry = (i32)ry;
        c.xCtb = rx * 32;
        c.yCtb = ry * 32;
        c.CtbSizeY = 32;
        c.CtbLog2SizeY = 5;
        c.CtbWidthC = c.CtbHeightC = 16;
        // add_cu appends at these counts, so they must be zero before the first CU. Tests that
        // want another layout clear both again and add their own CUs.
        c.iCUIdx = 0;
        c.iTotalTU = 0;
        add_cu(c.xCtb, c.yCtb, 5, MODE_INTRA, 1);
        return c;
    }

    // A CU of size 1 << log2 with n TUs of the given log2 size (default: the CU's).
    CuInfo &add_cu(u32 x, u32 y, u8 log2, u32 mode, u32 n, u8 tu_log2 = 0)
    {
        // Appends one CU and its TUs, without checking the arrays' bounds. The records are cleared
        // first because they are reused from CTU to CTU and a spoiled field would otherwise leak
        // into the next case.
        svac3_ctu &c = dec->ctu;
        CuInfo &cu = c.cuInfo[c.iCUIdx++];
        cu = CuInfo{};
        cu.x0 = x;
        cu.y0 = y;
        cu.iLog2CuSize = log2;
        cu.iPredMode = mode;
        cu.iQPLuma = cu.iQpCb = cu.iQpCr = 30;
        cu.iTUIdx = n;
        for (u32 i = 0; i < n; i++) {
            TuInfo &tu = c.tuInfo[c.iTotalTU++];
            tu = TuInfo{};
            // Every TU gets the CU's own position, even when four of them share it. That is enough
            // for these tests, which look at counts, areas and indices, not at where a TU lies.
            tu.iTuX = x;
            tu.iTuY = y;
            tu.iLog2TuSize = tu_log2 ? tu_log2 : log2;
        }
        return cu;
    }
};

TEST_F(CtuDrivers, CheckNamesTheFirstConditionThatFails)
{
    // line and cond are the source position and the text of the assertion that the log is expected
    // to name. Any edit to check_ctu that moves or rewords an assertion has to be carried over to
    // this table. spoil breaks one condition of a valid CTU, and gets the fixture as well so that
    // it can add CUs.
    struct Row {
        const char *name;
        int line;
        const char *cond;
        std::function<void(svac3_ctu &, CtuDrivers &)> spoil;
    };
    // The rows start from CTU (1, 1) of a 3 by 2 CTU picture, which spans 32 to 63 both ways. So
    // x0 = 31 is left of it and x0 = 40 ends at 72, past 64. With x0 = 0xFFFFFFF0 a 32-bit sum
    // would wrap to 16 and look fine, but the check must still refuse it. The rows for CUs outside
    // the picture move the CTU origin along with the CU, or an earlier condition would fail first.
    const Row rows[] = {
        {"no CU", 896, "ctu->iCUIdx > 0", [](svac3_ctu &c, CtuDrivers &) { c.iCUIdx = 0; }},
        {"65 CUs", 897, "ctu->iCUIdx <= MAX_CU_NUM_IN_LCU", [](svac3_ctu &c, CtuDrivers &) { c.iCUIdx = 65; }},
        {"column past the picture", 898, "ctu->rx < ctx->sqh.pic_width_in_lcu",
         [](svac3_ctu &c, CtuDrivers &) { c.rx = 3; }},
        {"negative row", 899, "ctu->ry < ctx->sqh.pic_height_in_lcu", [](svac3_ctu &c, CtuDrivers &) { c.ry = -1; }},
        {"4x4 CU", 907, "cu_size >= 0x8 && cu_size <= MAX_CTB_SIZE",
         [](svac3_ctu &c, CtuDrivers &) { c.cuInfo[0].iLog2CuSize = 2; }},
        {"64x64 CU", 907, "cu_size >= 0x8 && cu_size <= MAX_CTB_SIZE",
         [](svac3_ctu &c, CtuDrivers &) { c.cuInfo[0].iLog2CuSize = 6; }},
        {"size field beyond any shift", 907, "cu_size >= 0x8 && cu_size <= MAX_CTB_SIZE",
         [](svac3_ctu &c, CtuDrivers &) { c.cuInfo[0].iLog2CuSize = 200; }},
        {"CU left of its CTU", 908, "pcu->x0 >= ctu->xCtb && pcu->y0 >= ctu->yCtb",
         [](svac3_ctu &c, CtuDrivers &) { c.cuInfo[0].x0 = 31; }},
        {"CU past the CTU's right", 909, "pcu->x0 + cu_size <= ctu->xCtb + ctu->CtbSizeY",
         [](svac3_ctu &c, CtuDrivers &) { c.cuInfo[0].x0 = 40; }},
        {"CU whose end wraps", 909, "pcu->x0 + cu_size <= ctu->xCtb + ctu->CtbSizeY",
         [](svac3_ctu &c, CtuDrivers &) { c.cuInfo[0].x0 = 0xFFFFFFF0u; }},
        {"CU past the CTU's bottom", 910, "pcu->y0 + cu_size <= ctu->yCtb + ctu->CtbSizeY",
         [](svac3_ctu &c, CtuDrivers &) { c.cuInfo[0].y0 = 48; }},
        {"CU right of the picture", 911, "pcu->x0 / MAX_CTB_SIZE < ctx->sqh.pic_width_in_lcu",
         [](svac3_ctu &c, CtuDrivers &) { c.xCtb = c.cuInfo[0].x0 = 96; }},
        {"CU below the picture", 912, "pcu->y0 / MAX_CTB_SIZE < ctx->sqh.pic_height_in_lcu",
         [](svac3_ctu &c, CtuDrivers &) { c.yCtb = c.cuInfo[0].y0 = 64; }},
        {"luma mode 66 in an unused part", 913, "intra_pred_check_mode(pcu) == SVAC3D_OK",
         [](svac3_ctu &c, CtuDrivers &) { c.cuInfo[0].iLumaIpm[3] = 66; }},
        {"chroma mode 66", 913, "intra_pred_check_mode(pcu) == SVAC3D_OK",
         [](svac3_ctu &c, CtuDrivers &) { c.cuInfo[0].iChromaIpm = 66; }},
        {"QP -1", 915, "pcu->iQPLuma >= 0 && pcu->iQPLuma <= MAX_QP",
         [](svac3_ctu &c, CtuDrivers &) { c.cuInfo[0].iQPLuma = -1; }},
        {"QP 64", 915, "pcu->iQPLuma >= 0 && pcu->iQPLuma <= MAX_QP",
         [](svac3_ctu &c, CtuDrivers &) { c.cuInfo[0].iQPLuma = 64; }},
        {"Cb QP -1", 916, "pcu->iQpCb >= 0 && pcu->iQpCb <= MAX_QP",
         [](svac3_ctu &c, CtuDrivers &) { c.cuInfo[0].iQpCb = -1; }},
        {"Cr QP 100", 917, "pcu->iQpCr >= 0 && pcu->iQpCr <= MAX_QP",
         [](svac3_ctu &c, CtuDrivers &) { c.cuInfo[0].iQpCr = 100; }},
        {"257 TUs", 918, "pcu->iTUIdx <= MAX_TU_NUM_IN_LCU",
         [](svac3_ctu &c, CtuDrivers &) { c.cuInfo[0].iTUIdx = 257; }},
        {"four parts with three TUs", 932, "(toatal_tu_area_in_ctu == tmp_cu_area)",
         [](svac3_ctu &c, CtuDrivers &t) {
             // Three 4x4 TUs cover 48 samples of an 8x8 CU that has 64, so the two areas differ.
             c.iCUIdx = c.iTotalTU = 0;
             t.add_cu(c.xCtb, c.yCtb, 3, MODE_INTRA, 3, 2).iPartMode = 3;
         }},
        {"TU records beyond the array", 932, "(toatal_tu_area_in_ctu == tmp_cu_area)",
         [](svac3_ctu &c, CtuDrivers &t) {
             // A count of 200 is accepted for one CU, but the two add up to 400 records. The check
             // has to refuse the sum without reading that far into the TU array.
             c.iCUIdx = c.iTotalTU = 0;
             t.add_cu(c.xCtb, c.yCtb, 4, MODE_INTRA, 1).iTUIdx = 200;
             t.add_cu(c.xCtb + 16, c.yCtb, 4, MODE_INTRA, 1).iTUIdx = 200;
         }},
        {"two 32x16 halves", 933, "ctu_area <= MAX_CTB_SIZE * MAX_CTB_SIZE",
         [](svac3_ctu &c, CtuDrivers &t) {
             // Both CUs are 32x32 at the same origin. Their TU area and CU area are both 2048, so
             // the comparison of the two passes and only the limit of one CTU's 1024 samples is
             // left to fail.
             c.iCUIdx = c.iTotalTU = 0;
             t.add_cu(c.xCtb, c.yCtb, 5, MODE_INTRA, 1);
             t.add_cu(c.xCtb, c.yCtb, 5, MODE_INTRA, 1);
         }},
    };
    open(96, 64);
    test::CtuWatch w;
    // Keeps decode_ctu from reconstructing the handmade CTU; only the check in front of it matters
    // here.
    w.run_reconstruction = false;
    test::ScopedCtuWatch watch(std::move(w));
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The check alone and both drivers must refuse each row in the same way, so neither driver
        // can lose its call to check_ctu unnoticed.
        for (int driver = 0; driver < 3; driver++) {
            // Built afresh for each driver, since the previous round spoiled the record. It is
            // checked once before spoiling, which proves that the spoiled field alone causes the
            // error.
            svac3_ctu &c = one_cu(1, 1);
            ASSERT_EQ(check_ctu(dec, &c), SVAC3D_OK) << log_text();
            r.spoil(c, *this);
            host.log.clear();
            const u32 res = driver == 0 ? check_ctu(dec, &c) : driver == 1 ? decode_ctu(dec, &c) : filter_ctu(dec, &c);
            EXPECT_EQ(res, SVAC3D_ERR_CTU);
            // Comparing the whole log with one line also proves that the check stops at its first
            // failing condition and that the driver adds no message of its own.
            EXPECT_EQ(lines(), std::vector<std::string>{test::assert_line("check_ctu", r.line, r.cond)});
        }
    }
}

TEST_F(CtuDrivers, CheckPassesWhatTheParserProduces)
{
    open(96, 48);
    const auto pass = [&](svac3_ctu &c) {
        host.log.clear();
        EXPECT_EQ(check_ctu(dec, &c), SVAC3D_OK) << log_text();
    };
    // Modes above 65 do not matter in inter and PCM CUs.
    svac3_ctu &c = one_cu(0, 0);
    c.cuInfo[0].iPredMode = MODE_INTER;
    c.cuInfo[0].iLumaIpm[0] = c.cuInfo[0].iChromaIpm = 0xFFFFFFFFu;
    pass(c);
    // The out-of-range modes from the inter case are still in the record, so it is the PCM flag
    // that lets this intra CU pass.
    c.cuInfo[0].iPredMode = MODE_INTRA;
    c.cuInfo[0].pcm_flag = 1;
    pass(c);
    // A PCM or skipped CU has no TU record and does not count in the TU area.
    c.iCUIdx = c.iTotalTU = 0;
    // Only the last two CUs count in the area comparison: 256 + 64 samples of CU against one 16x16
    // TU and four 4x4 TUs, also 320. The four CUs together cover 832 of 1024 samples, so a CTU
    // need not be filled to pass.
    add_cu(0, 0, 4, MODE_SKIP, 0);
    add_cu(16, 0, 4, MODE_INTRA, 0).pcm_flag = 1;
    add_cu(0, 16, 4, MODE_INTER, 1);
    add_cu(16, 16, 3, MODE_INTRA, 4, 2).iPartMode = 3;
    pass(c);
    // The upper half of a CTU in a last row of 16 lines is one 32x32 CU.
    svac3_ctu &b = one_cu(2, 1);
    pass(b);
}

TEST_F(CtuDrivers, DecodeSendsEveryCuWithItsOffsets)
{
    open(96, 64);
    std::vector<std::array<u32, 4>> calls;
    test::CtuWatch w;
    w.run_reconstruction = false;
    // Records the CU's index, its offset, the index of its first TU and whether it goes the inter
    // way. A skipped CU counts as inter.
    w.reconstruct = [&](u32 cu, u32 off, u32 tu, bool inter) { calls.push_back({cu, off, tu, inter ? 1u : 0u}); };
    test::ScopedCtuWatch watch(std::move(w));

    svac3_ctu &c = one_cu(1, 1);
    c.iCUIdx = c.iTotalTU = 0;
    add_cu(32, 32, 4, MODE_INTRA, 1);
    add_cu(48, 32, 4, MODE_SKIP, 0);
    add_cu(32, 48, 4, MODE_INTER, 1);
    add_cu(48, 48, 3, MODE_INTRA, 4, 2).iPartMode = 3;
    add_cu(56, 48, 3, MODE_INTRA, 1);
    // The counter is global and runs on from test to test, so only its increase is compared.
    const u32 before = g_total_dec_cu_idx;
    ASSERT_EQ(decode_ctu(dec, &c), SVAC3D_OK);
    // The offset is the area of the CUs before it, in luma samples, and a skipped CU counts too:
    // 0, 256, 512, 768, then 768 + 64 = 832. The TU index grows only by records: the skipped CU
    // adds none, so CUs 1 and 2 both have 1, and the four TUs of CU 3 take it from 2 to 6.
    const std::vector<std::array<u32, 4>> want = {
        {0, 0, 0, 0}, {1, 256, 1, 1}, {2, 512, 1, 1}, {3, 768, 2, 0}, {4, 832, 6, 0}};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(g_total_dec_cu_idx - before, 5u);
}

TEST_F(CtuDrivers, DecodeKeepsTheUnfilteredBottomRows)
{
    open(96, 48);
    test::CtuWatch w;
    w.run_reconstruction = false;
    test::ScopedCtuWatch watch(std::move(w));
    const svac3_rec_frame_status &rs = dec->rec_frame_status;
    svac3_frm *f = cur();
    // CTU (2, 1) of a picture whose last row has 16 lines: its bottom row lies below
    // the picture, inside the frame's padding.
    for (u32 x = 0; x < 32; x++) f->plane_org[0][(ptrdiff_t)63 * rs.frame_stride + 64 + x] = (u8)(x + 1);
    // In chroma this CTU starts at column 32 and its bottom row is 31. The three planes get
    // different ranges, at most 215 and so within a byte, which shows up a copy from the wrong
    // plane.
    for (u32 x = 0; x < 16; x++) {
        f->plane_org[1][(ptrdiff_t)31 * rs.frame_stride_c + 32 + x] = (u8)(x + 100);
        f->plane_org[2][(ptrdiff_t)31 * rs.frame_stride_c + 32 + x] = (u8)(x + 200);
    }
    svac3_ctu &c = one_cu(2, 1);
    ASSERT_EQ(decode_ctu(dec, &c), SVAC3D_OK);
    // Each CTU row has one saved line of stride + 1 entries, so the line of row 1 starts at stride
    // + 1. Sample x of the picture is stored at x + 1, which is why the reads below add one.
    const u8 *ly = rs.line_pix_buf[0] + (rs.frame_stride + 1) * 1;
    const u8 *lcb = rs.line_pix_buf[1] + (rs.frame_stride_c + 1) * 1;
    const u8 *lcr = rs.line_pix_buf[2] + (rs.frame_stride_c + 1) * 1;
    for (u32 x = 0; x < 32; x++) EXPECT_EQ((u32)ly[64 + x + 1], x + 1) << x;
    for (u32 x = 0; x < 16; x++) {
        EXPECT_EQ((u32)lcb[32 + x + 1], x + 100) << x;
        EXPECT_EQ((u32)lcr[32 + x + 1], x + 200) << x;
    }
    EXPECT_TRUE(host.log.empty());
}

// Runs filter_ctu over every CTU of a w x h picture in raster order and returns the
// events: 'D' deblocking of a CTU, 'S' SAO of one, as (kind, rx, ry).
std::vector<std::tuple<char, u32, u32>> filter_picture(svac3d_dec_obj *dec, u32 w, u32 h,
                                                       const std::function<svac3_ctu &(u32, u32)> &ctu_at)
{
    std::vector<std::tuple<char, u32, u32>> ev;
    test::CtuWatch watch_calls;
    // The hooks report luma sample positions, which are turned into CTU positions here.
    watch_calls.deblock = [&](u32 x, u32 y) { ev.emplace_back('D', x / 32, y / 32); };
    watch_calls.sao = [&](u32 x, u32 y) { ev.emplace_back('S', x / 32, y / 32); };
    test::ScopedCtuWatch watch(std::move(watch_calls));
    // The loop runs while the row's first line is inside the picture, so a partial last row is
    // filtered too: a height of 48 gives rows 0 and 1. ctu_at refills the shared record just
    // before each call.
    for (u32 ry = 0; ry * 32 < h; ry++)
        for (u32 rx = 0; rx * 32 < w; rx++) EXPECT_EQ(filter_ctu(dec, &ctu_at(rx, ry)), SVAC3D_OK);
    return ev;
}

TEST_F(CtuDrivers, FilterAppliesSaoOnceToEveryCtuAfterTheDeblockingAroundIt)
{
    // The last CTU of a picture of several rows and columns: above-left, above, left, itself.
    open(96, 96);
    const auto ev = filter_picture(dec, 96, 96, [&](u32 rx, u32 ry) -> svac3_ctu & { return one_cu(rx, ry); });
    const std::vector<std::tuple<char, u32, u32>> last(ev.end() - 5, ev.end());
    EXPECT_EQ(last, (std::vector<std::tuple<char, u32, u32>>{
                        {'D', 2, 2}, {'S', 1, 1}, {'S', 2, 1}, {'S', 1, 2}, {'S', 2, 2}}));

    // Covers a single CTU, one row, one column, several of both, and last rows of only 16 lines,
    // since which SAO calls are due depends on the picture's edges.
    const std::pair<u32, u32> sizes[] = {{32, 32}, {96, 32}, {32, 96}, {96, 96}, {96, 48}, {64, 16}, {32, 16}};
    for (const auto &[w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        open(w, h);
        const u32 cols = w / 32, rows = (h + 31) / 32;
        const auto events = filter_picture(dec, w, h, [&](u32 rx, u32 ry) -> svac3_ctu & { return one_cu(rx, ry); });
        std::vector<std::pair<u32, u32>> sao_order;
        for (size_t i = 0; i < events.size(); i++) {
            const auto [kind, rx, ry] = events[i];
            if (kind != 'S') continue;
            sao_order.emplace_back(rx, ry);
            // Every CTU that touches this one to the right and below is deblocked by now.
            for (u32 dy = 0; dy < 2; dy++)
                for (u32 dx = 0; dx < 2; dx++) {
                    // Neighbours outside the picture are never deblocked, so they are not waited
                    // for. The offsets 0, 0 stand for the CTU itself, whose own deblocking must
                    // also come first.
                    if (rx + dx >= cols || ry + dy >= rows) continue;
                    bool done = false;
                    for (size_t k = 0; k < i; k++)
                        done = done || events[k] == std::make_tuple('D', rx + dx, ry + dy);
                    EXPECT_TRUE(done) << "SAO of (" << rx << ", " << ry << ") before the deblocking of ("
                                      << rx + dx << ", " << ry + dy << ")";
                }
        }
        // Each CTU once. The first CTU of the last row comes before the rest of the row
        // above it, so the order is not the raster order.
        std::vector<std::pair<u32, u32>> every;
        for (u32 ry = 0; ry < rows; ry++)
            for (u32 rx = 0; rx < cols; rx++) every.emplace_back(rx, ry);
        // Sorting by row and then column makes the list comparable with the raster list. A CTU
        // filtered twice or left out then shows as a different length or entry.
        std::sort(sao_order.begin(), sao_order.end(),
                  [](const auto &a, const auto &b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
        EXPECT_EQ(sao_order, every);
    }
}

TEST_F(CtuDrivers, FilterCallsOfThreeColumnPictures)
{
    // Every deblocking and SAO call in order. In the last row each CTU's SAO comes
    // right after that of the CTU above it, before the row above is complete.
    using Ev = std::tuple<char, u32, u32>;
    // SAO runs one CTU behind to the left and above, because it needs the deblocked neighbours on
    // the right and below. In 96x64, deblocking (1, 1) releases (0, 0), and (0, 1) with it as the
    // last row has nothing below. Deblocking (2, 1) ends the row, so it releases both columns that
    // are left, 1 and 2. In 96x96 the middle row releases only CTUs of the row above.
    struct Case {
        u32 w, h;
        std::vector<Ev> want;
    } cases[] = {
        {96, 64, {{'D', 0, 0}, {'D', 1, 0}, {'D', 2, 0}, {'D', 0, 1}, {'D', 1, 1}, {'S', 0, 0}, {'S', 0, 1},
                  {'D', 2, 1}, {'S', 1, 0}, {'S', 2, 0}, {'S', 1, 1}, {'S', 2, 1}}},
        {96, 96, {{'D', 0, 0}, {'D', 1, 0}, {'D', 2, 0}, {'D', 0, 1}, {'D', 1, 1}, {'S', 0, 0}, {'D', 2, 1},
                  {'S', 1, 0}, {'S', 2, 0}, {'D', 0, 2}, {'D', 1, 2}, {'S', 0, 1}, {'S', 0, 2}, {'D', 2, 2},
                  {'S', 1, 1}, {'S', 2, 1}, {'S', 1, 2}, {'S', 2, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        open(c.w, c.h);
        EXPECT_EQ(filter_picture(dec, c.w, c.h, [&](u32 rx, u32 ry) -> svac3_ctu & { return one_cu(rx, ry); }),
                  c.want);
    }
}

TEST_F(CtuDrivers, FilterDeblocksEvenWithTheLoopFilterOff)
{
    for (u8 off : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "loop filter disabled " << (int)off);
        open(64, 32);
        dec->pps.loop_filter_disable_flag = off;
        std::vector<std::array<u32, 3>> strengths;
        int deblocks = 0;
        test::CtuWatch w;
        w.strength = [&](u32 x, u32 y, u32 s) { strengths.push_back({x, y, s}); };
        w.deblock = [&](u32, u32) { deblocks++; };
        test::ScopedCtuWatch watch(std::move(w));
        svac3_ctu &c = one_cu(1, 0);
        c.iCUIdx = c.iTotalTU = 0;
        add_cu(32, 0, 4, MODE_INTRA, 1);
        add_cu(48, 0, 4, MODE_SKIP, 0);
        add_cu(32, 16, 4, MODE_INTER, 1);
        add_cu(48, 16, 4, MODE_INTRA, 1);
        ASSERT_EQ(filter_ctu(dec, &c), SVAC3D_OK);
        // One call per CU in coding order, with its position and 16, its side length. The skipped
        // CU is included although it has no TU.
        const std::vector<std::array<u32, 3>> want = {{32, 0, 16}, {48, 0, 16}, {32, 16, 16}, {48, 16, 16}};
        // With the flag set no strengths are derived at all, yet the deblocking call below is
        // still expected once.
        EXPECT_EQ(strengths, off ? decltype(want){} : want);
        EXPECT_EQ(deblocks, 1);
    }
}

TEST_F(CtuDrivers, PoolModePadsRowsThatNoLaterFilteringChanges)
{
    open(96, 96);
    // Switched on only for the filtering pass and set to single-threaded again before the results
    // are read.
    dec->thread_mode = SVAC3D_MULTI_THREAD;
    const svac3_rec_frame_status &rs = dec->rec_frame_status;
    svac3_frm *f = cur();
    for (u32 y = 0; y < 96; y++) {
        u8 *row = f->plane_org[0] + (ptrdiff_t)y * rs.frame_stride;
        // Clears both side borders so that any padding shows. The cast matters: with an unsigned x
        // the negative index would wrap to a huge offset.
        for (u32 x = 0; x < FRAME_PAD_X; x++) row[-1 - (int)x] = row[96 + x] = 0;
        // The left edge holds 1 to 96 and the right edge 101 to 196, so no value is 0, none
        // repeats, and a border filled from the wrong row or side is noticed.
        row[0] = (u8)(y + 1);
        row[95] = (u8)(y + 101);
    }
    (void)filter_picture(dec, 96, 96, [&](u32 rx, u32 ry) -> svac3_ctu & { return one_cu(rx, ry); });
    dec->thread_mode = SVAC3D_SINGLE_THREAD;
    // The rows of the last CTU row are left to the end of the picture.
    for (u32 y = 0; y < 96; y++) {
        const u8 *row = f->plane_org[0] + (ptrdiff_t)y * rs.frame_stride;
        const bool padded = y < 64;
        // Checks the nearest and the farthest of 64 border columns on each side, so a border
        // filled only in part fails.
        EXPECT_EQ((u32)row[-64], padded ? y + 1 : 0) << y;
        EXPECT_EQ((u32)row[-1], padded ? y + 1 : 0) << y;
        EXPECT_EQ((u32)row[96], padded ? y + 101 : 0) << y;
        EXPECT_EQ((u32)row[96 + 63], padded ? y + 101 : 0) << y;
    }
}

TEST_F(CtuDrivers, SidePaddingOfABandOfRows)
{
    open(64, 64);
    const svac3_rec_frame_status &rs = dec->rec_frame_status;
    svac3_frm *f = cur();
    const u32 stride[3] = {rs.frame_stride, rs.frame_stride_c, rs.frame_stride_c};
    const u32 width[3] = {64, 32, 32};
    const u32 pad[3] = {FRAME_PAD_X, FRAME_PAD_X_C, FRAME_PAD_X_C};
    for (int c = 0; c < 3; c++)
        for (u32 y = 0; y < (64u >> (c ? 1 : 0)); y++) {
            u8 *row = f->plane_org[c] + (ptrdiff_t)y * stride[c];
            for (u32 x = 0; x < pad[c]; x++) row[-1 - (int)x] = row[width[c] + x] = 0;
            // Left values run from 10 to 73 and right values down from 200 to 137, so they never
            // meet each other or the cleared 0.
            row[0] = (u8)(10 + y);
            row[width[c] - 1] = (u8)(200 - y);
        }
    // The arguments are the number of rows and then the first row, both in luma lines: rows 20 to
    // 27 in luma, and half of each in chroma, rows 10 to 13.
    extern_frame_left_right(dec, 8, 20);
    for (int c = 0; c < 3; c++) {
        SCOPED_TRACE(testing::Message() << "plane " << c);
        const u32 first = c ? 10 : 20, n = c ? 4 : 8;
        for (u32 y = 0; y < (64u >> (c ? 1 : 0)); y++) {
            const u8 *row = f->plane_org[c] + (ptrdiff_t)y * stride[c];
            // Rows outside the band must still have zero borders, so the function may not pad even
            // one row more than it was asked to.
            const bool in = y >= first && y < first + n;
            for (u32 x = 0; x < pad[c]; x++) {
                ASSERT_EQ((u32)row[-1 - (int)x], in ? 10 + y : 0) << y << " " << x;
                ASSERT_EQ((u32)row[width[c] + x], in ? 200 - y : 0) << y << " " << x;
            }
        }
    }
    EXPECT_TRUE(host.log.empty());
}

} // namespace

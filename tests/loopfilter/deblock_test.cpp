#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "dec_obj.h"
#include "bitstream/headers.h"
#include "common/kernel_table.h"
#include "loopfilter/deblock.h"
#include "support/decoder.h"
#include "support/frame_maps.h"
#include "support/kernels.h"

namespace {

using test::FrameMaps;

// ---- Thresholds ----

TEST(DeblockThresholds, CaseTable)
{
    struct Case {
        const char *what;
        bool chroma;
        i32 qp_p, qp_q, qp_offset, alpha_offset, beta_offset;
        i32 beta, alpha;
    } cases[] = {
        {"luma average rounds half up", false, 30, 31, 0, 0, 0, 3, 4},
        {"luma at the top of the tables", false, 63, 63, 0, 0, 0, 27, 59},
        {"luma at the bottom", false, 0, 0, 0, 0, 0, 0, 0},
        {"offsets move the two indices apart", false, 40, 40, 0, 10, -10, 3, 19},
        {"index above 63 takes entry 63", false, 62, 62, 0, 5, 200, 27, 59},
        {"index below 0 takes entry 0", false, 2, 1, 0, -3, -100, 0, 0},
        {"largest coded offset", false, 63, 63, 0, INT_MAX, INT_MAX, 27, 59},
        {"largest offset on QP 0", false, 0, 0, 0, INT_MAX, INT_MAX, 27, 59},
        {"smallest offset", false, 63, 63, 0, INT_MIN, -INT_MAX, 0, 0},
        {"chroma maps each side, then averages", true, 45, 46, 0, 0, 0, 11, 11},
        {"chroma below 42 is the luma QP", true, 30, 31, 0, 0, 0, 3, 4},
        {"chroma offset clipped to 63 before the mapping", true, 60, 60, 10, 0, 0, 18, 21},
        {"chroma at the top of the mapping", true, 63, 63, 0, 0, 0, 18, 21},
        {"chroma offset taking the index below 0", true, 20, 21, -30, 0, 0, 0, 0},
        {"chroma QP 0 with the alpha offset at its top", true, 20, 21, -30, 63, 0, 0, 59},
        {"smallest chroma offset", true, 63, 63, -128, 0, 0, 0, 0},
        {"largest chroma offset", true, 0, 0, 127, 0, 0, 18, 21},
        // The sum is not narrowed to 8 bits: 63 + 100 stays above 63.
        {"chroma sum beyond 8 bits", true, 63, 63, 100, 0, 0, 18, 21},
        {"chroma with the largest offsets", true, 0, 0, 0, INT_MAX, INT_MIN, 0, 59},
    };
    for (const Case &c : cases) {
        const DbThresholds t = c.chroma ? chroma_thresholds(c.qp_p, c.qp_q, c.qp_offset, c.alpha_offset, c.beta_offset)
                                        : luma_thresholds(c.qp_p, c.qp_q, c.alpha_offset, c.beta_offset);
        EXPECT_EQ(t.beta, c.beta) << c.what;
        EXPECT_EQ(t.alpha, c.alpha) << c.what;
    }
}

// ---- Spy kernels ----

enum Kind { LV, LH, CV, CH };
const char *const kKindName[] = {"LV", "LH", "CV", "CH"};

struct Spy {
    const FrameMaps *m = nullptr;
    std::vector<std::string> calls;
};
Spy g_spy;

// "LV Y 32,40 b27 a59": kernel, plane, sample position in that plane, thresholds.
void record(Kind k, u8 *q0, i32 stride, i32 beta, i32 alpha)
{
    const FrameMaps &m = *g_spy.m;
    int plane = -1;
    for (int c = 0; c < 3; c++)
        if (q0 >= m.plane[c].data() && q0 < m.plane[c].data() + m.plane[c].size()) plane = c;
    ASSERT_GE(plane, 0) << "q0 outside every plane";
    EXPECT_EQ((u32)stride, m.stride(plane));
    const ptrdiff_t off = q0 - m.rs.cur_frm->plane_org[plane];
    const ptrdiff_t y = off >= 0 ? off / stride : -((-off + stride - 1) / stride);
    const ptrdiff_t x = off - y * stride;
    g_spy.calls.push_back(std::string(kKindName[k]) + " " + "YBR"[plane] + " " + std::to_string(x) + "," +
                          std::to_string(y) + " b" + std::to_string(beta) + " a" + std::to_string(alpha));
}
void spy_lv(u8 *q0, i32 s, i32 b, i32 a) { record(LV, q0, s, b, a); }
void spy_lh(u8 *q0, i32 s, i32 b, i32 a) { record(LH, q0, s, b, a); }
void spy_cv(u8 *q0, i32 s, i32 b, i32 a) { record(CV, q0, s, b, a); }
void spy_ch(u8 *q0, i32 s, i32 b, i32 a) { record(CH, q0, s, b, a); }

SVAC3D_FXN_TABLE spy_table()
{
    SVAC3D_FXN_TABLE t = test::portable_kernels();
    t.DbLumaVerFxn = spy_lv;
    t.DbLumaHorFxn = spy_lh;
    t.DbChromaVerFxn = spy_cv;
    t.DbChromaHorFxn = spy_ch;
    return t;
}

// Which CTUs a segment's two QP units lie in, relative to the CTU being deblocked
// (P side first): current, left, above, above-left.
enum Sides { CC, LC, LL, AC, AL };

// Luma QP of every unit by its CTU: 63 in the CTU deblocked, 40 left of it, 50 above,
// 44 above-left, 30 elsewhere (never read). Chroma offsets: Cb 0, Cr -6; lf offsets 0.
// Thresholds (beta, alpha), worked out from the tables:
//            luma q   luma     Cb q (maps)        Cb       Cr q (maps)         Cr
//   CC       63       27,59    51 (51,51)         18,21    49 (57->49)         16,17
//   LC       52       19,23    46 (40,51)         13,13    42 (34,49)          9,10
//   LL       40        8, 8    40                  8, 8    34                  5, 5
//   AC       57       23,35    49 (46,51)         16,17    46 (44->43,49)     13,13
//   AL       42        9,10    42 (44->43,40)      9,10    36 (38,34)          5, 6
constexpr i32 kThr[5][3][2] = {
    {{27, 59}, {18, 21}, {16, 17}}, {{19, 23}, {13, 13}, {9, 10}}, {{8, 8}, {8, 8}, {5, 5}},
    {{23, 35}, {16, 17}, {13, 13}}, {{9, 10}, {9, 10}, {5, 6}},
};

// One expected kernel call; a chroma row stands for the Cb call and then the Cr call at
// the same chroma position.
struct Want {
    Kind k;
    int x, y;  // luma position for luma kernels, chroma position for chroma kernels
    Sides sides;
};

std::vector<std::string> expand(const std::vector<Want> &want)
{
    std::vector<std::string> out;
    for (const Want &w : want) {
        const bool luma = w.k == LV || w.k == LH;
        for (int c = luma ? 0 : 1; c <= (luma ? 0 : 2); c++)
            out.push_back(std::string(kKindName[w.k]) + " " + "YBR"[c] + " " + std::to_string(w.x) + "," +
                          std::to_string(w.y) + " b" + std::to_string(kThr[w.sides][c][0]) + " a" +
                          std::to_string(kThr[w.sides][c][1]));
    }
    return out;
}

// One strength pattern for every position, with entries at the ends of each range and
// entries no step may read:
//   bs_ver (x4, y4): (0,0) (0,7) (1,0 off the grid) (2,3) (4,2) (4,3) (6,5)
//   bs_hor (y4, x4): (0,0) (0,6) (0,7) (1,2 off the grid) (2,3) (4,0) (4,1) (6,7)
//   db_saved_bs of the row: 0, 1, 3 (never read), 5, 8, 13
constexpr int kVer[] = {0, 7, 8, 19, 34, 35, 53};
constexpr int kHor[] = {0, 6, 7, 10, 19, 32, 33, 55};
constexpr int kSaved[] = {0, 1, 3, 5, 8, 13};
constexpr u8 SAVED_GUARD = 0xEE;  // entries 16..31, unused with 32x32 CTUs

struct Position {
    const char *what;
    u32 w, h, rx, ry;
    std::vector<Want> want;
};

const Position kPositions[] = {
    {"CTU (0,0)",
     96,
     96,
     0,
     0,
     {{LV, 16, 8, CC},
      {LV, 8, 12, CC},
      {LV, 16, 12, CC},
      {LV, 24, 20, CC},
      {CV, 8, 4, CC},
      {CV, 8, 6, CC},
      {LH, 12, 8, CC},
      {LH, 0, 16, CC},
      {LH, 4, 16, CC},
      {CH, 0, 8, CC},
      {CH, 2, 8, CC}}},
    {"first column",
     96,
     96,
     0,
     1,
     {{LV, 16, 40, CC},
      {LV, 8, 44, CC},
      {LV, 16, 44, CC},
      {LV, 24, 52, CC},
      {CV, 8, 20, CC},
      {CV, 8, 22, CC},
      {LH, 0, 32, AC},
      {LH, 24, 32, AC},
      {LH, 12, 40, CC},
      {LH, 0, 48, CC},
      {LH, 4, 48, CC},
      {CH, 0, 16, AC},
      {CH, 0, 24, CC},
      {CH, 2, 24, CC}}},
    {"inner CTU",
     96,
     96,
     1,
     1,
     {{LV, 32, 32, LC},
      {LV, 48, 40, CC},
      {LV, 40, 44, CC},
      {LV, 48, 44, CC},
      {LV, 56, 52, CC},
      {LV, 32, 60, LC},
      {CV, 16, 16, LC},
      {CV, 24, 20, CC},
      {CV, 24, 22, CC},
      {CV, 16, 30, LC},
      {LH, 28, 32, AL},
      {LH, 32, 32, AC},
      {LH, 56, 32, AC},
      {LH, 28, 40, LL},
      {LH, 44, 40, CC},
      {LH, 32, 48, CC},
      {LH, 36, 48, CC},
      {LH, 28, 56, LL},
      {CH, 12, 16, AL},
      {CH, 14, 16, AL},
      {CH, 16, 16, AC},
      {CH, 12, 24, LL},
      {CH, 16, 24, CC},
      {CH, 18, 24, CC}}},
    {"last column",
     96,
     96,
     2,
     1,
     {{LV, 64, 32, LC},
      {LV, 80, 40, CC},
      {LV, 72, 44, CC},
      {LV, 80, 44, CC},
      {LV, 88, 52, CC},
      {LV, 64, 60, LC},
      {CV, 32, 16, LC},
      {CV, 40, 20, CC},
      {CV, 40, 22, CC},
      {CV, 32, 30, LC},
      {LH, 60, 32, AL},
      {LH, 64, 32, AC},
      {LH, 88, 32, AC},
      {LH, 92, 32, AC},
      {LH, 60, 40, LL},
      {LH, 76, 40, CC},
      {LH, 64, 48, CC},
      {LH, 68, 48, CC},
      {LH, 60, 56, LL},
      {LH, 92, 56, CC},
      {CH, 28, 16, AL},
      {CH, 30, 16, AL},
      {CH, 32, 16, AC},
      {CH, 44, 16, AC},
      {CH, 46, 16, AC},
      {CH, 28, 24, LL},
      {CH, 32, 24, CC},
      {CH, 34, 24, CC}}},
    {"picture one CTU wide",
     32,
     96,
     0,
     1,
     {{LV, 16, 40, CC},
      {LV, 8, 44, CC},
      {LV, 16, 44, CC},
      {LV, 24, 52, CC},
      {CV, 8, 20, CC},
      {CV, 8, 22, CC},
      {LH, 0, 32, AC},
      {LH, 24, 32, AC},
      {LH, 28, 32, AC},
      {LH, 12, 40, CC},
      {LH, 0, 48, CC},
      {LH, 4, 48, CC},
      {LH, 28, 56, CC},
      {CH, 0, 16, AC},
      {CH, 12, 16, AC},
      {CH, 14, 16, AC},
      {CH, 0, 24, CC},
      {CH, 2, 24, CC}}},
    {"last row 16 high",
     96,
     80,
     1,
     2,
     {{LV, 32, 64, LC},
      {LV, 48, 72, CC},
      {LV, 40, 76, CC},
      {LV, 48, 76, CC},
      {CV, 16, 32, LC},
      {CV, 24, 36, CC},
      {CV, 24, 38, CC},
      {LH, 28, 64, AL},
      {LH, 32, 64, AC},
      {LH, 56, 64, AC},
      {LH, 28, 72, LL},
      {LH, 44, 72, CC},
      {CH, 12, 32, AL},
      {CH, 14, 32, AL},
      {CH, 16, 32, AC}}},
};

// QPs by CTU as in the threshold table above.
void fill_qps(FrameMaps &m, u32 rx, u32 ry)
{
    for (u32 y = 0; y < m.rs.frame_height; y += 4) {
        for (u32 x = 0; x < m.rs.frame_width; x += 4) {
            const i32 dx = (i32)(x / 32) - (i32)rx, dy = (i32)(y / 32) - (i32)ry;
            i8 qp = 30;
            if (dx == 0 && dy == 0) qp = 63;
            else if (dx == -1 && dy == 0) qp = 40;
            else if (dx == 0 && dy == -1) qp = 50;
            else if (dx == -1 && dy == -1) qp = 44;
            m.qp[m.unit(x, y)] = qp;
        }
    }
}

svac3_pic_header pic_header(i32 alpha_offset, i32 beta_offset, i8 cb, i8 cr)
{
    svac3_pic_header ph{};
    ph.lf_alpha_offset = alpha_offset;
    ph.lf_beta_offset = beta_offset;
    ph.pic_cb_qp_offset = cb;
    ph.pic_cr_qp_offset = cr;
    return ph;
}

std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &l : v) s += l + "\n";
    return s;
}

TEST(DeblockCtu, CallListByPosition)
{
    const SVAC3D_FXN_TABLE kt = spy_table();
    for (const Position &p : kPositions) {
        SCOPED_TRACE(p.what);
        FrameMaps m(p.w, p.h);
        fill_qps(m, p.rx, p.ry);
        u8 bs_ver[256] = {}, bs_hor[256] = {};
        for (int i : kVer) bs_ver[i] = 1;
        for (int i : kHor) bs_hor[i] = 1;
        u8 *saved = m.saved(p.ry);
        std::memset(saved + 16, SAVED_GUARD, 16);
        for (int i : kSaved) saved[i] = 1;
        g_spy = Spy{&m, {}};
        const svac3_ctu &ctu = m.ctu(p.rx, p.ry);
        deblock_ctu(kt, m.rs, pic_header(0, 0, 0, -6), ctu, ctu.xCtb, ctu.yCtb, bs_ver, bs_hor);
        EXPECT_EQ(joined(g_spy.calls), joined(expand(p.want)));

        // bs_hor entries 6 and 7 of every 4-row line, even those below a 16-high row.
        u8 want_saved[32] = {1, 1};
        want_saved[13] = 1;
        std::memset(want_saved + 16, SAVED_GUARD, 16);
        for (int i = 0; i < 32; i++) EXPECT_EQ(saved[i], want_saved[i]) << "db_saved_bs entry " << i;
    }
}

// Every strength and every saved entry 1: the number of calls of each kernel (chroma
// counts cover both planes).
TEST(DeblockCtu, CallCountsWithEveryStrengthSet)
{
    struct Case {
        const char *what;
        u32 w, h, rx, ry;
        size_t lv, lh, cv, ch;
    } cases[] = {
        {"CTU (0,0): edges from 8, no top row", 96, 96, 0, 0, 24, 21, 16, 12},
        {"first column: no left edge, no postponed segments", 96, 96, 0, 1, 24, 28, 16, 24},
        {"inner CTU: 32 per luma direction", 96, 96, 1, 1, 32, 32, 32, 32},
        {"last column: horizontal edges to the border", 96, 96, 2, 1, 32, 36, 32, 40},
        {"picture one CTU wide", 32, 96, 0, 1, 24, 32, 16, 32},
        {"last row 16 high", 96, 80, 1, 2, 16, 16, 16, 16},
    };
    const SVAC3D_FXN_TABLE kt = spy_table();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameMaps m(c.w, c.h);
        u8 bs_ver[256], bs_hor[256];
        std::memset(bs_ver, 1, sizeof bs_ver);
        std::memset(bs_hor, 1, sizeof bs_hor);
        std::memset(m.saved(c.ry), 1, 32);
        g_spy = Spy{&m, {}};
        const svac3_ctu &ctu = m.ctu(c.rx, c.ry);
        deblock_ctu(kt, m.rs, pic_header(0, 0, 0, 0), ctu, ctu.xCtb, ctu.yCtb, bs_ver, bs_hor);
        size_t n[4] = {};
        for (const std::string &s : g_spy.calls)
            for (int k = 0; k < 4; k++)
                if (s.compare(0, 2, kKindName[k]) == 0) n[k]++;
        EXPECT_EQ(n[LV], c.lv);
        EXPECT_EQ(n[LH], c.lh);
        EXPECT_EQ(n[CV], c.cv);
        EXPECT_EQ(n[CH], c.ch);
    }
}

TEST(DeblockCtu, OffsetsOfThePictureHeaderAtTheirLimits)
{
    // Raw se(v) values: QP + offset must not overflow on the way to the clip.
    const SVAC3D_FXN_TABLE kt = spy_table();
    struct Case {
        i32 alpha_offset, beta_offset;
        const char *want;
    } cases[] = {
        {INT_MAX, INT_MIN, " b0 a59"},
        {INT_MIN, INT_MAX, " b27 a0"},
        {-INT_MAX, 0x7FFFFFFF, " b27 a0"},
    };
    for (const Case &c : cases) {
        FrameMaps m(64, 64);
        std::fill(m.qp.begin(), m.qp.end(), (i8)63);
        u8 bs_ver[256] = {}, bs_hor[256] = {};
        bs_ver[(2 << 3) + 1] = 1;  // luma only
        bs_hor[(4 << 3) + 0] = 1;  // luma and chroma
        g_spy = Spy{&m, {}};
        const svac3_ctu &ctu = m.ctu(1, 1);
        deblock_ctu(kt, m.rs, pic_header(c.alpha_offset, c.beta_offset, 127, -128), ctu, 32, 32, bs_ver, bs_hor);
        ASSERT_EQ(g_spy.calls.size(), 4u);
        for (const std::string &s : g_spy.calls) EXPECT_TRUE(s.ends_with(c.want)) << s;
    }
}

TEST(DeblockCtu, EachSegmentReadsTheQpsOfItsTwoUnits)
{
    // Every QP 0 but the segment's P unit (63) and Q unit (55): luma q 59 gives
    // beta 24, alpha 41; Cb (offset 0) maps them to 51 and 48, q 50: 17, 19; Cr (offset
    // -10) to 47 and 43, q 45: 12, 12. Any other unit lowers the thresholds.
    struct Case {
        const char *what;
        int ver, hor, saved;  // the one strength set, -1 for none
        u32 px, py, qx, qy;   // luma positions inside the P and Q units
        const char *want;
    } cases[] = {
        {"luma vertical inside the CTU", (2 << 3) + 3, -1, -1, 36, 44, 40, 44, "LV Y 40,44 b24 a41\n"},
        {"vertical on the CTU's left edge", 5, -1, -1, 28, 52, 32, 52,
         "LV Y 32,52 b24 a41\nCV B 16,26 b17 a19\nCV R 16,26 b12 a12\n"},
        {"vertical, first chroma half", (4 << 3) + 2, -1, -1, 44, 40, 48, 40,
         "LV Y 48,40 b24 a41\nCV B 24,20 b17 a19\nCV R 24,20 b12 a12\n"},
        {"vertical, second chroma half", (4 << 3) + 3, -1, -1, 44, 44, 48, 44,
         "LV Y 48,44 b24 a41\nCV B 24,22 b17 a19\nCV R 24,22 b12 a12\n"},
        {"luma horizontal", -1, (2 << 3) + 3, -1, 44, 36, 44, 40, "LH Y 44,40 b24 a41\n"},
        {"luma horizontal of the left CTU", -1, -1, 5, 28, 36, 28, 40, "LH Y 28,40 b24 a41\n"},
        {"horizontal, second chroma segment", -1, (4 << 3) + 1, -1, 36, 44, 36, 48,
         "LH Y 36,48 b24 a41\nCH B 18,24 b17 a19\nCH R 18,24 b12 a12\n"},
        {"chroma horizontal of the left CTU, first segment", -1, -1, 0, 24, 28, 24, 32,
         "CH B 12,16 b17 a19\nCH R 12,16 b12 a12\n"},
        {"horizontal of the left CTU, last segment", -1, -1, 1, 28, 28, 28, 32,
         "LH Y 28,32 b24 a41\nCH B 14,16 b17 a19\nCH R 14,16 b12 a12\n"},
    };
    const SVAC3D_FXN_TABLE kt = spy_table();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameMaps m(96, 96);
        m.qp[m.unit(c.px, c.py)] = 63;
        m.qp[m.unit(c.qx, c.qy)] = 55;
        u8 bs_ver[256] = {}, bs_hor[256] = {};
        if (c.ver >= 0) bs_ver[c.ver] = 1;
        if (c.hor >= 0) bs_hor[c.hor] = 1;
        if (c.saved >= 0) m.saved(1)[c.saved] = 1;
        g_spy = Spy{&m, {}};
        deblock_ctu(kt, m.rs, pic_header(0, 0, 0, -10), m.ctu(1, 1), 32, 32, bs_ver, bs_hor);
        EXPECT_EQ(joined(g_spy.calls), c.want);
    }
}

TEST(DeblockStages, TakeTheDecodersPictureHeadersAndKernels)
{
    // The stage functions on a decoder object: the open picture's maps, the sequence
    // header's cross-patch flag, the picture header's offsets per plane, the kernel table.
    test::Decoder d;
    svac3d_dec_obj *dec = d.dec();
    const svac3_rec_frame_status own = dec->rec_frame_status;
    FrameMaps m(64, 64);
    dec->rec_frame_status = m.rs;
    dec->FxnTable = spy_table();
    dec->sqh.cross_patch_filter_flag = 1;
    dec->pic_header = pic_header(0, 0, 0, -10);
    std::fill(m.qp.begin(), m.qp.end(), (i8)40);
    for (u32 x = 32; x < 64; x += 4) m.ipm[m.unit(x, 28)] = 0;  // intra above the CTU
    svac3_ctu &ctu = dec->ctu;
    ctu = m.ctu(1, 1);
    ctu.upPatchEdge = 1;  // open: the flag is 1
    u8 bs_ver[256] = {}, bs_hor[256] = {};
    get_boundary_strength_skip(dec, &ctu, 48, 32, 16, bs_ver, bs_hor);
    g_spy = Spy{&m, {}};
    EXPECT_EQ(deblock_filter(dec, &ctu, 32, 32, bs_ver, bs_hor), 0u);
    dec->rec_frame_status = own;
    // Top edge of the CU at (48, 32), in the last column: filtered to the border. Luma
    // q 40 gives 8, 8; chroma Cb 40: 8, 8; Cr 30: 3, 3.
    EXPECT_EQ(joined(g_spy.calls), "LH Y 48,32 b8 a8\nLH Y 52,32 b8 a8\nLH Y 56,32 b8 a8\nLH Y 60,32 b8 a8\n"
                                   "CH B 24,16 b8 a8\nCH R 24,16 b3 a3\nCH B 26,16 b8 a8\nCH R 26,16 b3 a3\n"
                                   "CH B 28,16 b8 a8\nCH R 28,16 b3 a3\nCH B 30,16 b8 a8\nCH R 30,16 b3 a3\n");
}

// ---- Real kernels ----

TEST(DeblockCtu, NoStrengthChangesNoSample)
{
    // Every CTU in raster order as the driver calls them, the saved entries stale from
    // an earlier picture: the first CTU of a row does not read them.
    const SVAC3D_FXN_TABLE &kt = test::portable_kernels();
    FrameMaps m(96, 80, 9);
    for (i8 &q : m.qp) q = 63;
    std::fill(m.saved_bs.begin(), m.saved_bs.end(), (u8)1);
    std::vector<u8> before[3];
    for (int c = 0; c < 3; c++) before[c] = m.plane[c];
    for (u32 ry = 0; ry < 3; ry++) {
        for (u32 rx = 0; rx < 3; rx++) {
            const u8 zero[256] = {};
            const svac3_ctu &ctu = m.ctu(rx, ry);
            deblock_ctu(kt, m.rs, pic_header(63, 63, 0, 0), ctu, ctu.xCtb, ctu.yCtb, zero, zero);
        }
        for (int i = 0; i < 32; i++) EXPECT_EQ(m.saved(ry)[i], i < 16 ? 0 : 1) << "row " << ry << " entry " << i;
    }
    for (int c = 0; c < 3; c++) EXPECT_TRUE(before[c] == m.plane[c]) << "plane " << c;
}

TEST(DeblockCtu, EdgeBetweenFlatCtusTakesTheKernelResult)
{
    // Two flat CTUs, 10 and 20, with the strong filter's thresholds: the vertical edge
    // between them gives each row 10,11,12,13 | 17,18,19,20 in luma and
    // 10,10,11,12 | 18,19,20,20 in chroma, over the CTU's rows.
    const SVAC3D_FXN_TABLE &kt = test::portable_kernels();
    FrameMaps m(64, 32);
    for (int c = 0; c < 3; c++) {
        const u32 w = c ? 32 : 64, h = c ? 16 : 32;
        for (u32 y = 0; y < h; y++)
            for (u32 x = 0; x < w; x++) m.sample(c, x, y) = x < w / 2 ? 10 : 20;
    }
    for (i8 &q : m.qp) q = 63;
    u8 bs_ver[256] = {}, none[256] = {};
    for (int i = 0; i < 8; i++) bs_ver[i] = 1;  // the CTU's left edge, every segment
    const svac3_ctu &first = m.ctu(0, 0);
    deblock_ctu(kt, m.rs, pic_header(0, 0, 0, 0), first, 0, 0, none, none);
    const svac3_ctu &second = m.ctu(1, 0);
    deblock_ctu(kt, m.rs, pic_header(0, 0, 0, 0), second, 32, 0, bs_ver, none);
    const u8 luma[8] = {10, 11, 12, 13, 17, 18, 19, 20};
    const u8 chroma[8] = {10, 10, 11, 12, 18, 19, 20, 20};
    for (u32 y = 0; y < 32; y++)
        for (u32 i = 0; i < 8; i++) ASSERT_EQ(m.sample(0, 28 + i, y), luma[i]) << "luma row " << y << " sample " << i;
    for (int c = 1; c < 3; c++)
        for (u32 y = 0; y < 16; y++)
            for (u32 i = 0; i < 8; i++)
                ASSERT_EQ(m.sample(c, 12 + i, y), chroma[i]) << "plane " << c << " row " << y << " sample " << i;
}

} // namespace

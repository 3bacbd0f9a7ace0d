/*
 * Checks the reconstruction of an inter CU: prediction from a flat reference, residual added where
 * coded flags ask for it, and the coded-block marks left in the maps. The fixture fills a CTU with
 * misleading coefficients and TU records, then writes the records of one case over them. The
 * expected planes start as a copy of the current ones, get the flat prediction and then the
 * residual blocks, in that order, all before the step under test runs, because that step changes
 * the coefficients in place. A last test goes through the decoder object instead of calling the
 * step directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "dec_obj.h"
#include "inter/inter_pred.h"
#include "inter/inter_scene.h"
#include "parse/ctu.h"
#include "residual/iqit.h"

namespace {

using namespace itest;

// One TU of the CU under test, with the coefficient indices its blocks must come from.
struct Tu {
    // Position in luma samples of the picture, also for the chroma blocks, which halve it.
    u32 x, y, log2;
    u8 y_cbf, cb_cbf, cr_cbf;
    // Start indices into coefY and into coefCb and coefCr, not positions in the picture.
    u32 luma_at, chroma_at;
};

struct Case {
    const char *what;
    u32 x0, y0, log2, mode;
    // Where the CU's coefficients and TU records start in the CTU; both are passed to the step
    // under test.
    u32 coef_off, tu_first;
    std::vector<Tu> tus;
    // Expected sums of the marks over the picture: luma per 4x4 unit, chroma per 8x8 luma area. A
    // 16x16 CU gives at most 16 and 4.
    u32 luma_marks, chroma_marks;
    // Blocks that must be added: component, luma TU index in tus.
    std::vector<std::pair<u32, u32>> blocks;
};

// A different value per plane, so a block dequantised with another plane's QP comes out different.
constexpr i8 QP[3] = {20, 28, 36};

// A 96x96 picture whose every CU predicts flat 100 (the reference is flat), CTU (1, 1)
// under test, coefficients everywhere that would show if read from the wrong place.
struct InterPredTest : ::testing::Test {
    Scene s{96, 96};
    // Built from the scene, so it has to stay declared after it: members are initialised in order
    // of declaration.
    RefFrame ref{s.m.rs, 3};
    Env e;
    std::vector<u8> want[3];
    std::mt19937 rng{5};

    void SetUp() override
    {
        ref.fill(100);
        e.frames = {ref.frm};
    }
    svac3_ctu &prepare(const Case &c)
    {
        svac3_ctu &t = s.ctu(1, 1, F_ALL);
        // Noise from -300 to 300 in every coefficient, so a block read from a wrong offset does
        // not match.
        for (i16 &v : t.coefY) v = (i16)((int)(rng() % 601) - 300);
        for (i16 &v : t.coefCb) v = (i16)((int)(rng() % 601) - 300);
        for (i16 &v : t.coefCr) v = (i16)((int)(rng() % 601) - 300);
        // Every record starts as an 8x8 TU at (0, 0) with all coded flags set. Using one outside
        // the case would add residual or marks where none are expected.
        for (TuInfo &tu : t.tuInfo) tu = TuInfo{0, 0, {}, {}, 3, 1, 1, 1, {}};
        CuInfo &cu = t.cuInfo[3];
        cu = CuInfo{};
        cu.x0 = c.x0;
        cu.y0 = c.y0;
        cu.iLog2CuSize = (u8)c.log2;
        cu.iPredMode = c.mode;
        cu.iQPLuma = QP[0];
        cu.iQpCb = QP[1];
        cu.iQpCr = QP[2];
        cu.iTUIdx = (u32)c.tus.size();
        cu.stPuInfo[0].iMrgFlag = c.mode == MODE_SKIP;
        cu.stPuInfo[0].iMrgIdx = 3;
        // Records past the array are left out: with tu_first 254 only the first two of the four
        // are stored.
        for (size_t i = 0; i < c.tus.size() && c.tu_first + i < MAX_TU_NUM_IN_LCU; i++) {
            const Tu &u = c.tus[i];
            TuInfo &tu = t.tuInfo[c.tu_first + i];
            tu = TuInfo{u.x, u.y, {}, {}, (u8)u.log2, u.cb_cbf, u.cr_cbf, u.y_cbf, {}};
            // DC-only blocks, a level of their own each.
            const u32 n = 1u << u.log2, nc = n >= 8 ? n / 2 : 4;
            // A block that would run past the buffer is not written: 512 + 32 * 32 = 1536 is over
            // 1024. The levels differ per TU (16, 40, 64, 88), so swapped blocks show.
            if (u.luma_at + n * n <= 1024) dc_block(t.coefY, u.luma_at, n * n, (i16)(16 + 24 * i));
            if (u.chroma_at + nc * nc <= 256) {
                dc_block(t.coefCb, u.chroma_at, nc * nc, (i16)(-40 - 8 * i));
                dc_block(t.coefCr, u.chroma_at, nc * nc, (i16)(56 + 8 * i));
            }
        }
        // Taken from the planes as they are now, since earlier cases have already written to them.
        // It also requires prepare() to run before predicted() and added().
        for (int p = 0; p < 3; p++) want[p] = s.m.plane[p];
        return t;
    }
    static void dc_block(i16 *buf, u32 at, u32 count, i16 level)
    {
        // Clears the noise over the whole block first, so that the level at its start is the only
        // nonzero coefficient.
        std::fill(buf + at, buf + at + count, 0);
        buf[at] = level;
    }
    u8 &want_at(int p, u32 x, u32 y)
    {
        // The vector holds the plane with its borders, so sample (0, 0) lies at this offset and
        // not at index 0.
        const ptrdiff_t org = s.m.frm.plane_org[p] - s.m.plane[p].data();
        return want[p][(size_t)(org + (ptrdiff_t)y * s.m.stride(p) + x)];
    }
    void predicted(u32 x0, u32 y0, u32 n)
    {
        for (int p = 0; p < 3; p++) {
            // Chroma is halved in both directions, hence a shift of 1 for planes 1 and 2.
            const u32 c = p ? 1 : 0;
            for (u32 j = 0; j < n >> c; j++)
                for (u32 i = 0; i < n >> c; i++) want_at(p, (x0 >> c) + i, (y0 >> c) + j) = 100;
        }
    }
    // The block a residual step makes of flat 100 and these coefficients, placed at
    // (x, y) of plane p.
    void added(int p, u32 x, u32 y, u32 log2n, const i16 *coef)
    {
        const u32 n = 1u << log2n;
        // Works on a copy, since dequantising in place would otherwise spoil the coefficients the
        // step under test still needs.
        std::vector<i16> c(coef, coef + n * n);
        std::vector<u8> blk(n * n, 100);
        IqitParam prm{};
        prm.iQp = QP[p];
        prm.iLog2Size = log2n;
        // The expected block comes from the same residual code the decoder uses, so these tests
        // cover placement, flags and QP choice, not the transform's arithmetic.
        iqit_block(&test::portable_kernels(), {&e.host, test::host_log}, 1, &prm, n, c.data(), blk.data());
        for (u32 j = 0; j < n; j++)
            for (u32 i = 0; i < n; i++) want_at(p, x + i, y + j) = blk[j * n + i];
    }
};

TEST_F(InterPredTest, ResidualPlacementAndCodedBlockMarks)
{
    // A skipped CU adds nothing although its record has all flags set. Among four 4x4 parts the
    // chroma flags count on the last one only, and that chroma leaves no chroma mark. With records
    // from 254 on, parts 0 and 1 are the last two inside the array, so two luma blocks are added
    // and the chroma of part 3 is not.
    const Case cases[] = {
        {"a skipped CU is predicted only", 32, 32, 4, MODE_SKIP, 0, 0, {{32, 32, 4, 1, 1, 1, 0, 0}}, 0, 0, {}},
        {"no coded flag: predicted only", 48, 32, 4, MODE_INTER, 256, 1, {{48, 32, 4, 0, 0, 0, 256, 64}}, 0, 0, {}},
        {"32x32 with Cr only", 32, 32, 5, MODE_INTER, 0, 0, {{32, 32, 5, 0, 0, 1, 0, 0}}, 0, 16, {{2, 0}}},
        {"16x16 with luma and Cb, the last of four CUs",
         48, 48, 4, MODE_INTER, 768, 3, {{48, 48, 4, 1, 1, 0, 768, 192}}, 16, 4, {{0, 0}, {1, 0}}},
        {"8x8 of four 4x4 luma parts, the chroma flags in the last",
         40, 32, 3, MODE_INTER, 64, 1,
         {{40, 32, 2, 1, 0, 0, 64, 16}, {44, 32, 2, 0, 0, 0, 80, 16}, {40, 36, 2, 1, 0, 0, 96, 16},
          {44, 36, 2, 1, 1, 1, 112, 16}},
         3, 0, {{0, 0}, {0, 2}, {0, 3}, {1, 3}, {2, 3}}},
        {"8x8 of four 4x4 parts with chroma flags on the first record only", 40, 32, 3, MODE_INTER, 64, 1,
         {{40, 32, 2, 0, 1, 1, 64, 16}, {44, 32, 2, 0, 0, 0, 80, 16}, {40, 36, 2, 0, 0, 0, 96, 16},
          {44, 36, 2, 0, 0, 0, 112, 16}},
         0, 0, {}},
        // The checks before each block: nothing past the coefficient buffers or the TU
        // records is used, whatever the CTU's sums claimed.
        {"a 32x32 block past the coefficient buffer", 32, 32, 5, MODE_INTER, 512, 0, {{32, 32, 5, 1, 1, 1, 512, 128}},
         0, 0, {}},
        {"TU records past the array", 40, 32, 3, MODE_INTER, 64, 254,
         {{40, 32, 2, 1, 0, 0, 64, 16}, {44, 32, 2, 1, 0, 0, 80, 16}, {40, 36, 2, 1, 0, 0, 96, 16},
          {44, 36, 2, 1, 1, 1, 112, 16}},
         2, 0, {{0, 0}, {0, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one scene, so marks left by the previous case would be counted again.
        std::fill(s.m.luma_cbf.begin(), s.m.luma_cbf.end(), 0);
        std::fill(s.m.chroma_cbf.begin(), s.m.chroma_cbf.end(), 0);
        s.m.mv_num[1] = 0;
        svac3_ctu &t = prepare(c);
        // Copies, as the step dequantises in place.
        const std::vector<i16> y(std::begin(t.coefY), std::end(t.coefY)), cb(std::begin(t.coefCb), std::end(t.coefCb)),
            cr(std::begin(t.coefCr), std::end(t.coefCr));
        // Has to come before the residual blocks, which overwrite parts of this flat area.
        predicted(c.x0, c.y0, 1u << c.log2);
        for (const auto &[p, k] : c.blocks) {
            const Tu &u = c.tus[k];
            if (p == 0) {
                added(0, u.x, u.y, u.log2, y.data() + u.luma_at);
                continue;
            }
            // A 4x4 group's chroma sits at its first part.
            const Tu &at = u.log2 == 2 ? c.tus[k - 3] : u;
            added((int)p, at.x / 2, at.y / 2, u.log2 == 2 ? 2 : u.log2 - 1, (p == 1 ? cb : cr).data() + u.chroma_at);
        }
        // The CU is record 3 of the CTU, the one prepare() filled. Blocks dropped for running past
        // a buffer still count as success.
        EXPECT_EQ(inter_rec_cu(e.env(), s.m.rs, t, 3, c.coef_off, c.tu_first), 0u);
        for (int p = 0; p < 3; p++) EXPECT_TRUE(s.m.plane[p] == want[p]) << "plane " << p;
        u32 luma = 0, chroma = 0;
        for (u32 yy = 0; yy < 96; yy += 4)
            for (u32 xx = 0; xx < 96; xx += 4) {
                const bool in = xx >= c.x0 && xx < c.x0 + (1u << c.log2) && yy >= c.y0 && yy < c.y0 + (1u << c.log2);
                const u8 l = s.m.luma_cbf[s.m.unit(xx, yy)];
                EXPECT_TRUE(l == 0 || in) << "luma mark outside the CU at " << xx << "," << yy;
                // Adds the mark itself, so the total equals the number of marked 4x4 units as long
                // as marks are 0 or 1.
                luma += l;
                // Chroma marks are looked up once per 8x8 luma area; asking at every 4x4 unit
                // would count each four times.
                if (xx % 8 == 0 && yy % 8 == 0) {
                    const u8 ch = s.m.chroma_cbf_at(xx, yy);
                    EXPECT_TRUE(ch == 0 || in) << "chroma mark outside the CU at " << xx << "," << yy;
                    chroma += ch;
                }
            }
        EXPECT_EQ(luma, c.luma_marks);
        EXPECT_EQ(chroma, c.chroma_marks);
        for (const auto &[p, k] : c.blocks)
            if (p == 0) {
                EXPECT_EQ(s.m.luma_cbf[s.m.unit(c.tus[k].x, c.tus[k].y)], 1) << "TU " << k;
            }
        // Even the cases with out-of-range blocks or records must log nothing.
        EXPECT_TRUE(e.host.log.empty());
    }
}

TEST_F(InterPredTest, TheStageFunctionReconstructsThroughTheDecoderObject)
{
    // The object's kernels, frames, maps and precision reach the step: one 16x16 CU
    // with luma residual, in a decoder object set up by hand.
    auto dec = std::make_unique<svac3d_dec_obj>();
    // make_unique zeroes the plain members, so what is set here is all the step gets to work with.
    dec->pUserData = &e.host;
    dec->LogFxn = test::host_log;
    dec->FxnTable = test::portable_kernels();
    dec->sqh.encoding_precision = 1;
    dec->max_dpb = 1;
    // The flat reference is the single frame in the buffer, matching the size of 1 set above.
    dec->pb_frm[0] = ref.frm;
    dec->rec_frame_status = s.m.rs;
    const Case c{"", 48, 48, 4, MODE_INTER, 768, 3, {{48, 48, 4, 1, 0, 0, 768, 192}}, 16, 0, {{0, 0}}};
    dec->ctu = prepare(c);
    predicted(48, 48, 16);
    // Reads the object's own coefficients, so it must run before inter_pred() dequantises them in
    // place.
    added(0, 48, 48, 4, dec->ctu.coefY + 768);
    EXPECT_EQ(inter_pred(dec.get(), &dec->ctu, 3, 768, 3), 0u);
    for (int p = 0; p < 3; p++) EXPECT_TRUE(s.m.plane[p] == want[p]) << "plane " << p;
    // (60, 60) is the last 4x4 unit of the 16x16 CU at (48, 48), so the mark must cover the whole
    // TU and not just its first unit.
    EXPECT_EQ(s.m.luma_cbf[s.m.unit(60, 60)], 1);
    EXPECT_TRUE(e.host.log.empty());
}

} // namespace

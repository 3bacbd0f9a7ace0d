/*
 * Runs whole prediction units through pred_unit and compares the picture with a per-sample model.
 * A test lays out neighbours in the scene, predicts a coded or merged CU, draws the expected block
 * into a copy of the planes, and then compares every sample. It also inspects the motion record
 * left behind, which holds the vector before clipping, and the host's log. The copy and the
 * picture change in step, so each predicted CU needs its matching model or flat call before the
 * comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "inter/inter_scene.h"
#include "inter/mv_pred.h"
#include "parse/ctu.h"

namespace {

using namespace itest;

TEST(McClip, BoundsRelativeToTheBlock)
{
    // A 96x112 picture: its last CTU row is 16 rows high.
    struct Case {
        // In quarter samples the limits are -(pos + 39) * 4 and (size + 7 - pos) * 4, so a block
        // starts between -39 and size + 7. At position 80 of 96 that gives -476 and 92.
        u32 size, pos;
        i32 mv, want, first;  // first: integer sample the block starts at
    } cases[] = {
        {96, 0, -1000, -156, -39},   {96, 0, -157, -156, -39},     {96, 0, -156, -156, -39},
        {96, 0, -155, -155, -39},    {96, 0, -32768, -156, -39},   {96, 0, 411, 411, 102},
        {96, 0, 412, 412, 103},      {96, 0, 413, 412, 103},       {96, 0, 32767, 412, 103},
        {96, 80, 91, 91, 102},       {96, 80, 92, 92, 103},        {96, 80, 93, 92, 103},
        {96, 80, -475, -475, -39},   {96, 80, -476, -476, -39},    {96, 80, -477, -476, -39},
        {112, 96, 91, 91, 118},      {112, 96, 92, 92, 119},       {112, 96, 93, 92, 119},
        {112, 104, 61, 60, 119},     {112, 96, -540, -540, -39},   {112, 96, -541, -540, -39},
        {112, 96, -3, -3, 95},       {112, 0, 5, 5, 1},
    };
    for (const Case &c : cases) {
        const i32 v = mc_clip_mv(c.mv, c.size, c.pos);
        EXPECT_EQ(v, c.want) << c.mv << " at " << c.pos << " of " << c.size;
        // The shift rounds towards minus infinity: -155 is -38.75 samples, which starts at integer
        // sample -39 with a fraction of one quarter.
        EXPECT_EQ((i32)c.pos + (v >> 2), c.first) << c.mv << " at " << c.pos << " of " << c.size;
    }
}

CuInfo coded(u32 x, u32 y, u32 log2, i32 mvdx, i32 mvdy, u32 ref = 0)
{
    CuInfo cu{};
    cu.x0 = x;
    cu.y0 = y;
    cu.iLog2CuSize = (u8)log2;
    cu.iPredMode = MODE_INTER;
    cu.stPuInfo[0].iRefIdx[0] = ref;
    cu.stPuInfo[0].iMvd[0][0] = mvdx;
    cu.stPuInfo[0].iMvd[0][1] = mvdy;
    return cu;
}

// No reference or vector difference is set, since a merged CU takes both from the candidate that
// iMrgIdx selects.
CuInfo merged(u32 x, u32 y, u32 log2, u32 idx)
{
    CuInfo cu{};
    cu.x0 = x;
    cu.y0 = y;
    cu.iLog2CuSize = (u8)log2;
    cu.iPredMode = MODE_SKIP;
    cu.stPuInfo[0].iMrgFlag = 1;
    cu.stPuInfo[0].iMrgIdx = idx;
    return cu;
}

// A 96x112 picture with two finished references, 0 and 1, and the expected planes kept
// beside the picture's.
struct PredUnitTest : ::testing::Test {
    // Must stay declared before the references, which are constructed from its s.m.rs.
    Scene s{96, 112};
    RefFrame ref0{s.m.rs, 21}, ref1{s.m.rs, 22};
    Env e;
    // Holds the padding as well, so a write outside the CU, even beyond the picture's edge, shows
    // up as a difference.
    std::vector<u8> want[3];

    // Takes the picture as it stands for the expected one and puts both finished references back
    // in the frame list. The grey test calls it again between cases for just that.
    void SetUp() override
    {
        e.frames = {ref0.frm, ref1.frm};
        for (int c = 0; c < 3; c++) want[c] = s.m.plane[c];
    }
    void predict(const CuInfo &cu, u8 flags)
    {
        // The CU is one square unit, and its CTU is derived from its position, so a caller has to
        // supply only the neighbour flags.
        const u32 n = 1u << cu.iLog2CuSize;
        pred_unit(e.env(), s.m.rs, s.ctu(cu.x0 / CTB, cu.y0 / CTB, flags), cu, cu.x0, cu.y0, n, n);
    }
    u8 &want_at(int c, u32 x, u32 y)
    {
        // plane_org points into the picture's own buffer, so it is turned into an offset that fits
        // the copy as well.
        const ptrdiff_t org = s.m.frm.plane_org[c] - s.m.plane[c].data();
        return want[c][(size_t)(org + (ptrdiff_t)y * s.m.stride(c) + x)];
    }
    // The model's prediction of the n x n CU at (x, y) from r with the compensation vector.
    void model(const RefFrame &r, u32 x, u32 y, u32 n, i32 mvx, i32 mvy)
    {
        // Luma vectors are in quarter samples. For -19 the shift gives -5 and the mask 1, and -5 +
        // 1/4 is -4.75 samples.
        for (u32 j = 0; j < n; j++)
            for (u32 i = 0; i < n; i++)
                want_at(0, x + i, y + j) =
                    model_luma(r, (int)(x + i) + (mvx >> 2), (int)(y + j) + (mvy >> 2), mvx & 3, mvy & 3);
        // The chroma planes have half the size, so the same vector counts in eighths: -19 gives -3
        // and 5, which is -2.375 samples.
        for (int c = 1; c < 3; c++)
            for (u32 j = 0; j < n / 2; j++)
                for (u32 i = 0; i < n / 2; i++)
                    want_at(c, x / 2 + i, y / 2 + j) = model_chroma(r, c, (int)(x / 2 + i) + (mvx >> 3),
                                                                    (int)(y / 2 + j) + (mvy >> 3), mvx & 7, mvy & 7);
    }
    void flat(u32 x, u32 y, u32 n, u8 v)
    {
        for (u32 j = 0; j < n; j++)
            for (u32 i = 0; i < n; i++) want_at(0, x + i, y + j) = v;
        for (int c = 1; c < 3; c++)
            for (u32 j = 0; j < n / 2; j++)
                for (u32 i = 0; i < n / 2; i++) want_at(c, x / 2 + i, y / 2 + j) = v;
    }
    ::testing::AssertionResult pictures_equal()
    {
        for (int c = 0; c < 3; c++)
            for (size_t i = 0; i < want[c].size(); i++)
                if (s.m.plane[c][i] != want[c][i]) {
                    const u32 st = s.m.stride(c);
                    // Counted from the picture's first sample, so padding gets odd coordinates:
                    // one sample left of row 5 is reported as the last column of the stride in row
                    // 4.
                    const ptrdiff_t at = (ptrdiff_t)i - (s.m.frm.plane_org[c] - s.m.plane[c].data());
                    return ::testing::AssertionFailure()
                           << "plane " << c << " at (" << at % (ptrdiff_t)st << ", " << at / (ptrdiff_t)st << "): "
                           << (int)s.m.plane[c][i] << " for " << (int)want[c][i];
                }
        return ::testing::AssertionSuccess();
    }
    const MvInfo &rec_at(u32 x, u32 y) { return mv_info_at(s.m.rs, CTB, y / CTB, x, y); }
    // Every unit intra but the CU's: its predictor is zero and its difference its vector.
    void alone(u32 x, u32 y, u32 n)
    {
        // Cases share one scene, so units left by an earlier CU must turn intra again, or its
        // vector could become the predictor.
        std::fill(s.m.ipm.begin(), s.m.ipm.end(), (i8)12);
        s.leaf(x, y, n, -1, 0);
    }
};

TEST_F(PredUnitTest, EveryLumaAndChromaFractionPairWithNegativeVectors)
{
    // Vectors of every residue modulo 8 in each component (all 64 chroma pairs and
    // all 16 luma pairs), negative in one or both components and positive; a CU with
    // no neighbour gets the zero predictor, so its difference is its vector.
    const i32 bases[][2] = {{-3, -2}, {2, -1}, {-1, 3}, {1, 1}};
    for (const auto &b : bases)
        for (i32 ry = 0; ry < 8; ry++)
            for (i32 rx = 0; rx < 8; rx++) {
                // Adding a residue of 0 to 7 to a multiple of 8 keeps that residue for negative
                // vectors too: 8 * -3 + 5 = -19, whose low three bits are 5.
                const i32 mvx = 8 * b[0] + rx, mvy = 8 * b[1] + ry;
                SCOPED_TRACE(testing::Message() << "vector (" << mvx << ", " << mvy << ")");
                // The four bases give 256 vectors, but a CTU row of this picture has room for only
                // 24 * 8 = 192 records, so each one starts the row afresh.
                s.m.mv_num[1] = 0;
                predict(coded(32, 32, 4, mvx, mvy), 0);
                model(ref0, 32, 32, 16, mvx, mvy);
                ASSERT_TRUE(pictures_equal());
            }
}

TEST_F(PredUnitTest, EveryCuSizeAndVectorsPastThePictureClippedForCompensationOnly)
{
    // The compensation columns follow the limits of mc_clip_mv, taken with width 96 and height
    // 112. The CU at (88, 104) may move at most (96 + 7 - 88) * 4 = 60 across and (112 + 7 - 104)
    // * 4 = 60 down.
    struct Case {
        u32 x, y, log2;
        i32 mvx, mvy;    // coded
        i32 cmx, cmy;    // compensation
    } cases[] = {
        {0, 0, 4, -1000, -1000, -156, -156},
        {0, 0, 4, -157, 477, -156, 476},
        {0, 0, 4, -155, 475, -155, 475},
        {80, 0, 4, 5000, 3, 92, 3},
        {0, 96, 4, -3, 5000, -3, 92},
        {88, 104, 3, 32767, 32767, 60, 60},
        {32, 32, 5, -32768, -32768, -284, -284},
        {64, 64, 5, 13, -29, 13, -29},
        {8, 40, 3, -9, 7, -9, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (1 << c.log2) << "x at (" << c.x << ", " << c.y << ")");
        alone(c.x, c.y, 1u << c.log2);
        predict(coded(c.x, c.y, c.log2, c.mvx, c.mvy), 0);
        model(ref0, c.x, c.y, 1u << c.log2, c.cmx, c.cmy);
        ASSERT_TRUE(pictures_equal());
        // The record keeps the vector as derived.
        EXPECT_EQ(rec_at(c.x, c.y).iMv[0][0], c.mvx);
        EXPECT_EQ(rec_at(c.x, c.y).iMv[0][1], c.mvy);
    }
}

TEST_F(PredUnitTest, NeighboursPredictFromTheUnclippedVector)
{
    // A at x = 0 codes -1000 and is compensated with -156; B to its right predicts
    // -1000, which clipped at x = 8 is -188: its block starts at column -39, not -31.
    s.layout({Cu{Cu::PU, 0, 0, 8}});
    predict(coded(0, 0, 3, -1000, 0), 0);
    s.layout({Cu{Cu::PU, 8, 0, 8}});
    // A zero difference makes B's recorded vector equal to its predictor, so the record shows
    // directly what A passed on.
    predict(coded(8, 0, 3, 0, 0), 0);
    model(ref0, 0, 0, 8, -156, 0);
    model(ref0, 8, 0, 8, -188, 0);
    EXPECT_TRUE(pictures_equal());
    EXPECT_EQ(rec_at(8, 0).iMv[0][0], -1000);
}

TEST_F(PredUnitTest, PredictorPlusDifferenceSaturates)
{
    // The vertical component gets the negated difference, so one case tests both directions: 32000
    // with 1000 saturates to 32767 across and gives 31000 down.
    struct Case {
        i16 pred;
        i32 mvd;
        i16 want;
    } cases[] = {{32000, 1000, 32767}, {-32000, -1000, -32768}, {32000, -1000, 31000}, {0, (1 << 30) - 1, 32767},
                 {-32768, -(1 << 30) + 1, -32768}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pred << " + " << c.mvd);
        // A fresh scene per case keeps earlier records out of the prediction; the references still
        // come from the fixture.
        Scene t(96, 112);
        t.layout({Cu{Cu::INTER, 0, 0, 16, c.pred, c.pred}, Cu{Cu::PU, 16, 0, 16}});
        pred_unit(e.env(), t.m.rs, t.ctu(0, 0, 0), coded(16, 0, 4, c.mvd, -c.mvd), 16, 0, 16, 16);
        const MvInfo &r = mv_info_at(t.m.rs, CTB, 0, 16, 0);
        EXPECT_EQ(r.iMv[0][0], c.want);
        EXPECT_EQ(r.iMv[0][1], (i16)std::clamp<i32>((i32)c.pred - c.mvd, -32768, 32767));
    }
}

TEST_F(PredUnitTest, RecordOfTheCuInItsRow)
{
    // Reference index 1 names frame 1 through the low byte of its list entry.
    s.m.frm.ref_list[0].ref_frm_idx[1] = 0x301;
    // Five records are taken as present, so the CU must get index 5 and raise the count to 6.
    s.m.mv_num[2] = 5;
    // Reference 0x201 must end up as index 1: the upper bits of the coded value are dropped before
    // the list is read.
    predict(coded(32, 64, 5, 6, -2, 0x201), 0);
    model(ref1, 32, 64, 32, 6, -2);
    EXPECT_TRUE(pictures_equal());
    EXPECT_EQ(s.m.mv_num[2], 6u);
    for (u32 y = 64; y < 96; y += 4)
        for (u32 x = 32; x < 64; x += 4) EXPECT_EQ(s.m.mv_idx[s.m.unit(x, y)], 5u);
    // The units just left and right of the CU keep their zero, which shows that the marking stops
    // at its edges.
    EXPECT_EQ(s.m.mv_idx[s.m.unit(28, 64)], 0u);
    EXPECT_EQ(s.m.mv_idx[s.m.unit(64, 64)], 0u);
    const MvInfo &r = s.m.pool[mv_segment_start(s.m.rs, CTB, 2) + 5];
    const MvInfo expected = record(6, -2, 1, 1);
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
}

TEST_F(PredUnitTest, MergeTakesTheNeighboursReferenceAndItsListsFrame)
{
    // The neighbour predicts from reference 2 with (-5, 9); the CU uses both unscaled,
    // and the frame that the current list gives reference 2.
    s.m.frm.ref_list[0].ref_frm_idx[2] = 1;
    s.layout({Cu{Cu::INTER, 0, 32, 32, -5, 9, 2}, Cu{Cu::PU, 32, 32, 16}});
    // Merge index 3 yields the motion of the block on the left here, so the expected block uses
    // (-5, 9) without any difference added.
    predict(merged(32, 32, 4, 3), F_ALL);
    model(ref1, 32, 32, 16, -5, 9);
    EXPECT_TRUE(pictures_equal());
    const MvInfo &r = rec_at(32, 32);
    EXPECT_EQ(r.iRefIdx[0], 2);
    // The frame index comes from the current list's entry for reference 2.
    EXPECT_EQ(r.iRefFrmIdx[0], 1);
    EXPECT_TRUE(e.host.log.empty());
}

TEST_F(PredUnitTest, MergeIndexZeroPredictsFromReferenceZeroAndLogs)
{
    // The neighbour has reference 1 and a nonzero vector, so taking its motion by mistake would
    // give a different block from the expected zero vector on reference 0.
    s.layout({Cu{Cu::INTER, 0, 32, 32, -5, 9, 1}, Cu{Cu::PU, 32, 32, 16}});
    predict(merged(32, 32, 4, 0), F_ALL);
    model(ref0, 32, 32, 16, 0, 0);
    EXPECT_TRUE(pictures_equal());
    ASSERT_EQ(e.host.log.size(), 2u);
    EXPECT_EQ(e.host.log[0].text, "[GetMrgList 84] assert: iMrgIdx != 0\n");
    EXPECT_EQ(e.host.log[1].text, "[TemporalMv 77] assert: 0\n");
}

TEST_F(PredUnitTest, NoFinishedReferencePredictsGreyAndLogsOncePerPicture)
{
    // Each case breaks one condition for a usable reference. In the first, the current picture is
    // marked decoded, so that flag alone can't rule it out. In the third, index 2 is one past the
    // two frames in the list.
    struct Case {
        const char *what;
        void (*spoil)(PredUnitTest &);
    } cases[] = {
        {"the list names the picture being decoded",
         [](PredUnitTest &t) {
             t.e.frames[0] = t.s.m.frm;
             t.e.frames[0].decoded = 1;
         }},
        {"the reference was not decoded to its end", [](PredUnitTest &t) { t.e.frames[0].decoded = 0; }},
        {"the index lies past the frames in use", [](PredUnitTest &t) { t.s.m.frm.ref_list[0].ref_frm_idx[0] = 2; }},
        {"the record has no buffers", [](PredUnitTest &t) { t.e.frames[0].plane_buf[1] = nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // This mark in the current frame is what limits the message to one per picture; left set,
        // later cases would log nothing.
        s.m.frm.no_ref_logged = 0;
        // Undoes the case that changes the list, since SetUp restores the frames but not this
        // entry.
        s.m.frm.ref_list[0].ref_frm_idx[0] = 0;
        e.host.log.clear();
        s.m.mv_num[1] = 0;
        c.spoil(*this);
        // Whatever the picture holds where it would read, and whatever the fractions.
        predict(coded(32, 32, 4, 13, -7), 0);
        predict(coded(64, 32, 5, -250, 301), 0);
        // Both CUs turn to 128 in all three planes, whatever their size or vector.
        flat(32, 32, 16, 128);
        flat(64, 32, 32, 128);
        // A finished reference of the same picture is read as usual.
        predict(coded(0, 64, 4, 5, 3, 1), 0);
        model(ref1, 0, 64, 16, 5, 3);
        EXPECT_TRUE(pictures_equal());
        // Two CUs lacked a reference, yet one message is expected.
        ASSERT_EQ(e.host.log.size(), 1u);
        EXPECT_EQ(e.host.log[0].text,
                  "PredUnit: picture 8 has no decoded reference at list-0 index 0, predicted from grey\n");
        // The motion record is stored even when the samples are grey, with the vector as coded.
        EXPECT_EQ(rec_at(64, 32).iMv[0][0], -250);
    }
}

} // namespace

// Streams of I and P pictures from the writer, on layouts small enough to follow by
// hand: which picture each list entry names, the vector a record keeps against the one
// the prediction uses, and a predictor that saturates with its difference.
#include <gtest/gtest.h>

#include "svac3w/exact_intra.h"
#include "svac3w/inter_stream.h"
#include "writer/parse_back.h"

namespace {

using namespace svac3w;

Yuv noise(uint32_t w, uint32_t h, uint32_t seed)
{
    Yuv p = Yuv::filled(w, h, 0, 0, 0);
    uint32_t s = seed;
    for (std::vector<uint8_t> &plane : p.plane)
        for (uint8_t &v : plane) {
            s = s * 1103515245u + 12345u;
            v = (uint8_t)(s >> 16);
        }
    return p;
}

CtuDecision pcm_ctu(const Yuv &p, uint32_t rx, uint32_t ry)
{
    CtuDecision d;
    d.tree = TreeDecision::leaf_of(pcm_leaf(p, rx * 32, ry * 32, 32, 32));
    return d;
}

CtuDecision quad_of(TreeDecision a, TreeDecision b, TreeDecision c, TreeDecision d)
{
    CtuDecision t;
    t.tree = TreeDecision::split_of(TreeDecision::kQuad, {std::move(a), std::move(b), std::move(c), std::move(d)});
    return t;
}

TreeDecision skip0()
{
    LeafDecision d;
    d.pred = Pred::kSkip;
    d.merge_idx = 0;
    return TreeDecision::leaf_of(d);
}

TreeDecision raw_mvd(int32_t x, int32_t y)
{
    LeafDecision d;
    d.pred = Pred::kInter;
    d.mvd = {x, y};
    return TreeDecision::leaf_of(d);
}

bool same_block(const Yuv &a, const Yuv &b, uint32_t c, uint32_t x, uint32_t y, uint32_t n)
{
    return a.block(c, x, y, n, n) == b.block(c, x, y, n, n);
}

TEST(InterStream, ListEntriesNameThePicturesTheirDistancesGive)
{
    InterStream s({32, 32, 30, 0, false, 10});
    const Yuv a = noise(32, 32, 1), b = noise(32, 32, 2);
    s.picture({false, 1, {}, 0}, [&](uint32_t rx, uint32_t ry) { return pcm_ctu(a, rx, ry); });
    s.picture({false, 1, {1}, 0}, [&](uint32_t rx, uint32_t ry) { return pcm_ctu(b, rx, ry); });
    // Index 12, entries at distances 2 and 1: entry 0 is a, entry 1 is b. A merge with
    // index 0 copies entry 0; a zero vector on entry 1 copies b.
    const Yuv &p = s.picture({true, 1, {2, 1}, 0}, [&](uint32_t, uint32_t) {
        return quad_of(skip0(), TreeDecision::leaf_of(s.to_vector(16, 0, {{0, 0}, 1, false})), skip0(),
                       TreeDecision::leaf_of(s.to_vector(16, 16, {{0, 0}, 0, false})));
    });
    for (uint32_t c = 0; c < 3; c++) {
        const uint32_t k = c ? 1 : 0;
        EXPECT_TRUE(same_block(p, a, c, 0, 0, 16 >> k));
        EXPECT_TRUE(same_block(p, b, c, 16 >> k, 0, 16 >> k));
        EXPECT_TRUE(same_block(p, a, c, 0, 16 >> k, 16 >> k));
        EXPECT_TRUE(same_block(p, a, c, 16 >> k, 16 >> k, 16 >> k));
    }
    EXPECT_EQ(s.cu_motion()[2][1].record.ref_frame, 1u);
    EXPECT_EQ(s.cu_motion()[2][0].record.ref_frame, 0u);
    test::parse_back(s.expectation(), false, 0);
}

TEST(InterStream, RecordsKeepTheVectorThePredictionClips)
{
    InterStream s({64, 32, 30, 0, false, 0});
    const Yuv ref = noise(64, 32, 3);
    s.picture({false, 1, {}, 0}, [&](uint32_t rx, uint32_t ry) { return pcm_ctu(ref, rx, ry); });
    // A at (0, 0) asks for -1000; B right of it codes a zero difference, so its vector
    // is A's -1000, clipped at x = 16 to -220: its block starts at column -39 and shows
    // the reference's column 0 on every row. C codes 1000 on top of A's 32000.
    const Yuv &p = s.picture({true, 1, {1}, 0}, [&](uint32_t rx, uint32_t) {
        if (rx) {
            return quad_of(TreeDecision::leaf_of(s.to_vector(32, 0, {{32000, 0}, 0, false})), raw_mvd(1000, 0),
                           raw_mvd(0, 0), raw_mvd(0, 0));
        }
        return quad_of(TreeDecision::leaf_of(s.to_vector(0, 0, {{-1000, 0}, 0, false})), raw_mvd(0, 0),
                       raw_mvd(0, 0), raw_mvd(0, 0));
    });
    const std::vector<CuMotion> &m = s.cu_motion()[1];
    ASSERT_EQ(m.size(), 8u);
    EXPECT_EQ(m[0].record.mv, (Mv{-1000, 0}));
    EXPECT_EQ(m[0].clipped, (Mv{-156, 0}));
    EXPECT_EQ(m[1].x, 16u);
    EXPECT_EQ(m[1].record.mv, (Mv{-1000, 0}));
    EXPECT_EQ(m[1].clipped, (Mv{-220, 0}));
    for (uint32_t y = 0; y < 16; y++)
        for (uint32_t x = 16; x < 32; x++) EXPECT_EQ(p.at(0, x, y), ref.at(0, 0, y)) << x << "," << y;
    EXPECT_EQ(m[4].record.mv, (Mv{32000, 0}));
    EXPECT_EQ(m[5].predictor, (Mv{32000, 0}));
    EXPECT_EQ(m[5].record.mv, (Mv{32767, 0}));
    // Far right: both blocks start at column W + 7 and show the reference's last column.
    for (uint32_t y = 0; y < 16; y++)
        for (uint32_t x = 32; x < 64; x++) EXPECT_EQ(p.at(0, x, y), ref.at(0, 63, y)) << x << "," << y;
    test::parse_back(s.expectation(), false, 0);
}

TEST(InterStream, LaterPicturesPredictFromWhatTheLoopFilterModelGives)
{
    const Yuv a = noise(32, 32, 5);
    auto decide = [&](uint32_t rx, uint32_t ry) { return pcm_ctu(a, rx, ry); };
    InterStream f({32, 32, 30, 0, true, 0});
    // A stand-in for the filters: every luma sample one brighter.
    f.set_loop_filter_model([](const Yuv &u, const PictureMotion &, const ExpectedPicture &e) {
        EXPECT_EQ(e.ctus.size(), 1u);
        Yuv out = u;
        for (uint8_t &v : out.plane[0]) v = (uint8_t)(v + 1);
        return out;
    });
    f.picture({false, 1, {}, 0}, decide);
    const Yuv &p = f.picture({true, 1, {1}, 0}, [&](uint32_t, uint32_t) {
        CtuDecision d;
        d.tree = skip0();
        return d;
    });
    EXPECT_TRUE(f.unfiltered()[0] == a);
    EXPECT_TRUE(f.unfiltered()[1] == f.pictures()[0]);
    EXPECT_EQ(p.at(0, 5, 7), (uint8_t)(a.at(0, 5, 7) + 2));
    test::parse_back(f.expectation(), false, 0);
}

TEST(InterStream, PerUnitMotionDataForBoundaryStrength)
{
    InterStream s({64, 32, 30, 0, false, 0});
    const Yuv ref = noise(64, 32, 9);
    s.picture({false, 1, {}, 0}, [&](uint32_t rx, uint32_t ry) { return pcm_ctu(ref, rx, ry); });
    auto level = [](uint32_t n) {
        Levels l((size_t)n * n, 0);
        l[0] = 3;
        return l;
    };
    s.picture({true, 1, {1}, 0}, [&](uint32_t rx, uint32_t) {
        if (rx == 0) {
            LeafDecision y, cr;
            y.y = level(16);
            cr.cr = level(8);
            return quad_of(TreeDecision::leaf_of(s.to_vector(0, 0, {{5, -3}, 0, false}, y)),
                           TreeDecision::leaf_of(s.to_vector(16, 0, {{-6, 2}, 0, false}, cr)), skip0(),
                           TreeDecision::leaf_of(pcm_leaf(ref, 16, 16, 16, 16)));
        }
        // Four 4x4 parts, luma coded in the second only, and a coded Cb block: the group
        // marks no chroma area.
        std::vector<TreeDecision> parts;
        for (uint32_t i = 0; i < 4; i++) {
            LeafDecision d = i == 0 ? s.to_vector(32, 0, {{8, 8}, 0, false}) : LeafDecision{};
            if (i) d.pred = Pred::kInter;
            if (i == 1) d.y = level(4);
            parts.push_back(TreeDecision::leaf_of(d));
        }
        TreeDecision q = TreeDecision::split_of(TreeDecision::kQuad, std::move(parts));
        q.cons_mode = 2;
        q.chroma.cb = level(4);
        TreeDecision first = TreeDecision::split_of(TreeDecision::kQuad, {std::move(q), skip0(), skip0(), skip0()});
        return quad_of(std::move(first), skip0(), skip0(), skip0());
    });
    const PictureMotion &m = s.motion()[1];
    for (uint32_t y = 0; y < 32; y += 4)
        for (uint32_t x = 0; x < 64; x += 4) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const MotionUnit &u = m.at(x, y);
            const bool pcm = x >= 16 && x < 32 && y >= 16;
            EXPECT_EQ(u.intra, pcm);
            EXPECT_EQ(u.luma_cbf, (x < 16 && y < 16) || (x == 36 && y == 0) ? 1 : 0);
            EXPECT_EQ(m.chroma_cbf_at(x, y), x >= 16 && x < 32 && y < 16 ? 1 : 0);
            EXPECT_EQ(u.motion.list_used, pcm ? 0 : 1);
        }
    EXPECT_EQ(m.at(0, 0).motion.mv, (Mv{5, -3}));
    EXPECT_EQ(m.at(20, 12).motion.mv, (Mv{-6, 2}));
    EXPECT_EQ(m.at(4, 20).motion.mv, (Mv{0, 0}));
    EXPECT_EQ(m.at(36, 4).motion.mv, (Mv{8, 8}));
    test::parse_back(s.expectation(), false, 0);
}

TEST(InterStream, WithoutAModelTheWritersFiltersRun)
{
    // Two flat PCM CTUs a little apart: the loop filter smooths the edge between them,
    // and the P picture's skipped CUs copy the smoothed picture.
    InterStream s({64, 32, 30, 0, true, 0});
    const Yuv flat = Yuv::filled(64, 32, 100, 128, 128);
    Yuv two = flat;
    for (uint32_t y = 0; y < 32; y++)
        for (uint32_t x = 32; x < 64; x++) two.at(0, x, y) = 106;
    s.picture({false, 1, {}, 0}, [&](uint32_t rx, uint32_t ry) { return pcm_ctu(two, rx, ry); });
    EXPECT_TRUE(s.unfiltered()[0] == two);
    EXPECT_FALSE(s.pictures()[0] == two);
    EXPECT_NE(s.pictures()[0].at(0, 31, 5), 100);
    s.picture({true, 1, {1}, 0}, [&](uint32_t, uint32_t) {
        CtuDecision d;
        d.tree = skip0();
        return d;
    });
    EXPECT_TRUE(s.unfiltered()[1] == s.pictures()[0]);
    test::parse_back(s.expectation(), false, 0);
}

} // namespace

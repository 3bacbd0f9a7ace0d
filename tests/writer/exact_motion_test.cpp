// The exact motion coder: a picture that is its predecessor moved, partly by a vector
// the coder is given, decodes (by the writer's model) to itself, with inter CUs where
// the vector predicts exactly and merges where a neighbour already carries it.
#include <gtest/gtest.h>

#include "svac3w/exact_intra.h"
#include "svac3w/exact_motion.h"
#include "writer/parse_back.h"

namespace {

using namespace svac3w;

// Flat 8x8 blocks of a few values, so that the intra coder reaches every area too.
Yuv blocks(uint32_t w, uint32_t h, uint32_t shift_x, uint32_t shift_y)
{
    Yuv p = Yuv::filled(w, h, 0, 0, 0);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            const uint32_t u = (x + shift_x) / 8, v = (y + shift_y) / 8;
            p.at(0, x, y) = (uint8_t)(40 + (u * 7 + v * 3) % 5 * 40);
            if (x % 2 == 0 && y % 2 == 0) {
                p.at(1, x / 2, y / 2) = (uint8_t)(60 + (u + v) % 3 * 50);
                p.at(2, x / 2, y / 2) = (uint8_t)(200 - (u * v) % 4 * 30);
            }
        }
    return p;
}

TEST(ExactMotion, MovedPicturesDecodeToThemselves)
{
    InterStream s({96, 80, 12, 0, false, 0});
    ExactIntraCoder intra(12);
    ExactMotionCoder motion(s, 12);
    std::vector<Yuv> want;
    for (uint32_t f = 0; f < 4; f++) {
        // The content moves 8 samples left and 8 up per picture.
        const Yuv p = blocks(96, 80, 8 * f, 8 * f);
        const Yuv *ref = f ? &s.pictures().back() : nullptr;
        const std::vector<Mv> cand = {{0, 0}, {32, 32}};
        s.picture({f > 0, 1, f ? std::vector<uint32_t>{1} : std::vector<uint32_t>{}, 0},
                  [&](uint32_t rx, uint32_t ry) { return ref ? motion.ctu(p, *ref, cand, rx, ry) : intra.ctu(p, rx, ry); });
        want.push_back(p);
    }
    EXPECT_TRUE(s.pictures() == want);
    EXPECT_GT(motion.inter_leaves(), 10u);
    uint32_t merged = 0;
    for (size_t f = 1; f < s.cu_motion().size(); f++)
        for (const CuMotion &m : s.cu_motion()[f])
            if (m.merge) {
                merged++;
                EXPECT_EQ(m.record.mv, (Mv{32, 32}));
            }
    EXPECT_GT(merged, 0u);
    test::parse_back(s.expectation(), false, 0);
}

} // namespace

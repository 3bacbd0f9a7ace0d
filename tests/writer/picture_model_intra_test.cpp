// The picture model's intra side against the decoder, which already reconstructs intra
// CUs: I pictures and P pictures of intra CUs only, every luma mode at every block size
// and chroma modes derived from them, with residuals and PCM among them, decode through
// svac3dec to the model's pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>

#include "md5.h"
#include "support/tool_run.h"
#include "svac3w/exact_intra.h"
#include "svac3w/inter_stream.h"

namespace {

using namespace svac3w;

// Draws random intra CTU trees for a 96x112 picture. ctu() starts the recursion in node(), which
// ends in leaf() or, for four 4x4 luma blocks, in parts(). The mode counters run on from picture
// to picture, so coverage builds up over the whole stream and one object has to serve all its
// pictures.
class IntraMix {
public:
    explicit IntraMix(uint32_t seed) : rng_(seed), samples_(Yuv::filled(96, 112, 0, 0, 0))
    {
        // PCM leaves are built from these random samples, which stay the same for every picture.
        for (std::vector<uint8_t> &p : samples_.plane)
            for (uint8_t &v : p) v = (uint8_t)rng_();
    }

    CtuDecision ctu(uint32_t rx, uint32_t ry, bool p_picture)
    {
        // Has to be set before the tree is built, since parts() reads it.
        p_ = p_picture;
        const uint32_t x = rx * 32, y = ry * 32;
        CtuDecision d;
        if (y + 32 <= 112)
            d.tree = node(x, y, 32, true);
        else  // the last row of 16 lines: squares below a binary split
            d.tree = TreeDecision::split_of(TreeDecision::kHor,
                                            {TreeDecision::split_of(TreeDecision::kVer, {node(x, y, 16, false),
                                                                                         node(x + 16, y, 16, false)})});
        return d;
    }

private:
    // Gives 0 to n - 1, so n must not be 0.
    uint32_t pick(uint32_t n) { return (uint32_t)(rng_() % n); }

    Levels levels(uint32_t n)
    {
        Levels l((size_t)n * n, 0);
        // The bound is drawn again on each pass, which gives one to five draws. They land in the
        // top left 8x8 at most, may hit the same place twice and may be 0, so a block can end up
        // with no level at all.
        for (uint32_t i = 0; i < 1 + pick(5); i++) l[pick(std::min(n, 8u)) * n + pick(std::min(n, 8u))] = (int32_t)pick(31) - 15;
        // One block in ten gets an extreme 16-bit DC level, to reach the saturating paths.
        if (pick(10) == 0) l[0] = pick(2) ? 32767 : -32768;
        return l;
    }

    // The modes of each block size in turn, PCM's number left out.
    uint32_t mode(uint32_t n)
    {
        // Each size has its own cycle: 32 is followed by 34, and handing out 65 counts as a
        // finished round.
        uint32_t &next = next_[n == 4 ? 0 : n == 8 ? 1 : n == 16 ? 2 : 3];
        const uint32_t m = next;
        next = (next + 1 + (next + 1 == 33 ? 1 : 0)) % kIntraModes;
        if (m == 65) rounds_[n == 4 ? 0 : n == 8 ? 1 : n == 16 ? 2 : 3]++;
        return m;
    }

public:
    // Every size has gone through every mode.
    bool covered() const { return *std::min_element(rounds_.begin(), rounds_.end()) > 0; }

private:

    uint32_t chroma(uint32_t luma)
    {
        static constexpr uint32_t kCandidates[4] = {0, 24, 12, 2};
        const uint32_t c = kCandidates[pick(4)];
        // A candidate equal to the luma mode is replaced by kChromaDm: with luma 24, drawing 24
        // gives kChromaDm and drawing 12 stays 12.
        return pick(3) == 0 || c == luma ? kChromaDm : c;
    }

    TreeDecision leaf(uint32_t x, uint32_t y, uint32_t n)
    {
        // A PCM leaf returns before mode() is called, so it uses up no mode of the cycle.
        if (pick(6) == 0) return TreeDecision::leaf_of(pcm_leaf(samples_, x, y, n, n));
        LeafDecision d;
        d.luma_mode = mode(n);
        d.chroma_mode = chroma(d.luma_mode);
        if (pick(2)) d.y = levels(n);
        if (pick(2)) d.cb = levels(n / 2);
        if (pick(2)) d.cr = levels(n / 2);
        return TreeDecision::leaf_of(std::move(d));
    }

    TreeDecision parts(bool quad_ok)
    {
        // An 8x8 area as four 4x4 luma leaves in raster order, with one 4x4 block of each chroma
        // component held by the split node instead of the leaves.
        std::vector<TreeDecision> p;
        for (uint32_t i = 0; i < 4; i++) {
            LeafDecision d;
            d.luma_mode = mode(4);
            if (pick(2)) d.y = levels(4);
            p.push_back(TreeDecision::leaf_of(std::move(d)));
        }
        // Read before the quad split moves p away. The lower right block comes last in both split
        // shapes, though the binary one goes 0, 2, 1, 3.
        const uint32_t last = p[3].leaf.luma_mode;
        using T = TreeDecision;
        TreeDecision t = quad_ok ? T::split_of(T::kQuad, std::move(p))
                                 : T::split_of(T::kVer, {T::split_of(T::kHor, {p[0], p[2]}),
                                                         T::split_of(T::kHor, {p[1], p[3]})});
        t.cons_mode = p_ ? 1 : 0;
        t.chroma.chroma_mode = chroma(last);
        if (pick(2)) t.chroma.cb = levels(4);
        if (pick(2)) t.chroma.cr = levels(4);
        return t;
    }

    TreeDecision node(uint32_t x, uint32_t y, uint32_t n, bool quad_ok)
    {
        // 8 is the smallest size handled here, so the recursion ends; 4x4 blocks come only from
        // parts().
        if (n == 8) return pick(3) == 0 ? parts(quad_ok) : leaf(x, y, 8);
        if (pick(3) == 0) return leaf(x, y, n);
        const uint32_t h = n / 2;
        using T = TreeDecision;
        if (quad_ok)
            return T::split_of(T::kQuad, {node(x, y, h, true), node(x + h, y, h, true), node(x, y + h, h, true),
                                          node(x + h, y + h, h, true)});
        // Two binary levels give the same four squares in the same order as the quad split.
        // quad_ok stays false all the way down, so no quad split appears below a binary one.
        return T::split_of(T::kHor, {T::split_of(T::kVer, {node(x, y, h, false), node(x + h, y, h, false)}),
                                     T::split_of(T::kVer, {node(x, y + h, h, false), node(x + h, y + h, h, false)})});
    }

    std::mt19937 rng_;
    Yuv samples_;
    bool p_ = false;
    // Both arrays are indexed by block size: 4, 8, 16, 32.
    std::array<uint32_t, 4> next_{};
    std::array<uint32_t, 4> rounds_{};
};

TEST(PictureModelIntra, DecodesToTheModelsPictures)
{
    for (uint32_t patch_height : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "patch height " << patch_height);
        InterStream s({96, 112, 30, patch_height, false, 0});
        IntraMix mix(17 + patch_height);
        for (uint32_t pic = 0; pic < 4 || !mix.covered(); pic++) {
            ASSERT_LT(pic, 40u) << "every mode at every size";
            const bool p = pic % 2 == 1;
            s.picture({p, 1, p ? std::vector<uint32_t>{1} : std::vector<uint32_t>{}, 0},
                      [&](uint32_t rx, uint32_t ry) { return mix.ctu(rx, ry, p); });
        }
        std::vector<uint8_t> i420;
        for (const Yuv &y : s.pictures()) y.append_i420(&i420);
        svac3dec::Md5 m;
        m.update(i420.data(), i420.size());
        const std::string file = test::temp_base("picture_model_intra") + ".svac";
        {
            // The inner scope closes the file, so all bytes are written out before the decoder
            // opens it.
            std::ofstream f(file, std::ios::binary);
            f.write((const char *)s.bytes().data(), (std::streamsize)s.bytes().size());
        }
        const test::ToolRun d = test::run_tool(SVAC3DEC_PATH, "--md5 " + file);
        EXPECT_EQ(d.code, 0) << d.err;
        EXPECT_EQ(d.out, m.hex() + "\n");
        std::remove(file.c_str());
    }
}

} // namespace

/*
 * Builds the tree of one CTU from blocks that motion from a reference picture reproduces sample
 * for sample. ctu() stores the inputs and node() recurses over them: candidate vectors tested by
 * exact() come first, then a DC leaf, then a split, with PCM as the last resort at 8x8.
 */
#include "svac3w/exact_motion.h"

#include <optional>

#include "svac3w/exact_intra.h"

namespace svac3w {

namespace {

constexpr uint32_t kCtu = 32;

TreeDecision split(TreeDecision::Split s, std::vector<TreeDecision> k) { return TreeDecision::split_of(s, std::move(k)); }

} // namespace

bool ExactMotionCoder::exact(uint32_t x, uint32_t y, uint32_t n, uint32_t rows, Mv v) const
{
    const Yuv &t = *target_, &r = *ref_;
    const Mv m = clip_for_prediction(v, x, y, t.width, t.height);
    std::vector<uint8_t> p((size_t)n * rows);
    const PlaneView luma{r.plane[0].data(), r.width, r.height, r.width, 64, 80};
    // Luma vectors count quarter samples, and the shift rounds down so the fraction stays
    // positive: -5 gives -2 whole and 3/4, which is -1.25.
    luma_prediction(luma, (int32_t)x + (m.x >> 2), (int32_t)y + (m.y >> 2), (uint32_t)(m.x & 3), (uint32_t)(m.y & 3),
                    n, rows, p.data(), n);
    if (p != t.block(0, x, y, n, rows)) return false;
    for (uint32_t c = 1; c < 3; c++) {
        const PlaneView v2{r.plane[c].data(), r.width / 2, r.height / 2, r.width / 2, 32, 40};
        std::vector<uint8_t> q((size_t)n / 2 * (rows / 2));
        // On the half-size chroma planes the same vector counts eighths: -5 gives -1 and 3/8.
        chroma_prediction(v2, (int32_t)(x / 2) + (m.x >> 3), (int32_t)(y / 2) + (m.y >> 3), (uint32_t)(m.x & 7),
                          (uint32_t)(m.y & 7), n / 2, rows / 2, q.data(), n / 2);
        if (q != t.block(c, x / 2, y / 2, n / 2, rows / 2)) return false;
    }
    return true;
}

TreeDecision ExactMotionCoder::node(uint32_t x, uint32_t y, uint32_t n, uint32_t rows, bool quad_ok)
{
    // The first exact candidate wins, so list order decides between equal matches.
    for (const Mv &v : *cand_)
        if (exact(x, y, n, rows, v)) {
            inter_++;
            return TreeDecision::leaf_of(s_.to_vector(x, y, {v, 0, true}));
        }
    if (rows == n)
        if (std::optional<LeafDecision> d = dc_leaf(*target_, x, y, n, qp_)) {
            dc_++;
            return TreeDecision::leaf_of(std::move(*d));
        }
    if (rows < n) {
        // The upper 32x16 half of a CTU cut by the picture's bottom.
        return split(TreeDecision::kVer, {node(x, y, n / 2, rows, false), node(x + n / 2, y, n / 2, rows, false)});
    }
    if (n > 8) {
        const uint32_t h = n / 2;
        if (quad_ok)
            return split(TreeDecision::kQuad, {node(x, y, h, h, true), node(x + h, y, h, h, true),
                                               node(x, y + h, h, h, true), node(x + h, y + h, h, h, true)});
        // Below a binary split no quad is used; a horizontal split of two vertical ones yields the
        // same four squares in the same order.
        return split(TreeDecision::kHor,
                     {split(TreeDecision::kVer, {node(x, y, h, h, false), node(x + h, y, h, h, false)}),
                      split(TreeDecision::kVer, {node(x, y + h, h, h, false), node(x + h, y + h, h, h, false)})});
    }
    pcm_++;
    return TreeDecision::leaf_of(pcm_leaf(*target_, x, y, n, n));
}

CtuDecision ExactMotionCoder::ctu(const Yuv &target, const Yuv &ref, const std::vector<Mv> &candidates, uint32_t rx,
                                  uint32_t ry)
{
    // These pointers borrow the caller's objects, which must outlive the recursion.
    target_ = &target;
    ref_ = &ref;
    cand_ = &candidates;
    const uint32_t x = rx * kCtu, y = ry * kCtu;
    CtuDecision d;
    // With height 80, row 2 starts at 64 and has only 16 rows left, so only the upper half is
    // coded.
    if (y + kCtu <= target.height)
        d.tree = node(x, y, kCtu, kCtu, true);
    else
        d.tree = split(TreeDecision::kHor, {node(x, y, kCtu, kCtu / 2, false)});
    return d;
}

} // namespace svac3w

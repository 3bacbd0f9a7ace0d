/*
 * Builds intra decisions meant to reproduce a target picture exactly, in the tree form CtuWriter
 * takes. A square that is flat in all three planes becomes a DC leaf with at most one level per
 * plane, and anything else ends as raw PCM. ctu() starts the search, node() splits while that
 * uncovers flat squares, and the counters dc_ and pcm_ both report the result and steer the
 * choice.
 */
#include "svac3w/exact_intra.h"

#include <algorithm>
#include <cstdlib>

namespace svac3w {

namespace {

constexpr uint32_t kScale[64] = {
    32768, 36061, 38968, 42495, 46341, 50535, 55437, 60424, 32932, 35734, 38968, 42495, 46177,
    50535, 55109, 59933, 65535, 35734, 38968, 42577, 46341, 50617, 55027, 60097, 32809, 35734,
    38968, 42454, 46382, 50576, 55109, 60056, 65535, 35734, 38968, 42495, 46320, 50515, 55109,
    60076, 65535, 35744, 38968, 42495, 46341, 50535, 55099, 60087, 65535, 35734, 38973, 42500,
    46341, 50535, 55109, 60097, 32771, 35734, 38965, 42497, 46341, 50535, 55109, 60099};

// The shift drops by one at each threshold reached: QP 30 passes 8, 17 and 24, giving 11.
uint32_t dq_shift(uint32_t qp)
{
    static constexpr uint32_t kFirstQp[] = {8, 17, 24, 33, 41, 49, 56};
    uint32_t s = 14;
    for (uint32_t q : kFirstQp)
        if (qp >= q) s--;
    return s;
}

int32_t clip16(int64_t v) { return (int32_t)std::clamp<int64_t>(v, -32768, 32767); }

// Luma or chroma leaf levels: only the DC level, or nothing when it is 0.
Levels dc_levels(int32_t level, uint32_t n)
{
    if (level == 0) return {};
    Levels l((size_t)n * n, 0);
    l[0] = level;
    return l;
}

} // namespace

// Computes the constant residual one DC level yields. Level 10 at QP 0 in an 8x8 block has shift
// 14 + 3 - 6 = 11, so c is 328704 >> 11 = 160 and the result is 7168 >> 12 = 1.
int32_t dc_residual(int32_t level, uint32_t qp, uint32_t log2n)
{
    const uint32_t shift = dq_shift(qp) + log2n - 6;
    const int32_t c = clip16(((int64_t)level * kScale[qp] + (1 << (shift - 1))) >> shift);
    // The vertical pass gives c itself in the first column; the horizontal pass spreads it.
    const int32_t v = clip16(((int64_t)32 * c + 16) >> 5);
    return std::clamp((32 * v + 2048) >> 12, -256, 255);
}

// Returns the smallest magnitude that hits r exactly, trying the positive sign first. Rounding can
// step over a value, and then there is no answer.
std::optional<int32_t> dc_level(int32_t r, uint32_t qp, uint32_t log2n)
{
    // The residual grows with the level; search outward from 0.
    for (int32_t m = 0; m <= 32767; m++) {
        if (dc_residual(m, qp, log2n) == r) return m;
        if (dc_residual(-m, qp, log2n) == r) return -m;
    }
    return std::nullopt;
}

uint32_t cu_chroma_qp(uint32_t luma_qp, int8_t offset)
{
    static constexpr uint8_t kChromaQp[64] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 42,
        43, 43, 44, 44, 45, 45, 46, 46, 47, 47, 48, 48, 48, 49, 49, 49, 50, 50, 50, 51};
    // The CU forms the sum in 8 bits before it clips.
    return kChromaQp[std::clamp<int32_t>((int8_t)(luma_qp + offset), 0, 63)];
}

// Averages the row above and the column left. For n = 4, sums of 400 and 408 give (400 + 408 + 4)
// >> 3 = 101. Nothing above top is read, and 128 stands in when neither side exists.
uint8_t dc_prediction(const Yuv &pic, uint32_t c, uint32_t x, uint32_t y, uint32_t n, uint32_t top)
{
    const bool t = y > top, l = x > 0;
    uint32_t st = 0, sl = 0, log2n = 0;
    while ((1u << log2n) < n) log2n++;
    for (uint32_t k = 0; k < n; k++) {
        if (t) st += pic.at(c, x + k, y - 1);
        if (l) sl += pic.at(c, x - 1, y + k);
    }
    if (t && l) return (uint8_t)((st + sl + n) >> (log2n + 1));
    if (l) return (uint8_t)((sl + n / 2) >> log2n);
    if (t) return (uint8_t)((st + n / 2) >> log2n);
    return 128;
}

LeafDecision pcm_leaf(const Yuv &pic, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    LeafDecision d;
    d.luma_mode = kModePcm;
    // Chroma copies the luma mode, so it becomes PCM too.
    d.chroma_mode = kChromaDm;
    d.pcm_y = pic.block(0, x, y, w, h);
    d.pcm_cb = pic.block(1, x / 2, y / 2, w / 2, h / 2);
    d.pcm_cr = pic.block(2, x / 2, y / 2, w / 2, h / 2);
    return d;
}

std::optional<LeafDecision> dc_leaf(const Yuv &pic, uint32_t x, uint32_t y, uint32_t n, uint32_t qp, uint32_t top,
                                    int8_t cb_offset, int8_t cr_offset)
{
    const uint32_t qps[3] = {qp, cu_chroma_qp(qp, cb_offset), cu_chroma_qp(qp, cr_offset)};
    uint32_t log2n = 0;
    while ((1u << log2n) < n) log2n++;
    LeafDecision d;
    d.luma_mode = 0;
    d.chroma_mode = kChromaDm;
    for (uint32_t c = 0; c < 3; c++) {
        const uint32_t s = c ? 1 : 0;
        const uint32_t bx = x >> s, by = y >> s, bn = n >> s;
        if (!pic.flat(c, bx, by, bn, bn)) return std::nullopt;
        // Predicts from the target itself, which holds as long as the neighbours were coded
        // without loss.
        const int32_t r = (int32_t)pic.at(c, bx, by) - dc_prediction(pic, c, bx, by, bn, top >> s);
        const std::optional<int32_t> level = dc_level(r, qps[c], log2n - s);
        if (!level) return std::nullopt;
        (c == 0 ? d.y : c == 1 ? d.cb : d.cr) = dc_levels(*level, bn);
    }
    return d;
}

// Tries DC first, then four quarters, then PCM. Stopping at 8 avoids 4x4 blocks and their separate
// chroma pass.
TreeDecision ExactIntraCoder::node(const Yuv &t, uint32_t x, uint32_t y, uint32_t n, bool quad)
{
    if (std::optional<LeafDecision> d = dc_leaf(t, x, y, n, qp_, top_, cb_offset_, cr_offset_)) {
        dc_++;
        return TreeDecision::leaf_of(std::move(*d));
    }
    if (quad && n > 8) {
        const uint32_t dc_before = dc_, pcm_before = pcm_;
        std::vector<TreeDecision> kids;
        for (uint32_t k = 0; k < 4; k++) kids.push_back(node(t, x + k % 2 * n / 2, y + k / 2 * n / 2, n / 2, true));
        // A changed dc_ means at least one descendant is flat, so the split is worth keeping.
        if (dc_ > dc_before) return TreeDecision::split_of(TreeDecision::kQuad, std::move(kids));
        // Nothing flat below: one PCM leaf says the same in less syntax.
        pcm_ = pcm_before;
    }
    pcm_++;
    return TreeDecision::leaf_of(pcm_leaf(t, x, y, n, n));
}

CtuDecision ExactIntraCoder::ctu(const Yuv &target, uint32_t rx, uint32_t ry)
{
    CtuDecision d;
    const uint32_t x = rx * 32, y = ry * 32;
    if (y + 32 <= target.height) {
        d.tree = node(target, x, y, 32, true);
        return d;
    }
    // The upper 32x16 half of a CTU cut by the bottom: no quad splits below a binary one.
    const uint32_t dc_before = dc_;
    std::vector<TreeDecision> halves;
    // Passing false stops each 16x16 half from splitting further.
    for (uint32_t k = 0; k < 2; k++) halves.push_back(node(target, x + 16 * k, y, 16, false));
    TreeDecision upper;
    if (dc_ > dc_before) {
        upper = TreeDecision::split_of(TreeDecision::kVer, std::move(halves));
    } else {
        // Both halves had counted one PCM leaf each; a single 32x16 leaf replaces them.
        pcm_ -= 2;
        pcm_++;
        upper = TreeDecision::leaf_of(pcm_leaf(target, x, y, 32, 16));
    }
    // One child is enough, since write_node stops at the lower half outside the picture.
    d.tree = TreeDecision::split_of(TreeDecision::kHor, {std::move(upper)});
    return d;
}

} // namespace svac3w

/*
 * Decides how each 32x32 CTU of a picture is split and predicted, by comparing distortion plus
 * lambda-weighted bits. After begin_picture() resets the per-picture state, analyse_ctu() runs the
 * recursive search() on a CTU. The winners are committed to the shared reconstruction, unit and
 * order arrays as the recursion goes. Then gather() walks the finished tree to fill the deblocking
 * inputs, flag counts and motion targets. SearchPlanes separately prepares a picture at full and
 * half-sample positions.
 */
#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "svac3w/exact_intra.h"
#include "transform.h"

namespace svac3enc {

namespace {

constexpr uint32_t kCtu = 32;
// Marks 4x4 units in the order map that have nothing reconstructed yet.
constexpr uint32_t kNotDecoded = 0xFFFFFFFFu;

bool any_level(const svac3w::Levels &l)
{
    return std::any_of(l.begin(), l.end(), [](int32_t v) { return v != 0; });
}

} // namespace

// Only the fast preset changes anything; the others get the defaults of Tuning.
Tuning Tuning::of(Preset p)
{
    Tuning t;
    if (p == Preset::kFast) {
        t.intra_step = 6;
        t.intra_refine = 1;
        t.intra_full = 2;
        t.intra_step_p = 12;
        t.intra_full_p = 1;
        t.search_range = 16;
        t.split_p_8 = false;
    }
    return t;
}

// Fills four planes of equal size: 0 full samples, 1 horizontal half, 2 vertical half, 3 both.
// Sample (x, y) lies at (y + m) * stride + x + m, so positions from -m up to the size plus m - 1
// can be read.
void SearchPlanes::build(const svac3w::Yuv &pic, int32_t m)
{
    // The taps sum to 64, hence the shifts by 6, and cover samples -3 to +4 around a position, so
    // the result lies halfway between a sample and its right or lower neighbour.
    static constexpr int32_t kHalf[8] = {-1, 4, -11, 40, 40, -11, 4, -1};
    width = pic.width;
    height = pic.height;
    margin = m;
    const int32_t w = (int32_t)width, h = (int32_t)height;
    stride = (size_t)(w + 2 * m);
    const size_t rows = (size_t)(h + 2 * m);
    for (auto &p : plane) p.assign(stride * rows, 0);
    // The full plane with a wider margin of its own, so that the taps need no clamping.
    const int32_t e = m + 4;
    const size_t es = (size_t)(w + 2 * e);
    std::vector<uint8_t> ext(es * (size_t)(h + 2 * e));
    for (int32_t y = -e; y < h + e; y++) {
        const uint8_t *src = &pic.plane[0][(size_t)std::clamp(y, 0, h - 1) * (size_t)w];
        uint8_t *dst = &ext[(size_t)(y + e) * es];
        for (int32_t x = -e; x < w + e; x++) dst[x + e] = src[std::clamp(x, 0, w - 1)];
    }
    auto src_at = [&](int32_t x, int32_t y) { return &ext[(size_t)(y + e) * es + (size_t)(x + e)]; };
    // Unshifted horizontal half-sample sums of every row the vertical taps reach; the
    // loops run along rows so that they vectorise.
    const size_t hs = stride, cols = stride;
    // The 7 extra rows are the 3 above and 4 below that the vertical taps need, so picture row y
    // is stored at row y + m + 3.
    std::vector<int32_t> rs(hs * (size_t)(h + 2 * m + 7));
    for (int32_t y = -m - 3; y < h + m + 4; y++) {
        int32_t *dst = &rs[(size_t)(y + m + 3) * hs];
        const uint8_t *r = src_at(-m, y);
        for (size_t x = 0; x < cols; x++) dst[x] = 0;
        for (int k = 0; k < 8; k++)
            for (size_t x = 0; x < cols; x++) dst[x] += kHalf[k] * r[(ptrdiff_t)x + k - 3];
    }
    std::vector<int32_t> t(cols), v(cols);
    for (int32_t y = -m; y < h + m; y++) {
        uint8_t *full = &plane[0][(size_t)(y + m) * stride];
        uint8_t *hh = &plane[1][(size_t)(y + m) * stride];
        uint8_t *vv = &plane[2][(size_t)(y + m) * stride];
        uint8_t *dd = &plane[3][(size_t)(y + m) * stride];
        std::memcpy(full, src_at(-m, y), stride);
        const int32_t *row = &rs[(size_t)(y + m + 3) * hs];
        for (size_t x = 0; x < cols; x++) {
            hh[x] = (uint8_t)std::clamp((row[x] + 32) >> 6, 0, 255);
            t[x] = 0;
            v[x] = 0;
        }
        for (int k = 0; k < 8; k++) {
            const uint8_t *r = src_at(-m, y + k - 3);
            // The offset is computed as signed because k - 3 is negative for the first three taps.
            const int32_t *q = row + (ptrdiff_t)(k - 3) * (ptrdiff_t)hs;
            for (size_t x = 0; x < cols; x++) {
                t[x] += kHalf[k] * r[x];
                v[x] += kHalf[k] * q[x];
            }
        }
        // Both halves: the column sum of the row sums, shifted and held to 16 bits
        // before the final rounding.
        for (size_t x = 0; x < cols; x++) {
            vv[x] = (uint8_t)std::clamp((t[x] + 32) >> 6, 0, 255);
            // In a flat area of 100 a row sum is 6400 and v is 409600; the first shift gives 6400
            // and the rounded second gives 100 again.
            dd[x] = (uint8_t)std::clamp((std::clamp(v[x] >> 6, -32768, 32767) + 32) >> 6, 0, 255);
        }
    }
}

Analyser::Analyser(uint32_t width, uint32_t height, const Tuning &t)
    : width_(width), height_(height), w4_(width / 4), tune_(t)
{
    // The height may be an odd multiple of 16, which leaves a last CTU row of half height;
    // analyse_ctu treats it separately.
    if (width % kCtu || height % 16 || !width || !height) throw std::invalid_argument("svac3enc: coded size");
    recon_ = svac3w::Yuv::filled(width, height, 0, 0, 0);
    units_.assign((size_t)w4_ * (height / 4), Unit{});
    orders_.assign(units_.size(), kNotDecoded);
    // search() uses two entries per depth and holds references to them across its recursion, so
    // the vector must not be resized later.
    leaves_.resize(16);
}

void Analyser::begin_picture(const PictureSetup &s)
{
    if (!s.source || s.source->width != width_ || s.source->height != height_)
        throw std::invalid_argument("svac3enc: a source of the coded size");
    pic_ = s;
    // A copy: search() takes its bit costs from it and gather() adds its flag counts to it.
    rate_ = s.rate;
    const double step = quant_step(s.qp);
    // Lambda against the squared step; the two factors are those that coded test
    // sequences best, P pictures weighing bits more than the I pictures they follow.
    lambda_ = (s.p_picture ? 0.16 : 0.07) * step * step;
    sqrt_lambda_ = std::sqrt(lambda_);
    std::fill(units_.begin(), units_.end(), Unit{});
    std::fill(orders_.begin(), orders_.end(), kNotDecoded);
    filter_ = svac3w::FilterInput::sized(width_, height_);
    std::fill(filter_.qp.begin(), filter_.qp.end(), (int8_t)s.qp);
    counts_ = {};
}

// Rows below the picture are clipped. Columns need no test because the width is a multiple of 32.
void Analyser::set_order(uint32_t x, uint32_t y, uint32_t n, uint32_t order)
{
    for (uint32_t j = 0; j < n && y + j < height_; j += 4)
        for (uint32_t i = 0; i < n; i += 4) orders_[(size_t)((y + j) / 4) * w4_ + (x + i) / 4] = order;
}

// One vector per 4x4 unit; units with an intra mode (ipm of 0 or more) report zero motion.
std::vector<svac3w::Mv> Analyser::unit_motion() const
{
    std::vector<svac3w::Mv> m(units_.size());
    for (size_t i = 0; i < units_.size(); i++) m[i] = units_[i].ipm < 0 ? units_[i].mv : svac3w::Mv{};
    return m;
}

CtuPlan Analyser::analyse_ctu(uint32_t rx, uint32_t ry)
{
    const uint32_t cols = width_ / kCtu, ph = pic_.patch_height;
    ctu_ = {};
    ctu_.rx = rx;
    ctu_.ry = ry;
    // The row above is usable only inside the same patch. With ph = 2, row 3 may use row 2 (both
    // patch 1), but row 2 may not use row 1. Patches span whole rows, so the left neighbour needs
    // only rx > 0.
    ctu_.up = ry > 0 && (ry - 1) / ph == ry / ph;
    ctu_.left = rx > 0;
    ctu_.up_left = ctu_.up && rx > 0;
    ctu_.up_right = ctu_.up && rx + 1 < cols;
    CtuPlan plan;
    // Points at the local plan only for this call, so that gather() can append targets to it; it
    // is cleared before returning.
    plan_ = &plan;
    const uint32_t x = rx * kCtu, y = ry * kCtu;
    // One order number per 4x4 unit, 64 per CTU, so the CTU with raster index 3 starts at 192.
    const uint32_t order = (ry * cols + rx) * (kCtu * kCtu / 16);
    svac3w::TreeDecision tree;
    if (y + kCtu <= height_) {
        search({x, y, kCtu, 0, order}, &tree, 0, nullptr);
    } else {
        // A last CTU row of 16: the upper half, cut into two 16x16 nodes.
        svac3w::TreeDecision a, b;
        search({x, y, 16, 2, order}, &a, 1, nullptr);
        search({x + 16, y, 16, 2, order + 16}, &b, 1, nullptr);
        svac3w::TreeDecision upper = svac3w::TreeDecision::split_of(svac3w::TreeDecision::kVer, {a, b});
        // Has a single child because the lower half lies outside the picture.
        tree = svac3w::TreeDecision::split_of(svac3w::TreeDecision::kHor, {upper});
    }
    plan.decision.tree = tree;
    filter_.patch[ry * cols + rx] = (uint8_t)(ry / ph);
    gather(plan.decision.tree, x, y, kCtu, kCtu, y + kCtu <= height_);
    plan_ = nullptr;
    return plan;
}

// Returns the cheapest cost for the node and writes its tree to out. On return the reconstruction,
// units and orders hold the chosen result, which later nodes build on. The depth selects this
// level's leaf buffers, so best survives the calls for the children.
double Analyser::search(const Node &n, svac3w::TreeDecision *out, uint32_t depth, const svac3w::Mv *parent_mv)
{
    Leaf &best = leaves_[2 * depth];
    Leaf &scratch = leaves_[2 * depth + 1];
    svac3w::Mv found[16] = {};
    evaluate_leaf(n, best, scratch, parent_mv, found);
    // Quad-capable nodes code a quad flag and then a binary flag; the others a binary
    // flag and a direction.
    const bool quad = n.bet == 0;
    const double leaf_bits = quad ? rate_.split.bits(false) + 1.0 : 1.0;
    const double split_bits = quad ? rate_.split.bits(true) : 2.0;
    const double leaf_cost = best.cost + lambda_ * leaf_bits;
    double split_cost = std::numeric_limits<double>::infinity();
    svac3w::TreeDecision split_tree;
    // A CU of 16 whose merge needs no residual is not split further; one of 32 still is,
    // as small moving things inside it would go unseen.
    const bool skipped = pic_.p_picture && early_skip_ && n.n <= 16;
    if (n.n > 8 && !skipped) {
        const bool try_split = !pic_.p_picture || n.n > 16 || tune_.split_p_8;
        if (try_split) {
            const uint32_t h = n.n / 2;
            split_cost = lambda_ * split_bits;
            std::vector<svac3w::TreeDecision> kids(4);
            // Gives up as soon as the parts tried so far cost as much as the leaf; split_cost is
            // then not below leaf_cost and the leaf wins.
            for (uint32_t i = 0; i < 4 && split_cost < leaf_cost; i++) {
                // Children go left to right, then down. A 32 node at order 64 gives them 64, 80,
                // 96 and 112.
                const Node c{n.x + (i % 2) * h, n.y + (i / 2) * h, h, quad ? 0u : n.bet + 2, n.order + i * (h * h / 16)};
                split_cost += search(c, &kids[i], depth + 1, found);
            }
            if (split_cost < leaf_cost) {
                if (quad) {
                    split_tree = svac3w::TreeDecision::split_of(svac3w::TreeDecision::kQuad, std::move(kids));
                } else {
                    using T = svac3w::TreeDecision;
                    // Without a quad flag the same four squares are written as a horizontal split
                    // whose halves are each split vertically.
                    T top = T::split_of(T::kVer, {kids[0], kids[1]});
                    T bottom = T::split_of(T::kVer, {kids[2], kids[3]});
                    split_tree = T::split_of(T::kHor, {top, bottom});
                }
            }
        }
    } else if (n.n == 8 && (pic_.p_picture ? tune_.four_part_p && best.d.pred == svac3w::Pred::kIntra : tune_.four_part)) {
        split_cost = four_part(n, &split_tree);
    }
    if (split_cost < leaf_cost) {
        *out = std::move(split_tree);
        return split_cost;
    }
    // Must come after the split attempt, because children that lost have already written their own
    // samples, units and orders over this area.
    commit(n, best);
    *out = svac3w::TreeDecision::leaf_of(best.d);
    return leaf_cost;
}

void Analyser::evaluate_leaf(const Node &n, Leaf &best, Leaf &scratch, const svac3w::Mv *parent_mv, svac3w::Mv *found)
{
    // The node carries its order only while it is being evaluated. It is set back to not decoded
    // at the end, so that children do not take this area for finished; commit() sets it for good.
    set_order(n.x, n.y, n.n, n.order);
    best.cost = std::numeric_limits<double>::infinity();
    early_skip_ = false;
    if (pic_.p_picture) inter_leaves(n, best, scratch, parent_mv, found);
    // In P pictures intra is checked in full only where a quick estimate beats the
    // motion-searched prediction.
    if (!pic_.p_picture || (tune_.intra_in_p && !early_skip_ && quick_intra(n) < inter_satd_)) {
        scratch.cost = std::numeric_limits<double>::infinity();
        intra_leaf(n, scratch);
        // Intra has to be strictly cheaper, so a tie keeps inter. The swap exchanges contents, so
        // the caller's best refers to the winner.
        if (scratch.cost < best.cost) std::swap(best, scratch);
    }
    set_order(n.x, n.y, n.n, kNotDecoded);
}

// Makes a leaf final: rebuilds its three planes into recon_, stamps its order and fills its 4x4
// units. An ipm of -1 marks inter, which unit_motion() and gather() test for.
void Analyser::commit(const Node &n, const Leaf &l)
{
    const uint32_t c2 = n.n / 2;
    rebuild(0, l.y.data(), n.n, l.d.y, &recon_.at(0, n.x, n.y), width_);
    rebuild(1, l.cb.data(), c2, l.d.cb, &recon_.at(1, n.x / 2, n.y / 2), width_ / 2);
    rebuild(2, l.cr.data(), c2, l.d.cr, &recon_.at(2, n.x / 2, n.y / 2), width_ / 2);
    set_order(n.x, n.y, n.n, n.order);
    Unit u;
    if (l.inter) {
        u.ipm = -1;
        u.ref = (int8_t)l.target.ref_idx;
        u.mv = l.target.mv;
    } else {
        u.ipm = (int8_t)l.d.luma_mode;
    }
    for (uint32_t j = 0; j < n.n; j += 4)
        for (uint32_t i = 0; i < n.n; i += 4) unit(n.x + i, n.y + j) = u;
}

// Runs once the whole CTU is decided, so rejected candidates do not reach the counts. quad_node
// says whether the node codes a quad flag and must agree with bet == 0 in search().
void Analyser::gather(const svac3w::TreeDecision &t, uint32_t x, uint32_t y, uint32_t w, uint32_t h, bool quad_node)
{
    using T = svac3w::TreeDecision;
    if (y >= height_) return;
    if (quad_node) rate_.split.count(t.split == T::kQuad);
    if (t.split != T::kLeaf) {
        // search() splits an 8x8 node only into the four-part intra form, so this is recorded as
        // one CU and not descended into.
        if (w == 8 && h == 8) {
            // Four 4x4 parts: one intra CU of 8.
            filter_.cus.push_back({x, y, 8});
            for (uint32_t j = 0; j < 8; j += 4)
                for (uint32_t i = 0; i < 8; i += 4) filter_.intra[((y + j) / 4) * w4_ + (x + i) / 4] = 1;
            counts_.intra++;
            counts_.four_part++;
            counts_.size[2]++;
            return;
        }
        for (size_t i = 0; i < t.children.size(); i++) {
            // Binary splits pass through oblong nodes: 16x16 cut horizontally gives 16x8, and the
            // vertical cut then gives 8x8. Leaves are therefore square again, and w alone serves
            // as their size.
            uint32_t cx = x, cy = y, cw = w, ch = h;
            if (t.split == T::kQuad) {
                cw = w / 2;
                ch = h / 2;
                cx += (uint32_t)(i % 2) * cw;
                cy += (uint32_t)(i / 2) * ch;
            } else if (t.split == T::kHor) {
                ch = h / 2;
                cy += (uint32_t)i * ch;
            } else {
                cw = w / 2;
                cx += (uint32_t)i * cw;
            }
            gather(t.children[i], cx, cy, cw, ch, t.split == T::kQuad);
        }
        return;
    }
    const svac3w::LeafDecision &d = t.leaf;
    const uint32_t n = w;
    filter_.cus.push_back({x, y, n});
    counts_.size[n == 32 ? 0 : n == 16 ? 1 : 2]++;
    // Relies on commit() having filled the units; the first one stands for the whole leaf.
    const Unit &u = unit(x, y);
    const bool cy_ = any_level(d.y), ccb = any_level(d.cb), ccr = any_level(d.cr);
    if (u.ipm >= 0) {
        counts_.intra++;
        for (uint32_t j = 0; j < n; j += 4)
            for (uint32_t i = 0; i < n; i += 4) filter_.intra[((y + j) / 4) * w4_ + (x + i) / 4] = 1;
        if (pic_.p_picture) {
            rate_.skip.count(false);
            rate_.direct.count(false);
            rate_.intra.count(true);
        }
        rate_.cbf[0].count(cy_);
        rate_.cbf[1].count(ccb);
        rate_.cbf[2].count(ccr);
        return;
    }
    const bool residual = cy_ || ccb || ccr;
    if (d.pred == svac3w::Pred::kSkip)
        counts_.skip++;
    else
        counts_.inter++;
    // A flag is counted only where the ones before it lead to it: a skipped CU stops here, and the
    // coded-block flags count only when there is a residual.
    rate_.skip.count(d.pred == svac3w::Pred::kSkip);
    if (d.pred != svac3w::Pred::kSkip) {
        rate_.direct.count(d.pred == svac3w::Pred::kDirect);
        if (d.pred == svac3w::Pred::kInter) {
            rate_.intra.count(false);
            rate_.ctp_zero.count(!residual);
        }
        if (residual) {
            rate_.cbf[0].count(cy_);
            rate_.cbf[1].count(ccb);
            rate_.cbf[2].count(ccr);
        }
    }
    for (uint32_t j = 0; j < n; j += 4)
        for (uint32_t i = 0; i < n; i += 4) {
            const size_t k = ((y + j) / 4) * w4_ + (x + i) / 4;
            filter_.luma_cbf[k] = cy_;
            svac3w::UnitMotion &m = filter_.motion[k];
            m.mv[0] = {(int16_t)u.mv.x, (int16_t)u.mv.y};
            m.list_used[0] = 1;
            // at() throws if the reference index is outside the picture's list.
            m.ref_frame[0] = (uint8_t)pic_.refs.at((size_t)u.ref).frame;
        }
    // One entry covers 8x8 luma samples, and a level in either chroma plane sets it.
    if (ccb || ccr)
        for (uint32_t j = 0; j < n; j += 8)
            for (uint32_t i = 0; i < n; i += 8) filter_.chroma_cbf[((y + j) / 8) * (width_ / 8) + (x + i) / 8] = 1;
    plan_->targets.push_back({x, y, {u.mv, (uint32_t)u.ref, true, false}});
}

} // namespace svac3enc

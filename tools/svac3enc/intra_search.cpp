// Intra decisions: luma modes by a pre-selection over the directions in angular order
// and the non-directional modes, then a full check of the best few; chroma modes among
// the luma mode and the four fixed candidates; 8x8 CUs of four 4x4 parts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "analysis.h"
#include "cost.h"
#include "svac3w/exact_intra.h"
#include "transform.h"

namespace svac3enc {

namespace {

// Picks intra modes and residual levels by rate-distortion cost, predicting from neighbours
// already rebuilt in recon_. The luma and chroma searches first rank modes by SATD plus
// sqrt_lambda_ times the mode bits, then run residual_rd on the leaders and keep the one with the
// lowest squared error plus lambda_ times bits. intra_leaf decides a whole block without writing
// recon_, while four_part rebuilds each part before it searches the next. quick_intra stops at the
// SATD ranking. Availability and mode predictors depend on the decode order, so a block's order
// must be set before it is searched.
constexpr uint32_t kPcm = 33;

// The directional modes sorted by the direction they predict from: from the below-left
// through the left, the above-left and above to the above-right.
struct Directions {
    // Neighbours in this list predict from nearly the same angle, which mode numbers alone do not
    // give: 3 to 11 and 34 to 43, for instance, share a sector. Modes 0 to 2 and kPcm are absent.
    std::vector<uint32_t> order;
    // Turns each mode into a vector towards the samples it predicts from, with x to the right and
    // y downwards. The components of intra_direction are scaled by 1024, and the mode range
    // decides which one is used and with which sign.
    Directions()
    {
        std::vector<std::pair<double, uint32_t>> a;
        for (uint32_t m = 3; m < svac3w::kIntraModes; m++) {
            if (m == kPcm) continue;
            const auto d = svac3w::intra_direction(m);
            double vx, vy;
            if (m == 12) {
                vx = 0, vy = -1;
            } else if (m == 24) {
                vx = -1, vy = 0;
            } else if ((m >= 3 && m <= 11) || (m >= 34 && m <= 43)) {
                vx = d[0] / 1024.0, vy = -1;
            } else if ((m >= 25 && m <= 32) || (m >= 58 && m <= 65)) {
                vx = -1, vy = d[1] / 1024.0;
            } else {
                vx = -d[0] / 1024.0, vy = -1;
            }
            // The left comes out at pi and above at -pi/2, which the added full turn makes 3pi/2.
            // The ascending sort then runs unbroken from below-left to above-right; without the
            // turn, the modes from above would come before those from the left.
            double ang = std::atan2(vy, vx);
            if (ang < 0) ang += 2 * std::acos(-1.0);
            a.push_back({ang, m});
        }
        std::sort(a.begin(), a.end());
        for (const auto &p : a) order.push_back(p.second);
    }
};

// The table is built on the first call and shared afterwards; initialising a local static is
// thread-safe.
const Directions &directions()
{
    static const Directions d;
    return d;
}

// A mode among the two predictors costs its flag and one bit to say which. Another mode costs the
// flag and a flat six bits, enough to tell 64 values apart.
double luma_mode_bits(const RateModel &r, uint32_t mode, const std::array<uint8_t, 2> &mpm)
{
    if (mode == mpm[0] || mode == mpm[1]) return r.mpm.bits(true) + 1.0;
    return r.mpm.bits(false) + 6.0;
}

} // namespace

// The position and size are in luma samples, also where the result serves chroma references. The
// orders around the block must be up to date, since they are handed over as the record of what is
// decoded.
svac3w::IntraAvail Analyser::avail(uint32_t x, uint32_t y, uint32_t size) const
{
    svac3w::IntraPlace p;
    p.ctu = ctu_;
    p.width = width_;
    p.height = height_;
    p.decode_order = orders_.data();
    p.stride4 = w4_;
    return svac3w::intra_avail(p, x, y, size);
}

// Returns two different modes in ascending order. Neighbours with 24 and 12 give {12, 24}; two
// neighbours with 12 give {0, 12}; two with 0 give {0, 2}, so that the pair never holds one mode
// twice.
std::array<uint8_t, 2> Analyser::mpm(uint32_t x, uint32_t y) const
{
    const uint32_t cur = order(x, y);
    auto side = [&](bool open, uint32_t px, uint32_t py) -> uint32_t {
        // A closed side, a neighbour later in decode order and a negative ipm all read as mode 0.
        // The side is tested first, so that no unit outside the permitted area is looked up.
        if (!open) return 0;
        const Unit &u = unit(px, py);
        return order(px, py) < cur && u.ipm >= 0 ? (uint32_t)u.ipm : 0u;
    };
    const uint32_t a = side(left_side(x), x - 1, y);
    const uint32_t b = side(up_side(y), x, y - 1);
    if (a == b) return {0, (uint8_t)(a == 0 ? 2 : a)};
    return {(uint8_t)std::min(a, b), (uint8_t)std::max(a, b)};
}

// Returns the cheaper of two costs: the prediction alone with a clear coded flag, or the quantised
// residual with its coefficient bits. Empty levels on return mean that the prediction alone won.
// Mode bits are left to the caller.
double Analyser::residual_rd(uint32_t c, const uint8_t *src, size_t ss, const uint8_t *pred, uint32_t n, bool intra,
                             svac3w::Levels *levels)
{
    // A size other than 4, 8 or 16 is taken as 32, the largest block the 1024-entry buffers hold.
    const uint32_t log2n = n == 4 ? 2 : n == 8 ? 3 : n == 16 ? 4 : 5;
    const uint32_t qp = c ? svac3w::cu_chroma_qp(pic_.qp, 0) : pic_.qp;
    int16_t res[1024];
    int32_t coef[1024];
    int16_t lv[1024];
    residual_of(src, ss, pred, n, n, res);
    forward_transform(res, log2n, coef);
    const QuantResult q = quantise(coef, log2n, qp, intra ? 1.0 / 3 : 1.0 / 6, lv);
    const double d0 = (double)sse(src, ss, pred, n, n, n);
    const double j0 = d0 + lambda_ * rate_.cbf[c].bits(false);
    levels->clear();
    if (q.nonzero) {
        // The error with the levels is estimated from the coefficients; the block is
        // reconstructed only once it is chosen.
        const double d1 = std::max(0.0, d0 + coded_error_change(coef, lv, log2n, qp, q));
        const double j1 = d1 + lambda_ * (rate_.cbf[c].bits(true) + coeff_bits(lv, log2n, q));
        // A tie keeps the levels empty. With d0 = 1000, lambda_ = 10 and half a bit for a clear
        // flag, j0 is 1005; levels that take 600 off the error for 31 bits cost 400 + 310 = 710
        // and win.
        if (j1 < j0) {
            levels->assign(lv, lv + n * n);
            return j1;
        }
    }
    return j0;
}

// Turns a residual_rd decision into samples. The QP is derived as it is there and the two must
// stay alike, or later blocks would predict from samples other than those costed. pred is packed
// with stride n, while rec has stride rs.
void Analyser::rebuild(uint32_t c, const uint8_t *pred, uint32_t n, const svac3w::Levels &levels, uint8_t *rec,
                       size_t rs) const
{
    if (levels.empty()) {
        for (uint32_t j = 0; j < n; j++) std::memcpy(rec + j * rs, pred + (size_t)j * n, n);
        return;
    }
    const uint32_t log2n = n == 4 ? 2 : n == 8 ? 3 : n == 16 ? 4 : 5;
    const uint32_t qp = c ? svac3w::cu_chroma_qp(pic_.qp, 0) : pic_.qp;
    int16_t lv[1024];
    for (size_t i = 0; i < levels.size(); i++) lv[i] = (int16_t)levels[i];
    reconstruct(lv, qp, log2n, pred, n, rec, rs);
}

// On return pred_out, levels and cost belong to the returned mode, and pred_out holds n * n packed
// samples. Nothing is written to recon_, so the caller rebuilds the block if it needs it.
uint32_t Analyser::best_luma_mode(uint32_t x, uint32_t y, uint32_t n, const svac3w::IntraRefs &r,
                                  const std::array<uint8_t, 2> &mp, uint8_t *pred_out, svac3w::Levels *levels,
                                  double *cost)
{
    const uint8_t *src = &pic_.source->plane[0][(size_t)y * width_ + x];
    uint8_t pred[1024];
    std::array<double, svac3w::kIntraModes> satd_cost;
    satd_cost.fill(std::numeric_limits<double>::infinity());
    auto try_mode = [&](uint32_t m) {
        // Infinity marks a mode not yet tried, so the passes below may overlap without predicting
        // a mode twice. kPcm stays at infinity and so never reaches the full check.
        if (m == kPcm || satd_cost[m] < std::numeric_limits<double>::infinity()) return;
        svac3w::intra_predict(r, 0, m, pred, n);
        satd_cost[m] = satd(src, width_, pred, n, n, n) + sqrt_lambda_ * luma_mode_bits(rate_, m, mp);
    };
    for (uint32_t m : {0u, 1u, 2u, (uint32_t)mp[0], (uint32_t)mp[1]}) try_mode(m);
    const std::vector<uint32_t> &dirs = directions().order;
    const uint32_t step = std::max(1u, pic_.p_picture ? tune_.intra_step_p : tune_.intra_step);
    const uint32_t refine = pic_.p_picture ? tune_.intra_refine_p : tune_.intra_refine;
    const uint32_t full_modes = pic_.p_picture ? tune_.intra_full_p : tune_.intra_full;
    // Starting at half a step centres the coarse grid: step 4 tries positions 2, 6, 10 and so on,
    // and step 1 tries them all.
    for (size_t i = step / 2; i < dirs.size(); i += step) try_mode(dirs[i]);
    // Refine around the two best directions of the coarse pass.
    std::vector<size_t> best_dirs;
    // Positions in the angular list are ranked, not mode numbers, because the refinement moves by
    // angle. A directional predictor tried earlier competes too, even when it lies off the coarse
    // grid.
    for (size_t i = 0; i < dirs.size(); i++)
        if (satd_cost[dirs[i]] < std::numeric_limits<double>::infinity()) best_dirs.push_back(i);
    std::sort(best_dirs.begin(), best_dirs.end(),
              [&](size_t a, size_t b) { return satd_cost[dirs[a]] < satd_cost[dirs[b]]; });
    if (best_dirs.size() > 2) best_dirs.resize(2);
    // With refine 1 and winners at positions 6 and 10, this adds 5, 7, 9 and 11. Positions past
    // either end are dropped, since the list does not wrap around.
    for (size_t i : best_dirs)
        for (int32_t k = -(int32_t)refine; k <= (int32_t)refine; k++) {
            const int32_t j = (int32_t)i + k;
            if (j >= 0 && j < (int32_t)dirs.size()) try_mode(dirs[(size_t)j]);
        }
    std::vector<uint32_t> modes;
    for (uint32_t m = 0; m < svac3w::kIntraModes; m++)
        if (satd_cost[m] < std::numeric_limits<double>::infinity()) modes.push_back(m);
    const size_t full = std::min<size_t>(std::max(1u, full_modes), modes.size());
    std::partial_sort(modes.begin(), modes.begin() + (ptrdiff_t)full, modes.end(),
                      [&](uint32_t a, uint32_t b) { return satd_cost[a] < satd_cost[b]; });
    double best = std::numeric_limits<double>::infinity();
    uint32_t best_mode = 0;
    svac3w::Levels lv;
    for (size_t k = 0; k < full; k++) {
        const uint32_t m = modes[k];
        // The ranking reused one buffer for all modes, so the prediction has to be made again.
        svac3w::intra_predict(r, 0, m, pred, n);
        const double j = residual_rd(0, src, width_, pred, n, true, &lv) + lambda_ * luma_mode_bits(rate_, m, mp);
        if (j < best) {
            best = j;
            best_mode = m;
            std::memcpy(pred_out, pred, (size_t)n * n);
            *levels = lv;
        }
    }
    *cost = best;
    return best_mode;
}

// Cb and Cr share one mode, so their costs are summed before modes are compared. x, y and n are
// luma units and the blocks are n / 2 wide; the 256-sample buffers limit n to 32.
double Analyser::chroma_choice(uint32_t x, uint32_t y, uint32_t n, uint32_t luma_mode, const svac3w::IntraAvail &a,
                               uint32_t *mode, svac3w::Levels *cb, svac3w::Levels *cr, uint8_t *pred_cb,
                               uint8_t *pred_cr)
{
    const uint32_t cn = n / 2, cw = width_ / 2;
    const svac3w::IntraRefs rb =
        svac3w::intra_refs(recon_.plane[1].data(), cw, 1, x, y, cn, a, width_, height_);
    const svac3w::IntraRefs rr =
        svac3w::intra_refs(recon_.plane[2].data(), cw, 2, x, y, cn, a, width_, height_);
    const uint8_t *sb = &pic_.source->plane[1][(size_t)(y / 2) * cw + x / 2];
    const uint8_t *sr = &pic_.source->plane[2][(size_t)(y / 2) * cw + x / 2];
    // A fixed candidate equal to the luma mode is skipped, as the first slot already covers it:
    // luma mode 12 leaves 12, 0, 24 and 2.
    uint32_t cands[5] = {luma_mode, 0, 24, 12, 2};
    uint8_t pb[256], pr[256];
    double est[5];
    for (int k = 0; k < 5; k++) {
        est[k] = std::numeric_limits<double>::infinity();
        if (k > 0 && cands[k] == luma_mode) continue;
        if (cands[k] == kPcm) continue;
        svac3w::intra_predict(rb, 1, cands[k], pb, cn);
        svac3w::intra_predict(rr, 2, cands[k], pr, cn);
        est[k] = satd(sb, cw, pb, cn, cn, cn) + satd(sr, cw, pr, cn, cn, cn) +
                 sqrt_lambda_ * chroma_mode_bits(luma_mode, cands[k]);
    }
    int order[5] = {0, 1, 2, 3, 4};
    // Skipped candidates keep an infinite estimate and sort last. The two best of the others get
    // the full check.
    std::sort(order, order + 5, [&](int p, int q) { return est[p] < est[q]; });
    double best = std::numeric_limits<double>::infinity();
    svac3w::Levels lb, lr;
    for (int k = 0; k < 2; k++) {
        const int c = order[k];
        if (!(est[c] < std::numeric_limits<double>::infinity())) break;
        svac3w::intra_predict(rb, 1, cands[c], pb, cn);
        svac3w::intra_predict(rr, 2, cands[c], pr, cn);
        const double j = residual_rd(1, sb, cw, pb, cn, true, &lb) + residual_rd(2, sr, cw, pr, cn, true, &lr) +
                         lambda_ * chroma_mode_bits(luma_mode, cands[c]);
        if (j < best) {
            best = j;
            *mode = cands[c];
            *cb = lb;
            *cr = lr;
            std::memcpy(pred_cb, pb, (size_t)cn * cn);
            std::memcpy(pred_cr, pr, (size_t)cn * cn);
        }
    }
    return best;
}

// The result is on the SATD scale, so it can't be compared directly with the squared-error costs
// of intra_leaf. A predictor that repeats a listed mode is evaluated again, which does not change
// the minimum.
double Analyser::quick_intra(const Node &nd) const
{
    const uint32_t x = nd.x, y = nd.y, n = nd.n;
    const svac3w::IntraAvail a = avail(x, y, n);
    const svac3w::IntraRefs r = svac3w::intra_refs(recon_.plane[0].data(), width_, 0, x, y, n, a, width_, height_);
    const std::array<uint8_t, 2> mp = mpm(x, y);
    const uint8_t *src = &pic_.source->plane[0][(size_t)y * width_ + x];
    uint8_t pred[1024];
    double best = std::numeric_limits<double>::infinity();
    for (uint32_t m : {0u, 1u, 2u, 12u, 24u, (uint32_t)mp[0], (uint32_t)mp[1]}) {
        if (m == kPcm) continue;
        svac3w::intra_predict(r, 0, m, pred, n);
        best = std::min(best, satd(src, width_, pred, n, n, n) + sqrt_lambda_ * (luma_mode_bits(rate_, m, mp) + 2.0));
    }
    return best;
}

// Leaves the predictions and levels in out, from which rebuild can make the samples if this leaf
// is chosen.
void Analyser::intra_leaf(const Node &nd, Leaf &out)
{
    const uint32_t x = nd.x, y = nd.y, n = nd.n;
    const svac3w::IntraAvail a = avail(x, y, n);
    const svac3w::IntraRefs r = svac3w::intra_refs(recon_.plane[0].data(), width_, 0, x, y, n, a, width_, height_);
    const std::array<uint8_t, 2> mp = mpm(x, y);
    svac3w::LeafDecision d;
    d.pred = svac3w::Pred::kIntra;
    double jl = 0;
    d.luma_mode = best_luma_mode(x, y, n, r, mp, out.y.data(), &d.y, &jl);
    uint32_t cm = 0;
    const double jc = chroma_choice(x, y, n, d.luma_mode, a, &cm, &d.cb, &d.cr, out.cb.data(), out.cr.data());
    d.chroma_mode = cm == d.luma_mode ? svac3w::kChromaDm : cm;
    double bits = 0;
    if (pic_.p_picture) bits = rate_.skip.bits(false) + rate_.direct.bits(false) + rate_.intra.bits(true);
    out.cost = jl + jc + lambda_ * bits;
    out.d = std::move(d);
    out.inter = false;
}

// Unlike intra_leaf, this changes recon_, the orders and the units as it goes, so a caller that
// settles on another choice finds them overwritten.
double Analyser::four_part(const Node &nd, svac3w::TreeDecision *out)
{
    using T = svac3w::TreeDecision;
    const bool quad = nd.bet == 0;
    // Decode order of the parts: quadrant order, or left column first when the 8x8 node
    // is split by binary splits.
    static constexpr uint32_t kQuad[4] = {0, 1, 2, 3};
    static constexpr uint32_t kBt[4] = {0, 2, 1, 3};
    const uint32_t *seq = quad ? kQuad : kBt;
    double cost = lambda_ * (pic_.p_picture ? 1.0 : 0.0) + lambda_ * (quad ? rate_.split.bits(true) : 4.0);
    std::array<svac3w::LeafDecision, 4> parts;
    uint32_t modes[4] = {};
    for (uint32_t k = 0; k < 4; k++) {
        const uint32_t q = seq[k];
        const uint32_t px = nd.x + (q % 2) * 4, py = nd.y + (q / 2) * 4;
        // The order must be set before avail and mpm, which compare it with the neighbours. With
        // binary splits, k = 1 is part 2 at (0, 4), which precedes part 1 at (4, 0).
        set_order(px, py, 4, nd.order + k);
        const svac3w::IntraAvail a = avail(px, py, 4);
        const svac3w::IntraRefs r =
            svac3w::intra_refs(recon_.plane[0].data(), width_, 0, px, py, 4, a, width_, height_);
        const std::array<uint8_t, 2> mp = mpm(px, py);
        uint8_t pred[16];
        double j = 0;
        svac3w::LeafDecision d;
        d.pred = svac3w::Pred::kIntra;
        d.luma_mode = best_luma_mode(px, py, 4, r, mp, pred, &d.y, &j);
        cost += j;
        // Later parts predict from this one.
        rebuild(0, pred, 4, d.y, &recon_.at(0, px, py), width_);
        // The next part's mpm reads this mode, just as its references read the samples rebuilt
        // above.
        unit(px, py).ipm = (int8_t)d.luma_mode;
        modes[q] = d.luma_mode;
        parts[q] = std::move(d);
    }
    const svac3w::IntraAvail a = avail(nd.x, nd.y, 8);
    svac3w::ChromaPassDecision cp;
    uint32_t cm = 0;
    uint8_t rb[16], rr[16];
    // One 4x4 block per chroma plane serves all four parts and follows the luma mode of part 3,
    // the last one in either order.
    cost += chroma_choice(nd.x, nd.y, 8, modes[3], a, &cm, &cp.cb, &cp.cr, rb, rr);
    cp.chroma_mode = cm == modes[3] ? svac3w::kChromaDm : cm;
    rebuild(1, rb, 4, cp.cb, &recon_.at(1, nd.x / 2, nd.y / 2), width_ / 2);
    rebuild(2, rr, 4, cp.cr, &recon_.at(2, nd.x / 2, nd.y / 2), width_ / 2);
    for (uint32_t q = 0; q < 4; q++) {
        Unit &u = unit(nd.x + (q % 2) * 4, nd.y + (q / 2) * 4);
        u.skip = 0;
        u.ref = 0;
        u.mv = {};
    }
    T t;
    if (quad) {
        t = T::split_of(T::kQuad, {T::leaf_of(parts[0]), T::leaf_of(parts[1]), T::leaf_of(parts[2]), T::leaf_of(parts[3])});
    } else {
        // The tree has to give the parts in the order they were searched: the left column (0, 2),
        // then the right (1, 3).
        T left = T::split_of(T::kHor, {T::leaf_of(parts[0]), T::leaf_of(parts[2])});
        T right = T::split_of(T::kHor, {T::leaf_of(parts[1]), T::leaf_of(parts[3])});
        t = T::split_of(T::kVer, {left, right});
    }
    t.cons_mode = pic_.p_picture ? 1 : 0;
    t.chroma = cp;
    *out = std::move(t);
    return cost;
}

} // namespace svac3enc

// Inter decisions: the vector predictor and the merge candidate as the decoder derives
// them, integer motion search over a window around the predictor and the candidates'
// vectors, half- and quarter-sample refinement, and the skip, direct and inter
// candidates of a leaf with their residuals.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "analysis.h"
#include "cost.h"
#include "transform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace svac3enc {

namespace {

// Chooses how a square block is predicted from the reference pictures. inter_leaves drives the
// rest: it prices the merge candidate as a skip, stops early if that candidate's residual is
// checked and comes out empty, and otherwise runs predictor and motion_search per reference and
// weighs the best vector against the merge by SATD. The winner is coded with its residual unless
// that was done already, and a cheaper leaf is swapped into best. Neighbour rules read units
// decided earlier, so blocks must come in coding order. The search reads prepared half-sample
// planes, while the leaves' predictions come from the decoder's filters.
constexpr uint32_t kCtu = 32;

bool any_level(const svac3w::Levels &l)
{
    return std::any_of(l.begin(), l.end(), [](int32_t v) { return v != 0; });
}

// Both inputs share one stride and the output is packed at n bytes a row. Halves round up, so 10
// and 11 give 11; the SSE2 average rounds the same way, and the scalar tail therefore matches the
// vector part.
void average(const uint8_t *a, const uint8_t *b, size_t stride, uint32_t n, uint8_t *dst)
{
    for (uint32_t j = 0; j < n; j++) {
        const uint8_t *pa = a + j * stride, *pb = b + j * stride;
        uint8_t *d = dst + j * n;
        uint32_t i = 0;
#if defined(__SSE2__)
        for (; i + 16 <= n; i += 16)
            _mm_storeu_si128((__m128i *)(d + i), _mm_avg_epu8(_mm_loadu_si128((const __m128i *)(pa + i)),
                                                            _mm_loadu_si128((const __m128i *)(pb + i))));
#endif
        for (; i < n; i++) d[i] = (uint8_t)((pa[i] + pb[i] + 1) >> 1);
    }
}

} // namespace

// Scales the vectors of the left, top and third neighbours to the picture distance of ref. With
// two or more inter neighbours it takes the median of each component, with one it returns that
// vector alone. The result depends on ref, so a vector difference must be taken against the
// predictor of its own reference.
svac3w::Mv Analyser::predictor(uint32_t x, uint32_t y, uint32_t w, uint32_t ref) const
{
    const uint32_t xin = x % kCtu, yin = y % kCtu;
    const uint32_t own = order(x, y);
    struct Nb {
        uint32_t px, py;
        bool avail;
    };
    const Nb l{x - 1, y, left_side(x)};
    const Nb t{x, y - 1, up_side(y)};
    // A block that ends at the right edge of its CTU looks into the next CTU column, which is
    // usable just from the top row of this CTU, where the position belongs to the CTU row above.
    Nb third{x + w, y - 1, xin + w == kCtu ? yin == 0 && ctu_.up_right : t.avail};
    bool tr_ok = false;
    // Being available is not enough: the top-right block may come later in coding order, and its
    // unit would not be decided yet. The unit is read after the avail test because the coordinates
    // may lie outside the picture.
    if (third.avail) tr_ok = unit(third.px, third.py).ipm == -1 && order(third.px, third.py) < own;
    // The top-left neighbour stands in when top right is missing, intra or later in order. At the
    // CTU's corner it lies in the diagonal CTU and has its own flag.
    if (!tr_ok) third = {x - 1, y - 1, xin == 0 && yin == 0 ? ctu_.up_left : l.avail && t.avail};
    const Nb *nbs[3] = {&l, &t, &third};
    // An index past the reference list yields 0 instead of reading beyond the list.
    auto poi_of = [&](uint32_t r) { return r < pic_.refs.size() ? pic_.refs[r].poi : 0; };
    const int32_t d_cur = 2 * (pic_.poi - poi_of(ref));
    svac3w::Mv v[3];
    bool usable[3] = {};
    uint32_t count = 0;
    for (int i = 0; i < 3; i++) {
        const Nb &nb = *nbs[i];
        if (!nb.avail) continue;
        const Unit &u = unit(nb.px, nb.py);
        if (u.ipm != -1) continue;
        usable[i] = true;
        count++;
        // Distances are doubled picture order differences. With the current picture at 8, ref at 7
        // and the neighbour's reference at 6, the factor is made from 2 and 4.
        const int32_t f = svac3w::scale_factor(d_cur, 2 * (pic_.poi - poi_of((uint32_t)(uint8_t)u.ref)));
        v[i] = {svac3w::scale_component(u.mv.x, f), svac3w::scale_component(u.mv.y, f)};
    }
    if (count >= 2)
        return {svac3w::mvp_median(v[0].x, v[1].x, v[2].x), svac3w::mvp_median(v[0].y, v[1].y, v[2].y)};
    for (int i = 0; i < 3; i++)
        if (usable[i]) return v[i];
    return {};
}

// Takes the first inter neighbour in the fixed order of pos, with its vector unscaled and its own
// reference, unlike predictor. The order of the table is part of the rule: swapping two entries
// would pick another vector than the decoder does.
Analyser::Merge Analyser::merge_candidate(uint32_t x, uint32_t y, uint32_t w) const
{
    const uint32_t xin = x % kCtu, yin = y % kCtu, h = w;
    const bool left = left_side(x), up = up_side(y);
    const uint32_t own = order(x, y);
    struct Pos {
        uint32_t px, py;
        bool avail;
    };
    const Pos pos[6] = {
        {x - 1, y + h - 1, left},
        {x + w - 1, y - 1, up},
        {x + w, y - 1, xin + w == kCtu ? ctu_.up_right && yin == 0 : up},
        {x - 1, y, left},
        {x, y - 1, up},
        {x - 1, y - 1, xin == 0 && yin == 0 ? ctu_.up_left : left && up},
    };
    for (uint32_t i = 0; i < 6; i++) {
        const Pos &p = pos[i];
        // x - 1 and y - 1 wrap around at the picture's edge, so the flag has to be tested before
        // the position is used.
        if (!p.avail) continue;
        // Top right is the one entry that can lie later in coding order, hence the extra test.
        if (i == 2 && !(order(p.px, p.py) < own)) continue;
        const Unit &u = unit(p.px, p.py);
        if (u.ipm != -1) continue;
        return {u.mv, (uint32_t)(uint8_t)u.ref, true};
    }
    return {};
}

void Analyser::predict_luma(uint32_t x, uint32_t y, uint32_t n, svac3w::Mv mv, uint32_t ref, uint8_t *py) const
{
    // at() throws for an index outside the list, so callers need at least one reference picture.
    const svac3w::Yuv &r = *pic_.refs.at(ref).picture;
    const svac3w::Mv m = svac3w::clip_for_prediction(mv, x, y, width_, height_);
    const svac3w::PlaneView luma{r.plane[0].data(), width_, height_, width_, 64, 80};
    // The shift rounds down and the mask keeps the rest, which also holds for negative vectors: -5
    // splits into -2 whole samples and 3 quarters, and -8 + 3 is -5 again.
    svac3w::luma_prediction(luma, (int32_t)x + (m.x >> 2), (int32_t)y + (m.y >> 2), (uint32_t)(m.x & 3),
                            (uint32_t)(m.y & 3), n, n, py, n);
}

void Analyser::predict_chroma(uint32_t x, uint32_t y, uint32_t n, svac3w::Mv mv, uint32_t ref, uint8_t *pcb,
                              uint8_t *pcr) const
{
    const svac3w::Yuv &r = *pic_.refs.at(ref).picture;
    const svac3w::Mv m = svac3w::clip_for_prediction(mv, x, y, width_, height_);
    uint8_t *dst[2] = {pcb, pcr};
    for (uint32_t c = 1; c < 3; c++) {
        const svac3w::PlaneView v{r.plane[c].data(), width_ / 2, height_ / 2, width_ / 2, 32, 40};
        // The vector stays in quarter luma samples, which are eighths of a chroma sample at half
        // the resolution. A component of 13 is 3 1/4 luma samples and 1 5/8 chroma samples: 13 >>
        // 3 is 1 and 13 & 7 is 5.
        svac3w::chroma_prediction(v, (int32_t)(x / 2) + (m.x >> 3), (int32_t)(y / 2) + (m.y >> 3),
                                  (uint32_t)(m.x & 7), (uint32_t)(m.y & 7), n / 2, n / 2, dst[c - 1], n / 2);
    }
}

// Returns a vector in quarter samples and, through cost, its luma SATD plus the weighted bits of
// its difference from mvp. The bits of the reference index are left to the caller. The
// whole-sample stages compare by SAD, the fractional ones by SATD.
svac3w::Mv Analyser::motion_search(uint32_t x, uint32_t y, uint32_t n, uint32_t ref, svac3w::Mv mvp,
                                   const std::vector<svac3w::Mv> &cands, double *cost) const
{
    const SearchPlanes &sp = *pic_.refs.at(ref).planes;
    const uint8_t *src = &pic_.source->plane[0][(size_t)y * width_ + x];
    // Integer vectors whose quarter-sample neighbours all stay inside the clipping range,
    // so that the prediction searched is the one the decoder makes.
    const int32_t lo_x = -39 - (int32_t)x + 1, hi_x = (int32_t)width_ - (int32_t)x + 6;
    const int32_t lo_y = -39 - (int32_t)y + 1, hi_y = (int32_t)height_ - (int32_t)y + 6;
    const double lm = sqrt_lambda_;
    auto bits = [&](int32_t qx, int32_t qy) { return mvd_bits({qx - mvp.x, qy - mvp.y}); };
    double best = std::numeric_limits<double>::infinity();
    int32_t bx = 0, by = 0;
    // Tries one whole-sample vector and reports whether it became the best. Vectors outside the
    // limits are refused before the planes are read. The comparison is strict, so on a tie the
    // earlier vector stays and the diamond cannot circle between equal costs.
    auto eval = [&](int32_t ix, int32_t iy) {
        if (ix < lo_x || ix > hi_x || iy < lo_y || iy > hi_y) return false;
        const double j = sad(src, width_, sp.at(0, (int32_t)x + ix, (int32_t)y + iy), sp.stride, n, n) +
                         lm * bits(4 * ix, 4 * iy);
        if (j < best) {
            best = j;
            bx = ix;
            by = iy;
            return true;
        }
        return false;
    };
    // Rounds quarter samples to the nearest whole sample, halves upwards: 5 gives 1, 6 gives 2 and
    // -6 gives -1.
    auto round_q = [](int32_t v) { return (v + 2) >> 2; };
    eval(round_q(mvp.x), round_q(mvp.y));
    // The zero vector lies within the limits for any block inside the picture, so from here on
    // best is finite even if the predictor was refused.
    eval(0, 0);
    for (const svac3w::Mv &c : cands) eval(round_q(c.x), round_q(c.y));
    if (n == 32 && tune_.search_range > 0) {
        // A coarse pass over the window on every second row, then the best grid point
        // joins the candidates.
        const int32_t r = (int32_t)tune_.search_range, cx = round_q(mvp.x), cy = round_q(mvp.y);
        uint32_t gbest = 0xFFFFFFFFu;
        int32_t gx = cx, gy = cy;
        // With a range of 16 this visits 9 by 9 points. Smaller blocks skip the grid and rely on
        // their candidates, among them the parent's vector when there is one.
        for (int32_t dy = -r; dy <= r; dy += 4)
            for (int32_t dx = -r; dx <= r; dx += 4) {
                const int32_t ix = cx + dx, iy = cy + dy;
                if (ix < lo_x || ix > hi_x || iy < lo_y || iy > hi_y) continue;
                const uint32_t s = sad_half_rows(src, width_, sp.at(0, (int32_t)x + ix, (int32_t)y + iy), sp.stride,
                                                 n, n) +
                                   (uint32_t)(lm * bits(4 * ix, 4 * iy));
                if (s < gbest) {
                    gbest = s;
                    gx = ix;
                    gy = iy;
                }
            }
        // The grid's winner is scored again on full rows, since best holds costs from eval and not
        // half-row scores.
        eval(gx, gy);
    }
    // Diamond refinement, two samples apart and then one.
    for (int32_t step = 2; step >= 1; step--)
        for (int it = 0; it < 16; it++) {
            // The centre is fixed for the round, so the four tests surround one point even when bx
            // or by changes between them. A round moves by at most one step, which limits the two
            // passes to 32 and 16 samples.
            const int32_t cx = bx, cy = by;
            bool moved = false;
            moved |= eval(cx + step, cy);
            moved |= eval(cx - step, cy);
            moved |= eval(cx, cy + step);
            moved |= eval(cx, cy - step);
            if (!moved) break;
        }
    // Half and then quarter samples, by SATD: half positions from the decoder's filter,
    // quarter positions as the mean of their two nearest half-sample neighbours.
    uint8_t buf[1024];
    auto fetch = [&](int32_t qx, int32_t qy, size_t *stride) -> const uint8_t * {
        // Positions are absolute here. A quarter position lies between the half positions hx0 and
        // hx1: ax 5 gives 2 and 3, that is sample 1 of the whole-sample plane and sample 1 of the
        // horizontal half plane, whose mean stands for 1 1/4.
        const int32_t ax = 4 * (int32_t)x + qx, ay = 4 * (int32_t)y + qy;
        const int32_t hx0 = ax >> 1, hy0 = ay >> 1, hx1 = (ax + 1) >> 1, hy1 = (ay + 1) >> 1;
        const uint8_t *p0 = sp.at((uint32_t)((hx0 & 1) + 2 * (hy0 & 1)), hx0 >> 1, hy0 >> 1);
        *stride = sp.stride;
        // Even coordinates fall on a half-sample plane and need no copy. Otherwise the result lies
        // in buf, which the next call overwrites and which holds blocks up to 32 by 32.
        if (hx0 == hx1 && hy0 == hy1) return p0;
        const uint8_t *p1 = sp.at((uint32_t)((hx1 & 1) + 2 * (hy1 & 1)), hx1 >> 1, hy1 >> 1);
        average(p0, p1, sp.stride, n, buf);
        *stride = n;
        return buf;
    };
    auto sub_cost = [&](int32_t qx, int32_t qy) {
        size_t st = 0;
        const uint8_t *p = fetch(qx, qy, &st);
        return satd(src, width_, p, st, n, n) + lm * bits(qx, qy);
    };
    int32_t qx = 4 * bx, qy = 4 * by;
    // The starting point is measured anew because SAD and SATD costs cannot be compared.
    double sbest = sub_cost(qx, qy);
    for (int32_t step = 2; step >= 1; step--) {
        // Both passes test the eight points around a fixed centre, so the result is at most 2 + 1
        // quarter samples from the whole-sample vector on either axis. The limits in eval leave
        // room for that.
        const int32_t cx = qx, cy = qy;
        for (int32_t dy = -step; dy <= step; dy += step)
            for (int32_t dx = -step; dx <= step; dx += step) {
                if (!dx && !dy) continue;
                const double j = sub_cost(cx + dx, cy + dy);
                if (j < sbest) {
                    sbest = j;
                    qx = cx + dx;
                    qy = cy + dy;
                }
            }
    }
    *cost = sbest;
    return {qx, qy};
}

// best must come in with a cost on the same scale, as a leaf replaces it when it is cheaper. found
// receives one vector per reference for use as a later parent_mv; after an early skip it is left
// unwritten.
void Analyser::inter_leaves(const Node &nd, Leaf &best, Leaf &scratch, const svac3w::Mv *parent_mv, svac3w::Mv *found)
{
    const uint32_t x = nd.x, y = nd.y, n = nd.n, cn = n / 2, cw = width_ / 2;
    const uint8_t *sy = &pic_.source->plane[0][(size_t)y * width_ + x];
    const uint8_t *sb = &pic_.source->plane[1][(size_t)(y / 2) * cw + x / 2];
    const uint8_t *sr = &pic_.source->plane[2][(size_t)(y / 2) * cw + x / 2];
    uint8_t py[1024], pb[256], pr[256];
    const uint32_t active = (uint32_t)pic_.refs.size();

    auto take = [&](Leaf &l) {
        // Swapping avoids copying the buffers. Afterwards scratch may hold the former best, so a
        // leaf must be filled in completely before it is offered.
        if (l.cost < best.cost) std::swap(best, l);
    };
    // A leaf of this prediction: with its residual when that pays, coded as a merge when
    // the vector is a merge candidate's.
    auto full = [&](svac3w::Mv mv, uint32_t ref, double pred_bits, bool merge_coded, const uint8_t *given_y,
                    const uint8_t *given_cb, const uint8_t *given_cr) -> bool {
        Leaf &l = scratch;
        l.d = svac3w::LeafDecision{};
        l.inter = true;
        l.target = {mv, ref, true, false};
        const uint8_t *qy = given_y, *qb = given_cb, *qr = given_cr;
        // The search works on averaged quarter samples, so a searched vector is predicted again
        // with the real filters. The merge passes in the prediction it already has.
        if (!qy) {
            predict_luma(x, y, n, mv, ref, py);
            predict_chroma(x, y, n, mv, ref, pb, pr);
            qy = py;
            qb = pb;
            qr = pr;
        }
        const double jy = residual_rd(0, sy, width_, qy, n, false, &l.d.y);
        const double jb = residual_rd(1, sb, cw, qb, cn, false, &l.d.cb);
        const double jr = residual_rd(2, sr, cw, qr, cn, false, &l.d.cr);
        // The leaf's buffers receive the prediction, while the levels stay apart in l.d.
        std::memcpy(l.y.data(), qy, (size_t)n * n);
        std::memcpy(l.cb.data(), qb, (size_t)cn * cn);
        std::memcpy(l.cr.data(), qr, (size_t)cn * cn);
        const bool residual = any_level(l.d.y) || any_level(l.d.cb) || any_level(l.d.cr);
        double bits = pred_bits;
        if (!residual) {
            // The coded-block flags priced by the residual checks are not coded.
            bits -= rate_.cbf[0].bits(false) + rate_.cbf[1].bits(false) + rate_.cbf[2].bits(false);
            if (!merge_coded) bits += rate_.ctp_zero.bits(true);
        } else if (!merge_coded) {
            bits += rate_.ctp_zero.bits(false);
        }
        // A merge without levels is the same thing as a skip, so it is labelled as one.
        l.d.pred = merge_coded ? (residual ? svac3w::Pred::kDirect : svac3w::Pred::kSkip) : svac3w::Pred::kInter;
        l.cost = jy + jb + jr + lambda_ * bits;
        take(l);
        return residual;
    };

    // The spatial merge candidate (merge index 3; the zero vector on entry 0 where no
    // neighbour gives one). Merge index 0 names a temporal candidate the decoder does
    // not derive, so it is never used.
    const Merge m3 = merge_candidate(x, y, n);
    const double skip_bits = rate_.skip.bits(true) + 1.0;
    const double direct_bits = rate_.skip.bits(false) + rate_.direct.bits(true) + 1.0;
    const svac3w::Mv merge_mv = m3.mv;
    const uint32_t merge_ref = m3.ref;
    uint8_t my[1024], mb[256], mr[256];
    predict_luma(x, y, n, merge_mv, merge_ref, my);
    predict_chroma(x, y, n, merge_mv, merge_ref, mb, mr);
    const uint64_t merge_sse = sse(sy, width_, my, n, n, n);
    {
        Leaf &l = scratch;
        l.d = svac3w::LeafDecision{};
        l.d.pred = svac3w::Pred::kSkip;
        l.inter = true;
        l.target = {merge_mv, merge_ref, true, false};
        std::memcpy(l.y.data(), my, (size_t)n * n);
        std::memcpy(l.cb.data(), mb, (size_t)cn * cn);
        std::memcpy(l.cr.data(), mr, (size_t)cn * cn);
        const double d = (double)merge_sse + (double)sse(sb, cw, mb, cn, cn, cn) + (double)sse(sr, cw, mr, cn, cn, cn);
        l.cost = d + lambda_ * skip_bits;
        take(l);
    }
    // Luma only, on the scale of motion_search's cost, so that the two can be compared below.
    const double merge_satd = satd(sy, width_, my, n, n, n) + sqrt_lambda_ * direct_bits;
    // Where the merge leaves little to code, its residual is checked at once. When no
    // residual pays, the CU is skipped: neither a search nor intra nor smaller CUs are
    // tried. Above the step squared per sample some level is nonzero anyway.
    const double step = quant_step(pic_.qp);
    bool direct_done = false;
    // The limit is a mean squared luma error of one squared quantiser step: for n 16 and a step of
    // 10 it is 100 * 256 = 25600.
    if ((double)merge_sse <= step * step * n * n) {
        direct_done = true;
        early_skip_ = !full(merge_mv, merge_ref, direct_bits, true, my, mb, mr);
        if (early_skip_) {
            inter_satd_ = 0;
            return;
        }
    }

    // Motion search on every reference.
    double best_j = std::numeric_limits<double>::infinity();
    svac3w::Mv best_mv;
    uint32_t best_ref = 0;
    svac3w::Mv best_mvp;
    for (uint32_t r = 0; r < active; r++) {
        const svac3w::Mv mvp = predictor(x, y, n, r);
        std::vector<svac3w::Mv> cands;
        if (parent_mv) cands.push_back(parent_mv[r]);
        if (m3.any && m3.ref == r) cands.push_back(m3.mv);
        for (const auto &[px, py2] : {std::pair<uint32_t, uint32_t>{x - 1, y}, {x, y - 1}, {x + n, y - 1}}) {
            // At the left or top edge x - 1 or y - 1 wraps to a huge value, and this test rejects
            // it together with positions right of the picture.
            if (px >= width_ || py2 >= height_) continue;
            if (order(px, py2) == 0xFFFFFFFFu) continue;
            const Unit &u = unit(px, py2);
            // Vectors to other references are left out, since these candidates are not scaled.
            if (u.ipm == -1 && (uint32_t)u.ref == r) cands.push_back(u.mv);
        }
        // Reads the vector at the block's centre from a map of 4 by 4 units: x 32, y 0 and n 16
        // give column 10 of row 2.
        if (pic_.previous_motion && r == 0) cands.push_back((*pic_.previous_motion)[(size_t)((y + n / 2) / 4) * w4_ + (x + n / 2) / 4]);
        double j = 0;
        const svac3w::Mv mv = motion_search(x, y, n, r, mvp, cands, &j);
        found[r] = mv;
        // Later entries cost more: with three references the index takes 1, 2 and 2 bits. Equal
        // costs keep the lower index.
        j += sqrt_lambda_ * refidx_bits(r, active);
        if (j < best_j) {
            best_j = j;
            best_mv = mv;
            best_ref = r;
            best_mvp = mvp;
        }
    }
    inter_satd_ = std::min(best_j, merge_satd);
    // The searched vector is checked in full only where it predicts better than the
    // merge; otherwise the merge with its residual.
    if ((best_mv == merge_mv && best_ref == merge_ref) || best_j >= merge_satd) {
        // If the early check already coded this merge with its residual, doing it again would give
        // the same leaf.
        if (!direct_done) full(merge_mv, merge_ref, direct_bits, true, my, mb, mr);
        return;
    }
    // The difference is priced against best_mvp, the predictor of the chosen reference. The flag
    // for an empty residual is added in full, once the levels are known.
    const double bits = rate_.skip.bits(false) + rate_.direct.bits(false) + rate_.intra.bits(false) +
                        refidx_bits(best_ref, active) + mvd_bits({best_mv.x - best_mvp.x, best_mv.y - best_mvp.y});
    full(best_mv, best_ref, bits, false, nullptr, nullptr, nullptr);
}

} // namespace svac3enc

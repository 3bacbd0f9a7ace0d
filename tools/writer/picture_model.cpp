#include "svac3w/picture_model.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "svac3w/residual_model.h"

namespace svac3w {

namespace {

constexpr uint32_t kCtu = 32;
constexpr uint32_t kModeIntra = 0;
constexpr uint32_t kModeSkip = 2;

uint32_t log2_of(uint32_t n)
{
    uint32_t k = 0;
    while ((1u << k) < n) k++;
    return k;
}

int32_t clip16(int64_t v) { return (int32_t)std::clamp<int64_t>(v, -32768, 32767); }

// Taps of the angular filters per phase (1/32 sample), by filter type: types 0 and 1
// round by 7 bits, type 2 by 6.
constexpr int32_t kAngularTaps[3][32][4] = {
    {
        {23, 82, 21, 2}, {21, 82, 23, 2}, {19, 82, 25, 2}, {18, 81, 27, 2}, {16, 80, 30, 2}, {15, 79, 32, 2},
        {13, 78, 35, 2}, {12, 77, 37, 2}, {11, 75, 40, 2}, {10, 74, 42, 2}, {9, 72, 45, 2}, {8, 70, 47, 3},
        {7, 68, 50, 3}, {6, 67, 52, 3}, {6, 64, 54, 4}, {5, 62, 57, 4}, {4, 60, 60, 4}, {4, 57, 62, 5},
        {4, 54, 64, 6}, {3, 52, 67, 6}, {3, 50, 68, 7}, {3, 47, 70, 8}, {2, 45, 72, 9}, {2, 42, 74, 10},
        {2, 40, 75, 11}, {2, 37, 77, 12}, {2, 35, 78, 13}, {2, 32, 79, 15}, {2, 30, 80, 16}, {2, 27, 81, 18},
        {2, 25, 82, 19}, {2, 23, 82, 21}
    },
    {
        {11, 106, 12, -1}, {9, 105, 15, -1}, {7, 105, 18, -2}, {6, 103, 21, -2}, {4, 102, 25, -3}, {2, 100, 29, -3},
        {1, 99, 32, -4}, {0, 96, 36, -4}, {-1, 94, 39, -4}, {-2, 92, 43, -5}, {-3, 89, 47, -5}, {-4, 86, 51, -5},
        {-4, 83, 55, -6}, {-5, 80, 59, -6}, {-5, 77, 62, -6}, {-6, 74, 66, -6}, {-6, 70, 70, -6}, {-6, 66, 74, -6},
        {-6, 62, 77, -5}, {-6, 59, 80, -5}, {-6, 55, 83, -4}, {-5, 51, 86, -4}, {-5, 47, 89, -3}, {-5, 43, 92, -2},
        {-4, 39, 94, -1}, {-4, 36, 96, 0}, {-4, 32, 99, 1}, {-3, 29, 100, 2}, {-3, 25, 102, 4}, {-2, 21, 103, 6},
        {-2, 18, 105, 7}, {-1, 15, 105, 9}
    },
    {
        {0, 64, 0, 0}, {-1, 63, 2, 0}, {-2, 62, 4, 0}, {-2, 60, 7, -1}, {-2, 58, 10, -2}, {-3, 57, 12, -2},
        {-4, 56, 14, -2}, {-4, 55, 15, -2}, {-4, 54, 16, -2}, {-5, 53, 18, -2}, {-6, 52, 20, -2}, {-6, 49, 24, -3},
        {-6, 46, 28, -4}, {-5, 44, 29, -4}, {-4, 42, 30, -4}, {-4, 39, 33, -4}, {-4, 36, 36, -4}, {-4, 33, 39, -4},
        {-4, 30, 42, -4}, {-4, 29, 44, -5}, {-4, 28, 46, -6}, {-3, 24, 49, -6}, {-2, 20, 52, -6}, {-2, 18, 53, -5},
        {-2, 16, 54, -4}, {-2, 15, 55, -4}, {-2, 14, 56, -4}, {-2, 12, 57, -3}, {-2, 10, 58, -2}, {-1, 7, 60, -2},
        {0, 4, 62, -2}, {0, 2, 63, -1}
    },
};

// Vertical displacement per column step (1/1024 sample) of the angular modes that
// project onto the left column only, toward the below-left; 0 for every other mode.
int32_t below_left_dy(uint32_t mode)
{
    static constexpr int32_t kLow[8] = {128, 256, 372, 512, 744, 1024, 1408, 2048};  // 25 .. 32
    static constexpr int32_t kHigh[8] = {32, 64, 192, 320, 448, 640, 898, 1168};      // 58 .. 65
    if (mode >= 25 && mode <= 32) return kLow[mode - 25];
    if (mode >= 58 && mode <= 65) return kHigh[mode - 58];
    return 0;
}

// The filter type of a row or column d away from the reference, in a block of n of
// plane c.
uint32_t angular_filter_type(uint32_t c, uint32_t n, uint32_t d)
{
    const uint32_t near = c ? d < 2 : d < 1;
    return n == 4 || (n == 8 && c == 0) ? near + 1 : near;
}

std::string pair_name(const char *what, uint32_t a, uint32_t b)
{
    return std::string(what) + std::to_string(a) + std::to_string(b);
}

} // namespace

PictureModel::PictureModel(uint32_t width, uint32_t height)
    : width_(width), height_(height), rows_((height + kCtu - 1) / kCtu), store_(width, height)
{
    plane_[0].assign((size_t)width_ * rows_ * kCtu, 0);
    plane_[1].assign((size_t)width_ / 2 * rows_ * kCtu / 2, 0);
    plane_[2].assign(plane_[1].size(), 0);
}

void PictureModel::begin_picture(const PictureSetup &s)
{
    setup_ = s;
    std::vector<int32_t> pois;
    std::vector<uint32_t> frames;
    for (const RefPicture &r : s.refs) {
        if (r.picture && (r.picture->width != width_ || r.picture->height != height_))
            throw std::invalid_argument("svac3w: a reference of another size");
        pois.push_back(r.poi);
        frames.push_back(r.frame);
    }
    store_.begin_picture(s.poi, pois, frames);
    // The last CTU row's CUs are rebuilt whole, down to the row's bottom; what they do not
    // write there starts every picture at 128.
    for (uint32_t c = 0; c < 3; c++) {
        const size_t visible = stride(c) * (c ? height_ / 2 : height_);
        std::fill(plane_[c].begin() + (ptrdiff_t)visible, plane_[c].end(), 128);
    }
    below_writer_.assign(width_ / kCtu, "unwritten");
    motion_ = PictureMotion{};
    motion_.width4 = width_ / 4;
    motion_.height4 = height_ / 4;
    motion_.units.assign((size_t)motion_.width4 * motion_.height4, MotionUnit{});
    motion_.chroma_cbf.assign((size_t)(motion_.width4 / 2) * ((motion_.height4 + 1) / 2), 0);
    cus_.clear();
    note(s.p_picture ? "picture.p" : "picture.i");
}

void PictureModel::begin_ctu(const CtuPlace &c)
{
    ctu_ = c;
    next_cu_ = 0;
    coef_off_ = 0;
    tu_first_ = 0;
}

uint8_t *PictureModel::sample(uint32_t c, uint32_t x, uint32_t y) { return &plane_[c][(size_t)y * stride(c) + x]; }

Mv PictureModel::predictor(const PictureMaps &m, uint32_t x, uint32_t y, uint32_t w, uint32_t ref_idx,
                           uint32_t own_order, PredictorTrace *trace) const
{
    return store_.predictor(m, ctu_, x, y, w, ref_idx, own_order, trace);
}

MotionRecord PictureModel::merge_candidate(const PictureMaps &m, uint32_t x, uint32_t y, uint32_t w,
                                           uint32_t own_order, uint32_t *position) const
{
    return store_.with_reference(store_.merge_candidate(m, ctu_, x, y, w, w, own_order, position));
}

void PictureModel::reconstruct(const CtuRecord &rec, const PictureMaps &maps)
{
    for (; next_cu_ < rec.cu_count; next_cu_++) {
        // The decoder checks these before every CU.
        if (coef_off_ > 1023 || tu_first_ > 255) throw std::logic_error("svac3w: a CTU the decoder stops in");
        const CuRecord &cu = rec.cus[next_cu_];
        if (cu.pred_mode == kModeIntra)
            intra_cu(rec, maps, cu);
        else
            inter_cu(rec, maps, cu);
        // Which CU of each CTU column wrote below the picture, for the notes of the reads there.
        if (cu.y0 + (1u << cu.log2_size) > height_)
            below_writer_.at(cu.x0 / kCtu) = cu.pred_mode == kModeIntra ? (cu.pcm_flag ? "pcm" : "intra")
                                            : cu.pred_mode == kModeSkip ? "skip"
                                                                         : "inter";
        coef_off_ += 1u << (2 * cu.log2_size);
        tu_first_ += cu.tu_count;
    }
}

void PictureModel::inter_cu(const CtuRecord &rec, const PictureMaps &maps, const CuRecord &cu)
{
    if (!setup_.p_picture) throw std::logic_error("svac3w: an inter CU in an I picture");
    const uint32_t x = cu.x0, y = cu.y0, n = 1u << cu.log2_size;
    const PuRecord &pu = cu.pu[0];
    CuMotion cm;
    cm.x = x;
    cm.y = y;
    cm.size = n;
    cm.pred_mode = cu.pred_mode;
    cm.merge = pu.mrg_flag != 0;
    cm.merge_idx = pu.mrg_idx;
    const uint32_t own = maps.decode_order.at((size_t)(y / 4) * (width_ / 4) + x / 4);
    MotionRecord r;
    if (!pu.mrg_flag) {
        r.ref_idx = (int8_t)(uint8_t)pu.ref_idx[0];
        cm.predictor = store_.predictor(maps, ctu_, x, y, n, (uint8_t)r.ref_idx, own, &cm.trace);
        r.mv = {clip16((int64_t)cm.predictor.x + pu.mvd[0][0]), clip16((int64_t)cm.predictor.y + pu.mvd[0][1])};
        note("amvp.n" + std::to_string(cm.trace.usable));
        note(cm.trace.third_is_tr ? "amvp.tr" : !cm.trace.tr_available ? "amvp.tr_unavailable"
                                            : cm.trace.tr_intra       ? "amvp.tr_intra"
                                                                      : "amvp.tr_later");
        if (cm.trace.scaled) note("amvp.scaled");
        if (cm.trace.from_above) note("amvp.from_row_above");
        if (y % kCtu == 0 && ctu_.ry > 0 && !ctu_.up) note("amvp.patch_edge");
        if (r.mv.x != (int64_t)cm.predictor.x + pu.mvd[0][0] || r.mv.y != (int64_t)cm.predictor.y + pu.mvd[0][1])
            note("amvp.saturated");
        if (r.ref_idx != 0) note("ref.idx" + std::to_string(r.ref_idx));
        if (std::max(std::abs(pu.mvd[0][0]), std::abs(pu.mvd[0][1])) >= 16384) note("mvd.large");
        if (pu.mvd[0][0] == 0 && pu.mvd[0][1] == 0) note("mvd.zero");
    } else if (pu.mrg_idx == 0) {
        note("merge.idx0");
    } else if (pu.mrg_idx == 3) {
        r = store_.merge_candidate(maps, ctu_, x, y, n, n, own, &cm.merge_position);
        note("merge.pos" + std::to_string(cm.merge_position));
        if (y + n > height_) note("merge.below_picture");
        const uint32_t above = 1u << 2 | 1u << 3 | 1u << 5 | 1u << 6;
        if (y % kCtu == 0 && (above >> cm.merge_position & 1)) note("merge.from_row_above");
    } else {
        throw std::logic_error("svac3w: a merge index the parser never gives");
    }
    r = store_.with_reference(r);
    cm.record = r;
    if (y + n > height_) note("cu.half");
    store_.append(ctu_.ry, x, y, n, n, r);
    for (uint32_t j = 0; j < n && y + j < height_; j += 4)
        for (uint32_t i = 0; i < n; i += 4) motion_.units[(size_t)((y + j) / 4) * motion_.width4 + (x + i) / 4] = {false, 0, r};

    const Mv mv = clip_for_prediction(r.mv, x, y, width_, height_);
    cm.clipped = mv;
    if (mv.x != r.mv.x) note(mv.x < r.mv.x ? "clip.right" : "clip.left");
    if (mv.y != r.mv.y) note(mv.y < r.mv.y ? "clip.bottom" : "clip.top");
    const uint32_t k = (uint8_t)r.ref_idx;
    if (k >= setup_.refs.size() || !setup_.refs[k].picture)
        throw std::logic_error("svac3w: a prediction from a reference outside the model");
    const Yuv &ref = *setup_.refs[k].picture;
    const PlaneView ref_luma{ref.plane[0].data(), width_, height_, width_, 64, 80};
    luma_prediction(ref_luma, (int32_t)x + (mv.x >> 2), (int32_t)y + (mv.y >> 2), (uint32_t)(mv.x & 3),
                    (uint32_t)(mv.y & 3), n, n, sample(0, x, y), stride(0));
    note(pair_name("frac.luma", (uint32_t)(mv.x & 3), (uint32_t)(mv.y & 3)));
    note(pair_name("frac.chroma", (uint32_t)(mv.x & 7), (uint32_t)(mv.y & 7)));
    for (uint32_t c = 1; c < 3; c++) {
        const PlaneView v{ref.plane[c].data(), width_ / 2, height_ / 2, width_ / 2, 32, 40};
        chroma_prediction(v, (int32_t)(x / 2) + (mv.x >> 3), (int32_t)(y / 2) + (mv.y >> 3), (uint32_t)(mv.x & 7),
                          (uint32_t)(mv.y & 7), n / 2, n / 2, sample(c, x / 2, y / 2), stride(c));
    }
    cus_.push_back(cm);
    if (cu.pred_mode == kModeSkip) {
        note("cu.skip");
        return;
    }
    note(pu.mrg_flag ? "cu.direct" : "cu.inter");
    uint32_t luma = coef_off_, chroma = coef_off_ >> 2, group = 0;
    for (uint32_t i = 0; i < cu.tu_count; i++) {
        const TuRecord &t = rec.tus.at(tu_first_ + i);
        const uint32_t tn = 1u << t.log2_size;
        note(std::string("cbf.inter") + std::to_string(tn) + "." + std::to_string(t.cbf_y) + std::to_string(t.cbf_cb) +
             std::to_string(t.cbf_cr));
        if (t.cbf_y) {
            for (uint32_t j = 0; j < tn && t.y + j < height_; j += 4)
                for (uint32_t q = 0; q < tn; q += 4)
                    motion_.units[(size_t)((t.y + j) / 4) * motion_.width4 + (t.x + q) / 4].luma_cbf = 1;
            residual(0, t.x, t.y, t.log2_size, (uint32_t)cu.qp_luma, &rec.coef_y.at(luma));
        }
        luma += tn * tn;
        if (tn >= 8) {
            if (t.cbf_cb || t.cbf_cr)
                for (uint32_t j = 0; j < tn && t.y + j < height_; j += 8)
                    for (uint32_t q = 0; q < tn; q += 8)
                        motion_.chroma_cbf[(size_t)((t.y + j) / 8) * (motion_.width4 / 2) + (t.x + q) / 8] = 1;
            if (t.cbf_cb) residual(1, t.x / 2, t.y / 2, t.log2_size - 1u, (uint32_t)cu.qp_cb, &rec.coef_cb.at(chroma));
            if (t.cbf_cr) residual(2, t.x / 2, t.y / 2, t.log2_size - 1u, (uint32_t)cu.qp_cr, &rec.coef_cr.at(chroma));
            chroma += tn * tn / 4;
        } else if (++group == 4) {
            // The group's chroma sits at its first TU, with the flags of its last.
            const TuRecord &f = rec.tus.at(tu_first_ + i - 3);
            if (t.cbf_cb) residual(1, f.x / 2, f.y / 2, 2, (uint32_t)cu.qp_cb, &rec.coef_cb.at(chroma));
            if (t.cbf_cr) residual(2, f.x / 2, f.y / 2, 2, (uint32_t)cu.qp_cr, &rec.coef_cr.at(chroma));
            note(std::string("cbf.inter_parts_chroma.") + std::to_string(t.cbf_cb) + std::to_string(t.cbf_cr));
            chroma += 16;
            group = 0;
        }
    }
}

void PictureModel::residual(uint32_t c, uint32_t x, uint32_t y, uint32_t log2n, uint32_t qp, const int16_t *levels)
{
    const uint32_t n = 1u << log2n;
    add_residual(block_residual(levels, qp, log2n), n, sample(c, x, y), stride(c));
}

PictureModel::Avail PictureModel::intra_avail(const PictureMaps &m, uint32_t x, uint32_t y, uint32_t size) const
{
    const bool l = ctu_.left || x % kCtu != 0;
    const bool t = ctu_.up || y % kCtu != 0;
    const bool tl = (x | y) % kCtu == 0 ? ctu_.up_left : l && t;
    // Below-left: the unit under the block's bottom-left corner, inside the CTU and the
    // picture, and decoded before the block.
    const uint32_t bottom = std::min(ctu_.ry * kCtu + kCtu, height_);
    const uint32_t ux = x / 4, uy = y / 4, us = size / 4;
    const auto order = [&](uint32_t ux4, uint32_t uy4) { return m.decode_order.at((size_t)uy4 * m.stride + ux4); };
    const bool bl = l && uy + us < bottom / 4 && order(ux - 1, uy + us) < order(ux, uy);
    return {l, t, tl, bl};
}

// Modes whose top reference never reaches past the block's own width (the corner apart),
// so that the above-right continuation plays no part: the left column may continue
// below-left.
void PictureModel::predict_intra(uint32_t c, uint32_t x, uint32_t y, uint32_t n, uint32_t mode, Avail a)
{
    const uint32_t s = c ? 1 : 0;
    const uint32_t bx = x >> s, by = y >> s, k = log2_of(n);
    const uint32_t ext = n << s;
    if (y + ext > height_) {
        const std::string left = a.l ? below_writer_.at((x - 1) / kCtu) : "no_left";
        note(c ? "below.chroma" + std::to_string(mode) : "below.luma" + std::to_string(mode) + "." + left);
    }
    const size_t st = stride(c);
    const uint32_t left_count = a.bl ? n + ((std::min(y + 2 * ext, height_) - (y + ext)) >> s) : a.l ? n : 0;
    if (a.bl && left_count > n) note("intra.below_left");
    std::vector<int32_t> top(n), left(2 * n);
    for (uint32_t i = 0; i < n; i++) top[i] = a.t ? *sample(c, bx + i, by - 1) : 128;
    for (uint32_t i = 0; i < 2 * n; i++)
        left[i] = left_count ? *sample(c, bx - 1, by + std::min(i, left_count - 1)) : 128;
    const int32_t corner = a.tl ? *sample(c, bx - 1, by - 1) : a.t ? top[0] : a.l ? left[0] : 128;
    auto top_at = [&](int32_t i) { return i < 0 ? corner : top[(size_t)i]; };
    auto left_at = [&](int32_t i) { return i < 0 ? corner : left[(size_t)std::min(i, 2 * (int32_t)n - 1)]; };
    const int32_t ni = (int32_t)n;
    uint8_t *dst = sample(c, bx, by);
    auto put = [&](uint32_t i, uint32_t j, int64_t v) { dst[j * st + i] = (uint8_t)std::clamp<int64_t>(v, 0, 255); };
    switch (mode) {
    case 0: {
        int32_t sum_t = 0, sum_l = 0;
        for (uint32_t i = 0; i < n; i++) {
            sum_t += top[i];
            sum_l += left[i];
        }
        int32_t dc = 128;
        if (a.l && a.t)
            dc = (sum_t + sum_l + ni) >> (k + 1);
        else if (a.l)
            dc = (sum_l + ni / 2) >> k;
        else if (a.t)
            dc = (sum_t + ni / 2) >> k;
        for (uint32_t j = 0; j < n; j++)
            for (uint32_t i = 0; i < n; i++) put(i, j, dc);
        break;
    }
    case 1: {
        static constexpr int32_t kIm[4] = {13, 17, 5, 11}, kIs[4] = {7, 10, 11, 15};
        const int32_t h = ni / 2, im = kIm[k - 2], is = kIs[k - 2];
        int32_t ch = 0, cv = 0;
        for (int32_t i = 1; i <= h; i++) {
            ch += i * (top_at(h - 1 + i) - top_at(h - 1 - i));
            cv += i * (left_at(h - 1 + i) - left_at(h - 1 - i));
        }
        const int32_t b = (ch * 32 * im + (1 << (is - 1))) >> is;
        const int32_t cc = (cv * 32 * im + (1 << (is - 1))) >> is;
        const int32_t av = 16 * (left[n - 1] + top[n - 1]);
        for (int32_t j = 0; j < ni; j++)
            for (int32_t i = 0; i < ni; i++)
                put((uint32_t)i, (uint32_t)j, (av + (i - (h - 1)) * b + (j - (h - 1)) * cc + 16) >> 5);
        break;
    }
    case 2: {
        const int64_t ta = top[n - 1], lb = left[n - 1], w = ((ta + lb + 1) & ~1LL) - ta - lb;
        for (int64_t j = 0; j < ni; j++)
            for (int64_t i = 0; i < ni; i++) {
                const int64_t hh = ((left[(size_t)j] << k) + (i + 1) * (ta - left[(size_t)j])) << k;
                const int64_t vv = ((top[(size_t)i] << k) + (j + 1) * (lb - top[(size_t)i])) << k;
                put((uint32_t)i, (uint32_t)j, (hh + vv + i * j * w + (1LL << (2 * k))) >> (2 * k + 1));
            }
        break;
    }
    case 12:
        for (uint32_t j = 0; j < n; j++)
            for (uint32_t i = 0; i < n; i++) put(i, j, top[i]);
        break;
    case 24:
        for (uint32_t j = 0; j < n; j++)
            for (uint32_t i = 0; i < n; i++) put(i, j, left[j]);
        break;
    default: {
        const int32_t dy = below_left_dy(mode);
        if (dy == 0) throw std::logic_error("svac3w: an intra mode outside the model");
        for (uint32_t i = 0; i < n; i++) {
            const int32_t o = dy * (int32_t)(i + 1), base = o >> 10;
            const uint32_t type = angular_filter_type(c, n, i);
            const int32_t *t = kAngularTaps[type][(o >> 5) & 31];
            const int32_t round = type == 2 ? 6 : 7;
            for (uint32_t j = 0; j < n; j++) {
                const int32_t p = base + (int32_t)j;
                const int32_t sum =
                    t[0] * left_at(p - 1) + t[1] * left_at(p) + t[2] * left_at(p + 1) + t[3] * left_at(p + 2);
                put(i, j, (sum + (1 << (round - 1))) >> round);
            }
        }
        break;
    }
    }
}

void PictureModel::intra_cu(const CtuRecord &rec, const PictureMaps &maps, const CuRecord &cu)
{
    const uint32_t n = 1u << cu.log2_size;
    if (cu.pcm_flag) {
        note("cu.pcm");
        // Every plane takes the low bytes of its buffer, whatever coded the chroma.
        const int16_t *src[3] = {&rec.coef_y.at(coef_off_), &rec.coef_cb.at(coef_off_ / 4),
                                 &rec.coef_cr.at(coef_off_ / 4)};
        for (uint32_t c = 0; c < 3; c++) {
            const uint32_t m = c ? n / 2 : n, s = c ? 1 : 0;
            for (uint32_t j = 0; j < m; j++)
                for (uint32_t i = 0; i < m; i++)
                    *sample(c, (cu.x0 >> s) + i, (cu.y0 >> s) + j) = (uint8_t)(uint16_t)src[c][j * m + i];
        }
    } else {
        note(cu.part_mode == 3 ? "cu.intra_parts" : "cu.intra");
        uint32_t luma = coef_off_, chroma = coef_off_ / 4, group = 0;
        for (uint32_t i = 0; i < cu.tu_count; i++) {
            const TuRecord &t = rec.tus.at(tu_first_ + i);
            uint32_t quadrant = 0;
            if (cu.part_mode == 3) {
                const uint32_t half = n / 2;
                quadrant = (t.x >= cu.x0 + half ? 1 : 0) + (t.y >= cu.y0 + half ? 2 : 0);
            }
            if (luma > 1023 || chroma > 255) break;
            const uint32_t tn = 1u << t.log2_size;
            const Avail a = intra_avail(maps, t.x, t.y, tn);
            const uint32_t mode = cu.luma_ipm[quadrant];
            note("intra.mode" + std::to_string(mode));
            predict_intra(0, t.x, t.y, tn, mode, a);
            if (tn >= 8) {
                if (t.cbf_y) residual(0, t.x, t.y, t.log2_size, (uint32_t)cu.qp_luma, &rec.coef_y.at(luma));
                for (uint32_t c = 1; c < 3; c++) {
                    predict_intra(c, t.x, t.y, tn / 2, cu.chroma_ipm, a);
                    if (c == 1 ? t.cbf_cb : t.cbf_cr)
                        residual(c, t.x / 2, t.y / 2, t.log2_size - 1u, (uint32_t)(c == 1 ? cu.qp_cb : cu.qp_cr),
                                 c == 1 ? &rec.coef_cb.at(chroma) : &rec.coef_cr.at(chroma));
                }
                chroma += tn * tn / 4;
                luma += tn * tn;
                continue;
            }
            if (t.cbf_y) {
                if (t.y < height_) motion_.units[(size_t)(t.y / 4) * motion_.width4 + t.x / 4].luma_cbf = 1;
                residual(0, t.x, t.y, 2, (uint32_t)cu.qp_luma, &rec.coef_y.at(luma));
            }
            luma += 16;
            if (++group == 4) {
                const TuRecord &f = rec.tus.at(tu_first_ + i - 3);
                const Avail fa = intra_avail(maps, f.x, f.y, 8);
                for (uint32_t c = 1; c < 3; c++) {
                    predict_intra(c, f.x, f.y, 4, cu.chroma_ipm, fa);
                    if (c == 1 ? t.cbf_cb : t.cbf_cr)
                        residual(c, f.x / 2, f.y / 2, 2, (uint32_t)(c == 1 ? cu.qp_cb : cu.qp_cr),
                                 c == 1 ? &rec.coef_cb.at(chroma) : &rec.coef_cr.at(chroma));
                }
                chroma += 16;
                group = 0;
            }
        }
    }
    for (uint32_t j = 0; j < n && cu.y0 + j < height_; j += 4)
        for (uint32_t i = 0; i < n; i += 4)
            motion_.units[(size_t)((cu.y0 + j) / 4) * motion_.width4 + (cu.x0 + i) / 4].intra = true;
}

Yuv PictureModel::end_picture()
{
    store_.end_picture();
    Yuv out = Yuv::filled(width_, height_, 0, 0, 0);
    for (uint32_t c = 0; c < 3; c++) {
        const size_t w = out.w(c);
        for (uint32_t y = 0; y < out.h(c); y++)
            std::copy_n(plane_[c].begin() + (ptrdiff_t)(y * w), w, out.plane[c].begin() + (ptrdiff_t)(y * w));
    }
    return out;
}

} // namespace svac3w

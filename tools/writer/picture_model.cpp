/*
 * Rebuilds pictures from CTU records as a decoder would: it predicts each CU from neighbouring
 * samples or a reference picture, adds the residual, and notes by name the cases it meets. A
 * picture runs from begin_picture through begin_ctu and reconstruct for each CTU to end_picture,
 * which returns the visible samples. The sample planes, the motion store and the cursors into the
 * current CTU's coefficients and TUs are shared state, so CUs must come in coding order. Per-unit
 * motion and coded-block flags are gathered alongside the samples.
 */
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

int32_t clip16(int64_t v) { return (int32_t)std::clamp<int64_t>(v, -32768, 32767); }

// The numbers are joined without a separator, which stays unambiguous because the callers pass
// single digits (0 to 7): "frac.luma" with 1 and 3 gives "frac.luma13".
std::string pair_name(const char *what, uint32_t a, uint32_t b)
{
    return std::string(what) + std::to_string(a) + std::to_string(b);
}

} // namespace

PictureModel::PictureModel(uint32_t width, uint32_t height)
    : width_(width), height_(height), rows_((height + kCtu - 1) / kCtu), store_(width, height)
{
    // Planes reach down to the bottom of the last CTU row, since CUs there are rebuilt whole. A
    // height of 112 gives 4 rows, so 128 luma and 64 chroma lines.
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
        // A null reference is accepted here; inter_cu throws only if a CU predicts from it.
        if (r.picture && (r.picture->width != width_ || r.picture->height != height_))
            throw std::invalid_argument("svac3w: a reference of another size");
        pois.push_back(r.poi);
        frames.push_back(r.frame);
    }
    store_.begin_picture(s.poi, pois, frames);
    // The last CTU row's CUs are rebuilt whole, down to the row's bottom; what they do not
    // write there starts every picture at 128.
    for (uint32_t c = 0; c < 3; c++) {
        // Index of the first sample below the picture. At 96x112 luma this is 10752 of 12288, so
        // the last 16 lines are filled; the visible lines keep their old samples until CUs
        // overwrite them.
        const size_t visible = stride(c) * (c ? height_ / 2 : height_);
        std::fill(plane_[c].begin() + (ptrdiff_t)visible, plane_[c].end(), 128);
    }
    // One entry per whole 32-sample column, 3 for a width of 96. Access goes through at(), so a
    // column beyond these throws.
    below_writer_.assign(width_ / kCtu, "unwritten");
    motion_ = PictureMotion{};
    motion_.width4 = width_ / 4;
    motion_.height4 = height_ / 4;
    motion_.units.assign((size_t)motion_.width4 * motion_.height4, MotionUnit{});
    // One flag per 8x8 luma area, shared by both chroma planes; an odd count of 4-sample rows is
    // rounded up.
    motion_.chroma_cbf.assign((size_t)(motion_.width4 / 2) * ((motion_.height4 + 1) / 2), 0);
    cus_.clear();
    note(s.p_picture ? "picture.p" : "picture.i");
}

// Coefficient and TU positions count from the start of a CTU's record, so this must run before the
// first reconstruct of each CTU.
void PictureModel::begin_ctu(const CtuPlace &c)
{
    ctu_ = c;
    next_cu_ = 0;
    coef_off_ = 0;
    tu_first_ = 0;
}

// Coordinates are in plane c's own samples, so chroma callers halve them first. Lines below the
// picture are valid down to the end of the CTU row; nothing is checked.
uint8_t *PictureModel::sample(uint32_t c, uint32_t x, uint32_t y) { return &plane_[c][(size_t)y * stride(c) + x]; }

Mv PictureModel::predictor(const PictureMaps &m, uint32_t x, uint32_t y, uint32_t w, uint32_t ref_idx,
                           uint32_t own_order, PredictorTrace *trace) const
{
    return store_.predictor(m, ctu_, x, y, w, ref_idx, own_order, trace);
}

// Makes the same two store calls as inter_cu does for merge index 3, so a caller asking just
// before the CU is rebuilt gets the record that CU will use.
MotionRecord PictureModel::merge_candidate(const PictureMaps &m, uint32_t x, uint32_t y, uint32_t w,
                                           uint32_t own_order, uint32_t *position) const
{
    return store_.with_reference(store_.merge_candidate(m, ctu_, x, y, w, w, own_order, position));
}

// Resumes at next_cu_, so it can be called again as the record grows without rebuilding earlier
// CUs.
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
        // Coefficients lie in coding order, one per luma sample: a 16x16 CU moves the offset by
        // 256. Chroma offsets are a quarter of it, and a 32x32 CU brings it to 1024, past which no
        // CU may follow.
        coef_off_ += 1u << (2 * cu.log2_size);
        tu_first_ += cu.tu_count;
    }
}

// Finds the motion first, by predictor plus difference or by merging, stores it, then writes the
// prediction into the planes and adds the residual on top. A skip CU ends after the prediction.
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
        // The sum is taken in 64 bits and then saturated: 32760 plus 20 gives 32767, not a wrapped
        // negative.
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
        // Index 0 looks at no neighbour; r keeps its default value until with_reference below.
        note("merge.idx0");
    } else if (pu.mrg_idx == 3) {
        r = store_.merge_candidate(maps, ctu_, x, y, n, n, own, &cm.merge_position);
        note("merge.pos" + std::to_string(cm.merge_position));
        if (y + n > height_) note("merge.below_picture");
        // Bit mask of the merge positions that count as lying above: 2, 3, 5 and 6. At the top
        // line of a CTU those belong to the CTU row above.
        const uint32_t above = 1u << 2 | 1u << 3 | 1u << 5 | 1u << 6;
        if (y % kCtu == 0 && (above >> cm.merge_position & 1)) note("merge.from_row_above");
    } else {
        throw std::logic_error("svac3w: a merge index the parser never gives");
    }
    r = store_.with_reference(r);
    cm.record = r;
    if (y + n > height_) note("cu.half");
    // Appended only after the search above, so a CU's own motion never enters its own prediction.
    store_.append(ctu_.ry, x, y, n, n, r);
    // Units exist only inside the picture, so the rows of a CU that hang below it are left out.
    for (uint32_t j = 0; j < n && y + j < height_; j += 4)
        for (uint32_t i = 0; i < n; i += 4) motion_.units[(size_t)((y + j) / 4) * motion_.width4 + (x + i) / 4] = {false, 0, r};

    // Only the sample fetch uses the clipped vector; the store and the motion units keep the
    // unclipped one.
    const Mv mv = clip_for_prediction(r.mv, x, y, width_, height_);
    cm.clipped = mv;
    if (mv.x != r.mv.x) note(mv.x < r.mv.x ? "clip.right" : "clip.left");
    if (mv.y != r.mv.y) note(mv.y < r.mv.y ? "clip.bottom" : "clip.top");
    // A negative index turns into a large one here, -1 into 255, so the size check below also
    // covers it.
    const uint32_t k = (uint8_t)r.ref_idx;
    if (k >= setup_.refs.size() || !setup_.refs[k].picture)
        throw std::logic_error("svac3w: a prediction from a reference outside the model");
    const Yuv &ref = *setup_.refs[k].picture;
    const PlaneView ref_luma{ref.plane[0].data(), width_, height_, width_, 64, 80};
    // Luma vectors are in quarter samples. The arithmetic shift rounds down and the mask gives the
    // matching positive fraction: -5 splits into -2 and 3, that is -2 + 3/4 = -1.25.
    luma_prediction(ref_luma, (int32_t)x + (mv.x >> 2), (int32_t)y + (mv.y >> 2), (uint32_t)(mv.x & 3),
                    (uint32_t)(mv.y & 3), n, n, sample(0, x, y), stride(0));
    note(pair_name("frac.luma", (uint32_t)(mv.x & 3), (uint32_t)(mv.y & 3)));
    note(pair_name("frac.chroma", (uint32_t)(mv.x & 7), (uint32_t)(mv.y & 7)));
    for (uint32_t c = 1; c < 3; c++) {
        const PlaneView v{ref.plane[c].data(), width_ / 2, height_ / 2, width_ / 2, 32, 40};
        // The same vector counts eighths of a chroma sample: -5 splits into -1 and 3, or -0.625,
        // which equals -1.25 luma samples.
        chroma_prediction(v, (int32_t)(x / 2) + (mv.x >> 3), (int32_t)(y / 2) + (mv.y >> 3), (uint32_t)(mv.x & 7),
                          (uint32_t)(mv.y & 7), n / 2, n / 2, sample(c, x / 2, y / 2), stride(c));
    }
    cus_.push_back(cm);
    if (cu.pred_mode == kModeSkip) {
        note("cu.skip");
        return;
    }
    note(pu.mrg_flag ? "cu.direct" : "cu.inter");
    // luma and chroma walk the coefficient buffers TU by TU; group counts 4x4 TUs until four of
    // them share one chroma block.
    uint32_t luma = coef_off_, chroma = coef_off_ >> 2, group = 0;
    for (uint32_t i = 0; i < cu.tu_count; i++) {
        const TuRecord &t = rec.tus.at(tu_first_ + i);
        const uint32_t tn = 1u << t.log2_size;
        note(std::string("cbf.inter") + std::to_string(tn) + "." + std::to_string(t.cbf_y) + std::to_string(t.cbf_cb) +
             std::to_string(t.cbf_cr));
        if (t.cbf_y) {
            // The flag is set on every 4x4 unit the TU covers inside the picture, not just on its
            // first.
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
            // Four 4x4 luma TUs cover 8x8 samples, so each chroma plane has a single 4x4 block, 16
            // coefficients, for the group.
            if (t.cbf_cb) residual(1, f.x / 2, f.y / 2, 2, (uint32_t)cu.qp_cb, &rec.coef_cb.at(chroma));
            if (t.cbf_cr) residual(2, f.x / 2, f.y / 2, 2, (uint32_t)cu.qp_cr, &rec.coef_cr.at(chroma));
            note(std::string("cbf.inter_parts_chroma.") + std::to_string(t.cbf_cb) + std::to_string(t.cbf_cr));
            chroma += 16;
            group = 0;
        }
    }
}

// Adds to what the plane already holds, so the prediction must be written first. Position and
// log2n are in plane c's samples.
void PictureModel::residual(uint32_t c, uint32_t x, uint32_t y, uint32_t log2n, uint32_t qp, const int16_t *levels)
{
    const uint32_t n = 1u << log2n;
    add_residual(block_residual(levels, qp, log2n), n, sample(c, x, y), stride(c));
}

// Position and size are in luma samples, also when the result serves chroma.
IntraAvail PictureModel::intra_flags(const PictureMaps &maps, uint32_t x, uint32_t y, uint32_t size) const
{
    IntraPlace p;
    p.ctu = ctu_;
    p.width = width_;
    p.height = height_;
    p.decode_order = maps.decode_order.data();
    p.stride4 = maps.stride;
    return intra_avail(p, x, y, size);
}

// Takes x and y in luma samples for every plane but n in the plane's own samples; ext is the luma
// size covered, so a 4x4 chroma block has ext 8.
void PictureModel::predict_intra(uint32_t c, uint32_t x, uint32_t y, uint32_t n, uint32_t mode, const IntraAvail &a)
{
    const uint32_t s = c ? 1 : 0;
    if (mode == kModePcm || mode >= kIntraModes) throw std::logic_error("svac3w: an intra mode outside the model");
    const uint32_t ext = n << s;
    if (y + ext > height_) {
        // The left neighbour's column is that of x - 1, which relies on a.l being set only when x
        // is above 0.
        const std::string left = a.l ? below_writer_.at((x - 1) / kCtu) : "no_left";
        note(c ? "below.chroma" + std::to_string(mode) : "below.luma" + std::to_string(mode) + "." + left);
    }
    // Noted only if some below-left lines are inside the picture. With height 112 and ext 8, y =
    // 96 counts (112 > 104) and y = 104 does not (112 > 112 fails).
    if (a.bl && std::min(y + 2 * ext, height_) > y + ext) note("intra.below_left");
    // References are read from the planes being rebuilt, so earlier blocks must already have their
    // residual added.
    const IntraRefs r = intra_refs(plane_[c].data(), stride(c), c, x, y, n, a, width_, height_);
    intra_predict(r, c, mode, sample(c, x >> s, y >> s), stride(c));
}

// PCM CUs are copied straight from the coefficient buffers. Otherwise each TU is predicted and
// completed before the next, because later TUs may predict from its samples.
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
                // Quadrants run left to right, then down. In a 16x16 CU at (32, 0), the TU at (40,
                // 8) gets 1 + 2 = 3; without the split, mode 0 of the list serves the whole CU.
                quadrant = (t.x >= cu.x0 + half ? 1 : 0) + (t.y >= cu.y0 + half ? 2 : 0);
            }
            // Ends the TU walk once an offset leaves the CTU's 1024 luma or 256 chroma
            // coefficients; reconstruct still advances by the full CU size.
            if (luma > 1023 || chroma > 255) break;
            const uint32_t tn = 1u << t.log2_size;
            const IntraAvail a = intra_flags(maps, t.x, t.y, tn);
            const uint32_t mode = cu.luma_ipm[quadrant];
            note("intra.mode" + std::to_string(mode));
            predict_intra(0, t.x, t.y, tn, mode, a);
            if (tn >= 8) {
                if (t.cbf_y) residual(0, t.x, t.y, t.log2_size, (uint32_t)cu.qp_luma, &rec.coef_y.at(luma));
                for (uint32_t c = 1; c < 3; c++) {
                    // Chroma reuses the TU's luma availability, as both cover the same area.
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
                // A TU wholly below the picture has no motion unit to mark.
                if (t.y < height_) motion_.units[(size_t)(t.y / 4) * motion_.width4 + t.x / 4].luma_cbf = 1;
                residual(0, t.x, t.y, 2, (uint32_t)cu.qp_luma, &rec.coef_y.at(luma));
            }
            luma += 16;
            if (++group == 4) {
                const TuRecord &f = rec.tus.at(tu_first_ + i - 3);
                // The group's chroma block spans 8x8 luma samples, so availability is worked out
                // afresh for that area from the first TU's corner.
                const IntraAvail fa = intra_flags(maps, f.x, f.y, 8);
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
    // Marks the CU's units as intra, again only for rows inside the picture.
    for (uint32_t j = 0; j < n && cu.y0 + j < height_; j += 4)
        for (uint32_t i = 0; i < n; i += 4)
            motion_.units[(size_t)((cu.y0 + j) / 4) * motion_.width4 + (cu.x0 + i) / 4].intra = true;
}

// Closes the motion store and copies out the visible lines, dropping those below the picture: for
// a height of 112, 112 of the 128 luma lines. Plane and output rows are equally wide, so one
// offset serves both.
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

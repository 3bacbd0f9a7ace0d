/*
 * Models the decoder's inter prediction: it stores motion per picture, derives motion vector
 * predictors and merge candidates from neighbouring blocks, and builds luma and chroma prediction
 * samples. For each picture, begin_picture sets the references, append records each coded block's
 * motion, predictor and merge_candidate read it back, and end_picture clears it. Records live in
 * one pool divided by CTU row, and a map of 4x4 units holds each unit's index within its row's
 * segment. The caller's PictureMaps tell which units are inter coded and in what order they were
 * coded.
 */
#include "svac3w/inter_model.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace svac3w {

namespace {

constexpr uint32_t kCtu = 32;

int32_t clip16(int64_t v) { return (int32_t)std::clamp<int64_t>(v, -32768, 32767); }

// Signed 32-bit results of products the stream can drive past 32 bits: the low 32 bits,
// as the decoder's arithmetic keeps them, without overflowing here.
int32_t wrap32(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }

// Division truncates toward zero, so mean(-3, 0) is -1, where a right shift would give -2.
int32_t mean(int32_t a, int32_t b) { return (a + b) / 2; }

// Rows are for fractions 1 to 3; fraction 0 has no row and needs no filter. Each row sums to 64,
// which the later shift by 6 removes, so a flat area of 100 stays (6400 + 32) >> 6 = 100. The
// third row mirrors the first.
constexpr int32_t kLumaTaps[3][8] = {{-1, 4, -10, 57, 19, -7, 3, -1},
                                     {-1, 4, -11, 40, 40, -11, 4, -1},
                                     {-1, 3, -7, 19, 57, -10, 4, -1}};
// Rows are for fractions 1 to 7, again with a sum of 64 each, and row 7 - f mirrors row f - 1 for
// fraction f of 1 to 3.
constexpr int32_t kChromaTaps[7][4] = {{-4, 62, 6, 0},   {-6, 56, 15, -1}, {-5, 47, 25, -3}, {-4, 36, 36, -4},
                                       {-3, 25, 47, -5}, {-1, 15, 56, -6}, {0, 6, 62, -4}};

uint8_t clip8(int32_t v) { return (uint8_t)std::clamp(v, 0, 255); }

// The separable prediction both planes share: the tap table of each fraction (null for
// fraction 0), Taps taps of which Before lie before the sample. The reference window is
// read once, through the padding rules, and filtered from there.
template <int Taps, int Before>
void predict(const PlaneView &ref, int32_t x, int32_t y, const int32_t *hx, const int32_t *vy, uint32_t w,
             uint32_t h, uint8_t *dst, size_t stride)
{
    // The window and the intermediate array are fixed stack buffers sized for 64x64 blocks, so
    // this test must come before anything is copied.
    if (w > 64 || h > 64) throw std::invalid_argument("svac3w: prediction block size");
    const uint32_t ww = w + Taps - 1, wh = h + Taps - 1;
    uint8_t win[(64 + Taps - 1) * (64 + Taps - 1)];
    // The filter starts Before samples ahead of the block. Signed 64-bit positions let the window
    // begin left of or above the picture without wrapping.
    const int64_t x0 = (int64_t)x - Before, y0 = (int64_t)y - Before;
    if (x0 >= 0 && y0 >= 0 && x0 + ww <= ref.width && y0 + wh <= ref.height) {
        // Inside the picture the padding rules change nothing.
        for (uint32_t r = 0; r < wh; r++)
            std::copy_n(ref.data + (size_t)(y0 + r) * ref.stride + (size_t)x0, ww, win + (size_t)r * ww);
    } else {
        // The corners decide whether any read leaves the padding; inside it every read
        // is the nearest picture sample.
        (void)ref.at(x0, y0);
        (void)ref.at(x0 + ww - 1, y0 + wh - 1);
        // Column clamping is the same for each row, so it is worked out once and reused.
        uint32_t cols[64 + Taps - 1];
        for (uint32_t i = 0; i < ww; i++) cols[i] = (uint32_t)std::clamp<int64_t>(x0 + i, 0, ref.width - 1);
        for (uint32_t r = 0; r < wh; r++) {
            const uint8_t *line = ref.data + (size_t)std::clamp<int64_t>(y0 + r, 0, ref.height - 1) * ref.stride;
            for (uint32_t i = 0; i < ww; i++) win[(size_t)r * ww + i] = line[cols[i]];
        }
    }
    const uint8_t *o = win + (size_t)Before * ww + Before;  // the block's first sample
    if (!hx && !vy) {
        for (uint32_t j = 0; j < h; j++) std::copy_n(o + (size_t)j * ww, w, dst + j * stride);
        return;
    }
    // Horizontal sum for one sample, neither rounded nor shifted. It reads hx, so it may only be
    // called when there is a horizontal fraction.
    auto row_sum = [&](const uint8_t *p) {
        int32_t s = 0;
        for (int k = 0; k < Taps; k++) s += hx[k] * p[k - Before];
        return s;
    };
    if (!vy) {
        for (uint32_t j = 0; j < h; j++)
            for (uint32_t i = 0; i < w; i++) dst[j * stride + i] = clip8((row_sum(o + (size_t)j * ww + i) + 32) >> 6);
        return;
    }
    if (!hx) {
        for (uint32_t j = 0; j < h; j++)
            for (uint32_t i = 0; i < w; i++) {
                int32_t s = 0;
                // The row index goes negative for the first taps, which is valid because o lies
                // Before rows into the window.
                for (int k = 0; k < Taps; k++) s += vy[k] * o[((int64_t)j + k - Before) * (int64_t)ww + i];
                dst[j * stride + i] = clip8((s + 32) >> 6);
            }
        return;
    }
    // First pass unshifted over the rows the vertical taps need, then the second pass:
    // its sum shifted by 6 and limited to 16 bits before the final rounding.
    int32_t t[(64 + Taps - 1) * 64];
    for (uint32_t r = 0; r < wh; r++)
        for (uint32_t i = 0; i < w; i++) t[r * w + i] = row_sum(win + (size_t)r * ww + Before + i);
    for (uint32_t j = 0; j < h; j++)
        for (uint32_t i = 0; i < w; i++) {
            int32_t v = 0;
            // Row 0 of t is already Before rows above the block, so no offset is subtracted here.
            // The two passes multiply by 64 each: a flat 100 gives 409600, then 6400 after the
            // first shift, then 100.
            for (int k = 0; k < Taps; k++) v += vy[k] * t[(j + (uint32_t)k) * w + i];
            const int32_t u = std::clamp(v >> 6, -32768, 32767);
            dst[j * stride + i] = clip8((u + 32) >> 6);
        }
}

} // namespace

// Despite the name, returns the mean of two of the three values. If all are non-zero and one
// differs in sign, the two with equal signs are averaged: (2, 20, -1) gives 11. Otherwise the
// closest pair is averaged, so (0, 8, 10) gives 9. Ties prefer a with b, then b with c.
int32_t mvp_median(int32_t a, int32_t b, int32_t c)
{
    if (a != 0 && b != 0 && c != 0) {
        const bool pa = a > 0, pb = b > 0, pc = c > 0;
        if (pa == pb && pb != pc) return mean(a, b);
        if (pa == pc && pa != pb) return mean(a, c);
        if (pb == pc && pa != pb) return mean(b, c);
    }
    const int64_t dab = std::llabs((int64_t)a - b), dac = std::llabs((int64_t)a - c), dbc = std::llabs((int64_t)b - c);
    if (dab <= std::min(dac, dbc)) return mean(a, b);
    if (dbc <= dac) return mean(b, c);
    return mean(a, c);
}

// Ratio of two distances in fixed point, where 16384 means 1; a zero distance also gives 1. The
// division truncates before the multiplication, and that order affects results: 2 over 4 gives
// 8192, but 6 over 6 gives 2730 * 6 = 16380, not 16384.
int32_t scale_factor(int32_t d_cur, int32_t d_nb)
{
    if (d_cur == 0 || d_nb == 0) return 16384;
    return wrap32((int64_t)(16384 / d_nb) * d_cur);
}

int32_t scale_component(int32_t v, int32_t factor)
{
    const int64_t p = (int64_t)v * factor;
    if (p == 0) return 0;
    // Negative products are rounded by magnitude, so halves go away from zero on both sides: with
    // factor 8192, 3 becomes 2 and -3 becomes -2.
    return clip16(p > 0 ? (p + 8192) >> 14 : -((8192 - p) >> 14));
}

// Limits a quarter-sample vector so that the block's position stays between -39 and the picture
// size plus 7. At x = 0 in a width of 64 the horizontal range is -156 to 284. Blocks further right
// get less room to the right and more to the left.
Mv clip_for_prediction(Mv mv, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    auto clip = [](int32_t v, int64_t pos, int64_t size) {
        const int64_t hi = (size - pos) * 4 + 28, lo = (-39 - pos) * 4;
        return (int32_t)std::max<int64_t>(std::min<int64_t>(v, hi), lo);
    };
    return {clip(mv.x, x, width), clip(mv.y, y, height)};
}

// The padding is virtual: data holds picture samples only, pad_x and pad_y bound how far outside a
// read may go, and such a read returns the nearest edge sample.
uint8_t PlaneView::at(int64_t x, int64_t y) const
{
    if (x < -(int64_t)pad_x || x >= (int64_t)width + pad_x || y < -(int64_t)pad_y || y >= (int64_t)height + pad_y)
        throw std::logic_error("svac3w: a reference read outside the padded plane");
    const int64_t cx = std::clamp<int64_t>(x, 0, width - 1), cy = std::clamp<int64_t>(y, 0, height - 1);
    return data[(size_t)cy * stride + (size_t)cx];
}

void luma_prediction(const PlaneView &ref, int32_t x, int32_t y, uint32_t fx, uint32_t fy, uint32_t w, uint32_t h,
                     uint8_t *dst, size_t stride)
{
    if (fx > 3 || fy > 3) throw std::invalid_argument("svac3w: luma fraction");
    // A null table tells predict to skip that direction, and fx - 1 is valid because fraction 0
    // never reaches the lookup.
    predict<8, 3>(ref, x, y, fx ? kLumaTaps[fx - 1] : nullptr, fy ? kLumaTaps[fy - 1] : nullptr, w, h, dst, stride);
}

void chroma_prediction(const PlaneView &ref, int32_t x, int32_t y, uint32_t fx, uint32_t fy, uint32_t w, uint32_t h,
                       uint8_t *dst, size_t stride)
{
    if (fx > 7 || fy > 7) throw std::invalid_argument("svac3w: chroma fraction");
    predict<4, 1>(ref, x, y, fx ? kChromaTaps[fx - 1] : nullptr, fy ? kChromaTaps[fy - 1] : nullptr, w, h, dst,
                  stride);
}

// Reserves one record per 4x4 unit, with the height rounded up to whole CTU rows: 64x48 gives 16
// units across, 2 rows and 256 records. Since max4_ is computed from w4_ and rows_, those two must
// be declared before it in the class.
MotionStore::MotionStore(uint32_t width, uint32_t height)
    : width_(width), height_(height), w4_(width / 4), rows_((height + kCtu - 1) / kCtu), max4_(w4_ * rows_ * 8)
{
    if (width == 0 || width % kCtu || height == 0 || height % 16)
        throw std::invalid_argument("svac3w: motion store picture size");
    pool_.assign(max4_, MotionRecord{});
    idx_.assign(max4_, 0);
    num_.assign(rows_, 0);
}

// Resets the record counts but neither the records nor idx_. Call end_picture for the previous
// picture first, because it needs the old counts to know what to clear.
void MotionStore::begin_picture(int32_t poi, const std::vector<int32_t> &ref_poi,
                                const std::vector<uint32_t> &ref_frame)
{
    poi_ = poi;
    ref_poi_ = ref_poi;
    ref_frame_ = ref_frame;
    std::fill(num_.begin(), num_.end(), 0u);
}

int32_t MotionStore::ref_poi(uint32_t ref_idx) const
{
    // Entries past the list are cleared in the decoder's lists.
    return ref_idx < ref_poi_.size() ? ref_poi_[ref_idx] : 0;
}

// Raster index of the 4x4 unit holding a sample: in a picture 64 wide, (36, 8) gives 2 * 16 + 9 =
// 41.
uint32_t MotionStore::unit(uint32_t x, uint32_t y) const { return (y >> 2) * w4_ + (x >> 2); }

// Motion is read only where this is -1, so the 0 returned outside the map makes a unit count as
// having none.
int8_t MotionStore::ipm(const PictureMaps &m, uint32_t u) const { return u < m.ipm.size() ? m.ipm[u] : 0; }

uint32_t MotionStore::order(const PictureMaps &m, uint32_t u) const
{
    return u < m.decode_order.size() ? m.decode_order[u] : 0;
}

// idx_ is relative to a CTU row's segment, so ry must be the row that contains y. The wrong row
// would fetch another block's record without an error.
const MotionRecord &MotionStore::record_at(uint32_t x, uint32_t y, uint32_t ry) const
{
    const uint32_t u = unit(x, y);
    if (u >= max4_ || ry >= rows_) throw std::logic_error("svac3w: a motion record outside the store");
    const size_t k = segment(ry) + idx_[u];
    if (k >= pool_.size()) throw std::logic_error("svac3w: a motion index outside the store");
    return pool_[k];
}

// Predicts a vector from the left, above and above-right neighbours, with above-left standing in
// when above-right cannot be used. Each vector is scaled to the current reference distance before
// they are combined. A unit index past the store gives an empty result with guard set in the
// trace, not an exception.
Mv MotionStore::predictor(const PictureMaps &m, const CtuPlace &c, uint32_t x, uint32_t y, uint32_t w,
                          uint32_t ref_idx, uint32_t own_order, PredictorTrace *trace) const
{
    PredictorTrace tr;
    const uint32_t xin = x % kCtu, yin = y % kCtu;
    const bool top_edge = yin == 0;
    const uint32_t up_row = top_edge ? c.ry - 1 : c.ry;
    struct Nb {
        uint32_t px, py, row;
        bool avail;
    };
    Nb l{x - 1, y, c.ry, c.left || xin != 0};
    Nb t{x, y - 1, up_row, c.up || yin != 0};
    // If the block ends at the CTU's right edge, this neighbour is in the next CTU column. It can
    // be used only from the CTU's top line, where it belongs to the row above; further down it
    // would lie in the CTU to the right.
    Nb n3{x + w, y - 1, up_row, xin + w == kCtu ? yin == 0 && c.up_right : t.avail};
    tr.tr_available = n3.avail;
    // The above-right unit's maps are read only once its index is known to lie inside them.
    bool tr_ok = false;
    if (n3.avail) {
        const uint32_t u = unit(n3.px, n3.py);
        if (u >= max4_) {
            tr.guard = true;
            if (trace) *trace = tr;
            return {};
        }
        tr.tr_intra = ipm(m, u) != -1;
        tr.tr_later = !(order(m, u) < own_order);
        tr_ok = !tr.tr_intra && !tr.tr_later;
    }
    if (tr_ok) {
        tr.third_is_tr = true;
    } else {
        n3 = {x - 1, y - 1, up_row, xin == 0 && yin == 0 ? c.up_left : l.avail && t.avail};
    }
    Nb *nbs[3] = {&l, &t, &n3};
    for (Nb *n : nbs)
        if (n->avail && unit(n->px, n->py) >= max4_) {
            tr.guard = true;
            if (trace) *trace = tr;
            return {};
        }
    // Distances are doubled. With the picture at 8, a reference at 6 gives 4 and a neighbour's
    // reference at 4 gives 8, so the factor is 8192 and a component of 12 becomes 6.
    const int32_t d_cur = wrap32(2 * ((int64_t)poi_ - ref_poi(ref_idx)));
    Mv v[3];
    bool usable[3] = {};
    for (int i = 0; i < 3; i++) {
        const Nb &n = *nbs[i];
        if (!n.avail || ipm(m, unit(n.px, n.py)) != -1) continue;
        usable[i] = true;
        tr.usable++;
        if (n.row != c.ry) tr.from_above++;
        const MotionRecord &r = record_at(n.px, n.py, n.row);
        // The cast through uint8_t turns an index of -1 into 255, which ref_poi answers with 0
        // unless the list is that long.
        const int32_t d_nb = wrap32(2 * ((int64_t)poi_ - ref_poi((uint32_t)(uint8_t)r.ref_idx)));
        const int32_t f = scale_factor(d_cur, d_nb);
        if (f != 16384) tr.scaled = true;
        v[i] = {scale_component(r.mv.x, f), scale_component(r.mv.y, f)};
    }
    if (trace) *trace = tr;
    // With exactly two usable neighbours, the unused slot still enters the choice with its default
    // value. A single usable neighbour is returned as scaled below.
    if (tr.usable >= 2) return {mvp_median(v[0].x, v[1].x, v[2].x), mvp_median(v[0].y, v[1].y, v[2].y)};
    for (int i = 0; i < 3; i++)
        if (usable[i]) return v[i];
    return {};
}

// Returns the motion of the first usable neighbour in a fixed order and reports its place, 1 to 6,
// through position, or 0 if there is none. The order of the table therefore defines the reported
// number.
MotionRecord MotionStore::merge_candidate(const PictureMaps &m, const CtuPlace &c, uint32_t x, uint32_t y,
                                          uint32_t w, uint32_t h, uint32_t own_order, uint32_t *position) const
{
    const uint32_t xin = x % kCtu, yin = y % kCtu;
    const uint32_t up_row = y % kCtu == 0 ? c.ry - 1 : c.ry;
    const bool left = c.left || xin != 0;
    const bool up = c.up || yin != 0;
    struct Pos {
        uint32_t px, py, row;
        bool avail;
    };
    const Pos pos[6] = {
        {x - 1, y + h - 1, c.ry, left},
        {x + w - 1, y - 1, up_row, up},
        {x + w, y - 1, up_row, xin + w == kCtu ? c.up_right && yin == 0 : up},
        {x - 1, y, c.ry, left},
        {x, y - 1, up_row, up},
        {x - 1, y - 1, up_row, xin == 0 && yin == 0 ? c.up_left : left && up},
    };
    for (uint32_t i = 0; i < 6; i++) {
        const Pos &p = pos[i];
        if (!p.avail) continue;
        const uint32_t u = unit(p.px, p.py);
        if (u >= max4_) throw std::logic_error("svac3w: a merge position outside the maps");
        // Only the above-right position extends past the block's right edge, so it alone needs the
        // check that it was coded earlier.
        if (i == 2 && !(order(m, u) < own_order)) continue;
        if (ipm(m, u) != -1) continue;
        if (position) *position = i + 1;
        MotionRecord r = record_at(p.px, p.py, p.row);
        // The stored frame number is dropped; with_reference sets it from the current picture's
        // list.
        r.ref_frame = 0;
        return r;
    }
    if (position) *position = 0;
    return {};
}

MotionRecord MotionStore::with_reference(MotionRecord r) const
{
    r.list_used = 1;
    const uint32_t k = (uint8_t)r.ref_idx;
    r.ref_frame = k < ref_frame_.size() ? ref_frame_[k] : 0;
    return r;
}

// Stores one record for the CU and points each of its 4x4 units at it, so a 16x8 CU added as the
// sixth in its row sets 8 units to index 5. ry must be the CTU row containing y, as readers look
// there.
void MotionStore::append(uint32_t ry, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const MotionRecord &r)
{
    // A row has 8 * w4_ units and thus room for that many records; one more would run into the
    // next row's segment.
    if (ry >= rows_ || num_[ry] >= 8 * w4_) throw std::logic_error("svac3w: a CTU row's motion segment is full");
    const uint32_t k = num_[ry]++;
    pool_[segment(ry) + k] = r;
    for (uint32_t j = 0; j < h / 4; j++)
        for (uint32_t i = 0; i < w / 4; i++) {
            const uint32_t u = unit(x + 4 * i, y + 4 * j);
            if (u >= max4_) throw std::logic_error("svac3w: a CU outside the motion store");
            idx_[u] = k;
        }
}

// Clears just the records in use, as counted by num_. Indexes left over in idx_ then point at
// default records until new ones are appended.
void MotionStore::end_picture()
{
    for (uint32_t r = 0; r < rows_; r++)
        std::fill_n(pool_.begin() + (ptrdiff_t)segment(r), num_[r], MotionRecord{});
}

} // namespace svac3w

// Motion of inter CUs as the decoder derives it, written out from the coding rules: the
// motion store of a picture, the motion-vector predictor (left, above, above-right or
// above-left neighbours, scaled by picture distance, then the median), the merge
// candidates, the clipping of vectors against the padded reference planes and the
// 8-tap quarter-sample and 4-tap eighth-sample interpolation. It shares nothing with
// the decoder; the stream writer uses it to turn the vector it wants into a coded
// difference and to compute expected pictures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "svac3w/ctu_writer.h"

namespace svac3w {

// A motion vector in quarter luma samples (eighth chroma samples), each component in
// the signed 16-bit range.
struct Mv {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Mv &) const = default;
};

// The list-0 half of a motion record; P pictures never use list 1, whose fields the
// decoder leaves at zero.
struct MotionRecord {
    Mv mv;                   // as derived: never the vector clipped for prediction
    uint8_t list_used = 0;   // 1 once the record belongs to an inter CU
    int8_t ref_idx = 0;      // list-0 reference index
    uint32_t ref_frame = 0;  // the reference picture (RefPicture::frame of that entry)
    bool operator==(const MotionRecord &) const = default;
};

// The CTU being reconstructed and its neighbour flags: the CTU above, left, above-left,
// above-right exists and lies in the same patch.
struct CtuPlace {
    uint32_t rx = 0;
    uint32_t ry = 0;
    bool up = false;
    bool left = false;
    bool up_left = false;
    bool up_right = false;
};

// The median of three predictor components.
int32_t mvp_median(int32_t a, int32_t b, int32_t c);
// The Q14 factor that takes a neighbour's vector from its reference distance d_nb to the
// current one d_cur (both twice the display-order distance).
int32_t scale_factor(int32_t d_cur, int32_t d_nb);
// One component scaled by a factor: rounded half away from zero, clipped to 16 bits.
int32_t scale_component(int32_t v, int32_t factor);
// The vector of a CU at (x, y) limited so that its reference block stays within the
// padding of a width x height picture; the record keeps the vector it was given.
Mv clip_for_prediction(Mv mv, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// A reference plane with its padding: a sample outside the picture is the nearest edge
// sample, as border extension leaves it. Reads beyond the padding (pad_x columns,
// pad_y rows) would leave the reference buffer and throw std::logic_error.
struct PlaneView {
    const uint8_t *data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    size_t stride = 0;
    uint32_t pad_x = 0;
    uint32_t pad_y = 0;

    uint8_t at(int64_t x, int64_t y) const;
};

// Prediction of a w x h block from the reference block whose top-left integer sample is
// (x, y), at the fractions fx, fy (luma: quarters 0..3; chroma: eighths 0..7).
void luma_prediction(const PlaneView &ref, int32_t x, int32_t y, uint32_t fx, uint32_t fy, uint32_t w, uint32_t h,
                     uint8_t *dst, size_t stride);
void chroma_prediction(const PlaneView &ref, int32_t x, int32_t y, uint32_t fx, uint32_t fy, uint32_t w, uint32_t h,
                       uint8_t *dst, size_t stride);

// How a predictor or merge candidate was found.
struct PredictorTrace {
    uint32_t usable = 0;       // neighbours L, T and the third that were usable
    bool third_is_tr = false;  // the third neighbour was the above-right one
    bool tr_available = false; // the above-right position was available by the flags
    bool tr_intra = false;     // ... but intra
    bool tr_later = false;     // ... but not decoded before the PU
    bool scaled = false;       // a factor other than 16384 was applied
    uint32_t from_above = 0;   // usable neighbours found in the CTU row above
    bool guard = false;        // a neighbour's map index lay outside the maps
};

// The motion store of the decoder: one segment of records per CTU row, a per-4x4 index
// into its row's segment that is never cleared, and a count per row. It covers pictures
// of one size (the maps are addressed with its 4x4 row length). The per-4x4 intra modes
// and decode order come from the writer's maps; units below the picture, which those
// maps do not hold, read as the decoder's creation left them (mode 0, order 0).
class MotionStore {
public:
    MotionStore(uint32_t width, uint32_t height);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // A new picture: no record used. ref_poi and ref_frame: per list-0 entry, the
    // reference's display-order value and identity.
    void begin_picture(int32_t poi, const std::vector<int32_t> &ref_poi, const std::vector<uint32_t> &ref_frame);
    // The predictor of the w x h PU at (x, y) with reference index ref_idx, whose top-left
    // unit has decode-order number own_order, in the CTU c.
    Mv predictor(const PictureMaps &m, const CtuPlace &c, uint32_t x, uint32_t y, uint32_t w, uint32_t ref_idx,
                 uint32_t own_order, PredictorTrace *trace = nullptr) const;
    // The spatial merge candidate of the w x h PU at (x, y): the record of the first
    // position that is available and inter, unscaled, without its reference picture;
    // all zero when none qualifies. *position: 1..6, or 0 for none.
    MotionRecord merge_candidate(const PictureMaps &m, const CtuPlace &c, uint32_t x, uint32_t y, uint32_t w,
                                 uint32_t h, uint32_t own_order, uint32_t *position = nullptr) const;
    // The record of a CU of the picture, its reference picture filled in from ref_idx.
    MotionRecord with_reference(MotionRecord r) const;
    // Appends the record of the w x h CU at (x, y) of CTU row ry.
    void append(uint32_t ry, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const MotionRecord &r);
    // The record of the 4x4 unit holding (x, y), found in the segment of CTU row ry.
    const MotionRecord &record_at(uint32_t x, uint32_t y, uint32_t ry) const;
    // After the picture's last patch: the records used are zeroed; the counts stay.
    void end_picture();

    int32_t poi() const { return poi_; }
    int32_t ref_poi(uint32_t ref_idx) const;

private:
    uint32_t unit(uint32_t x, uint32_t y) const;
    int8_t ipm(const PictureMaps &m, uint32_t u) const;
    uint32_t order(const PictureMaps &m, uint32_t u) const;
    size_t segment(uint32_t ry) const { return (size_t)ry * 8 * w4_; }

    uint32_t width_, height_, w4_, rows_, max4_;
    std::vector<MotionRecord> pool_;
    std::vector<uint32_t> idx_;
    std::vector<uint32_t> num_;
    int32_t poi_ = 0;
    std::vector<int32_t> ref_poi_;
    std::vector<uint32_t> ref_frame_;
};

} // namespace svac3w

// Expected reconstruction of I and P pictures before the loop filters: every CU of a
// parsed CTU rebuilt the way the decoder rebuilds it, in decoding order. Inter and
// skipped CUs take their motion from the motion store (predictor plus difference, or a
// merge candidate), are predicted from the padded reference pictures and get their
// residual per transform block; PCM CUs copy their samples; intra CUs are predicted in
// any of the 66 modes from the unfiltered picture (the intra model). The picture is held
// down to its last CTU row's bottom: that row's CUs are rebuilt whole, and what they do
// not write below the picture is 128 in every picture.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "svac3w/ctu_writer.h"
#include "svac3w/inter_model.h"
#include "svac3w/intra_model.h"
#include "svac3w/yuv.h"

namespace svac3w {

// One list-0 entry of the picture being reconstructed.
struct RefPicture {
    const Yuv *picture = nullptr;  // the reference as the decoder outputs it
    int32_t poi = 0;               // its display-order value
    uint32_t frame = 0;            // its identity: equal for entries naming one picture
};

struct PictureSetup {
    bool p_picture = false;
    int32_t poi = 0;                // display-order value of the picture
    std::vector<RefPicture> refs;   // list 0, by reference index
};

// What boundary strength reads of a 4x4 luma unit of a reconstructed picture.
struct MotionUnit {
    bool intra = false;    // the unit's intra mode is set: an intra CU, PCM included
    uint8_t luma_cbf = 0;  // luma coefficients: inter TUs, and the 4x4 TUs of intra CUs
    MotionRecord motion;   // the record of the unit's inter CU; zero for other units
    bool operator==(const MotionUnit &) const = default;
};

struct PictureMotion {
    uint32_t width4 = 0;
    uint32_t height4 = 0;
    std::vector<MotionUnit> units;    // width4 a row
    std::vector<uint8_t> chroma_cbf;  // per 8x8 luma area, width4 / 2 a row: chroma coefficients of inter TUs of 8 and more

    const MotionUnit &at(uint32_t x, uint32_t y) const { return units.at((size_t)(y / 4) * width4 + x / 4); }
    uint8_t chroma_cbf_at(uint32_t x, uint32_t y) const { return chroma_cbf.at((size_t)(y / 8) * (width4 / 2) + x / 8); }
};

// How the model derived the motion of one inter CU.
struct CuMotion {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t size = 0;
    uint32_t pred_mode = 0;       // 1 inter, 2 skipped
    bool merge = false;
    uint32_t merge_idx = 0;
    uint32_t merge_position = 0;  // merge index 3: the position that supplied it, 0 for none
    Mv predictor;                 // coded difference: the predictor it was added to
    PredictorTrace trace;
    MotionRecord record;
    Mv clipped;                   // the vector the prediction used
};

class PictureModel {
public:
    // Every picture has this coded size.
    PictureModel(uint32_t width, uint32_t height);

    void begin_picture(const PictureSetup &s);
    void begin_ctu(const CtuPlace &c);
    // Reconstructs the complete CUs of the CTU record not reconstructed yet, in order:
    // called while the CTU is being written it catches up, afterwards it finishes the CTU.
    // maps: the picture's maps with every leaf written so far.
    void reconstruct(const CtuRecord &rec, const PictureMaps &maps);
    // The unfiltered picture; its motion stays readable until the next picture.
    Yuv end_picture();

    // What a PU at (x, y) of the current CTU would get now.
    Mv predictor(const PictureMaps &m, uint32_t x, uint32_t y, uint32_t w, uint32_t ref_idx, uint32_t own_order,
                 PredictorTrace *trace = nullptr) const;
    MotionRecord merge_candidate(const PictureMaps &m, uint32_t x, uint32_t y, uint32_t w, uint32_t own_order,
                                 uint32_t *position = nullptr) const;

    const PictureMotion &motion() const { return motion_; }
    const std::vector<CuMotion> &cu_motion() const { return cus_; }
    // How often each branch of the derivations was taken, over every picture so far.
    const std::map<std::string, uint64_t> &choices() const { return choices_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

private:
    void inter_cu(const CtuRecord &rec, const PictureMaps &maps, const CuRecord &cu);
    void intra_cu(const CtuRecord &rec, const PictureMaps &maps, const CuRecord &cu);
    void predict_intra(uint32_t c, uint32_t x, uint32_t y, uint32_t n, uint32_t mode, const IntraAvail &a);
    IntraAvail intra_flags(const PictureMaps &maps, uint32_t x, uint32_t y, uint32_t size) const;
    void residual(uint32_t c, uint32_t x, uint32_t y, uint32_t log2n, uint32_t qp, const int16_t *levels);
    uint8_t *sample(uint32_t c, uint32_t x, uint32_t y);
    size_t stride(uint32_t c) const { return c ? width_ / 2 : width_; }
    void note(const std::string &what) { choices_[what]++; }

    uint32_t width_, height_, rows_;
    MotionStore store_;
    PictureSetup setup_;
    CtuPlace ctu_;
    uint32_t next_cu_ = 0, coef_off_ = 0, tu_first_ = 0;
    std::array<std::vector<uint8_t>, 3> plane_;  // rows down to the last CTU row's bottom
    std::vector<std::string> below_writer_;      // per CTU column: the kind of its CU that reached below the picture
    std::vector<int8_t> intra_;                  // per 4x4: -1 not intra
    PictureMotion motion_;
    std::vector<CuMotion> cus_;
    std::map<std::string, uint64_t> choices_;
};

} // namespace svac3w

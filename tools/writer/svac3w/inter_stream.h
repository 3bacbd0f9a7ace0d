// Whole streams of I and P pictures with their expected pictures: the sequence header
// and PPS once, then per picture a picture header with explicit reference lists and one
// patch NAL unit per patch row, whose CTUs the caller decides. Every CTU is
// reconstructed by the picture model as it is written, so the expected pictures, the
// motion of every CU and the records the parser should produce come with the bytes.
// Inter leaves may ask for a motion vector instead of a difference: the writer's own
// predictor turns the vector into the difference, or into a merge when one gives it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "svac3w/ctu_writer.h"
#include "svac3w/filter_model.h"
#include "svac3w/headers.h"
#include "svac3w/nal.h"
#include "svac3w/picture_model.h"
#include "svac3w/random_stream.h"

namespace svac3w {

struct InterStreamConfig {
    uint32_t width = 64;         // coded size: a multiple of 32
    uint32_t height = 64;        // a multiple of 16
    uint32_t qp = 32;            // every patch's QP
    uint32_t patch_height = 0;   // CTU rows per patch; 0: one patch
    bool loop_filter = false;    // the PPS enables the loop filter
    uint32_t first_doi = 0;      // decode order index of the first picture
    bool records = true;         // keep the parser's expected records of every CTU
    bool sao = false;            // the sequence enables SAO, every patch for all three components
    bool history = true;         // keep the outputs of every picture; false: of the last one only
};

struct PicturePlan {
    bool p_picture = false;
    uint32_t doi_step = 1;        // decode order index advance from the previous picture
    // List 0 as decode-order distances back; list 1 repeats it. Every entry keeps its
    // picture as a reference; a P picture predicts from the first `active` ones.
    std::vector<uint32_t> refs;
    uint32_t active = 0;          // 0: every entry
    // Written when the PPS enables the loop filter with its parameters.
    int32_t lf_alpha_offset = 0;
    int32_t lf_beta_offset = 0;
    int32_t cb_qp_offset = 0;     // the picture's chroma QP offsets
    int32_t cr_qp_offset = 0;
    int32_t qp = -1;              // the picture's QP, 0..63; -1: the stream's
};

// With the loop filter on: the output picture made from a picture's unfiltered
// reconstruction, its per-4x4 motion data and its CTU records and maps. Later pictures
// predict from what it returns. Without one the writer's filter model runs.
using LoopFilterModel =
    std::function<Yuv(const Yuv &unfiltered, const PictureMotion &motion, const ExpectedPicture &picture)>;

// The filter model's input of a written picture: its CUs with their coded-block marks,
// its maps and its per-4x4 motion; the header values are the caller's.
FilterInput filter_input(const ExpectedPicture &picture, const PictureMotion &motion);
// The same built CTU by CTU: in holds the CUs of every CTU (add_ctu); this adds the maps
// and the motion.
void finish_filter_input(FilterInput &in, const PictureMaps &maps, const PictureMotion &motion);

// An inter leaf that is to get this vector: `merge` lets the writer code it as a merge
// (skipped when it has no residual) where a merge candidate gives exactly the vector
// and reference; otherwise the difference from the predictor is coded. Merge index 0
// stands for a temporal candidate that the decoder does not derive (it logs and takes
// the zero vector); `zero_merge` lets the writer use it for a zero vector on entry 0.
struct MotionTarget {
    Mv mv;
    uint32_t ref_idx = 0;
    bool merge = false;
    bool zero_merge = true;
};

class InterStream {
public:
    explicit InterStream(const InterStreamConfig &c);

    const InterStreamConfig &config() const { return cfg_; }
    SeqHeader &seq_header() { return sqh_; }  // change before the first picture
    Pps &pps() { return pps_; }
    void set_loop_filter_model(LoopFilterModel m) { filter_ = std::move(m); }

    // Writes one picture and returns its expected output picture. decide gives the
    // decisions of CTU (rx, ry), in decoding order.
    const Yuv &picture(const PicturePlan &plan, const std::function<CtuDecision(uint32_t rx, uint32_t ry)> &decide);

    // An inter leaf of the CU at (x, y) of the picture being decided, with the residual
    // levels of d (prediction fields are replaced).
    LeafDecision to_vector(uint32_t x, uint32_t y, const MotionTarget &t, LeafDecision d = {});

    // The expected pictures in output order, which is decoding order, and their
    // reconstructions before the loop filter.
    const std::vector<Yuv> &pictures() const { return pictures_; }
    const std::vector<Yuv> &unfiltered() const { return unfiltered_; }
    // The motion of the CUs of each picture and its per-4x4 motion data.
    const std::vector<std::vector<CuMotion>> &cu_motion() const { return cu_motion_; }
    const std::vector<PictureMotion> &motion() const { return motion_; }
    const PictureModel &model() const { return *model_; }
    const std::vector<uint8_t> &bytes() const { return nal_.data(); }
    // Hands over the bytes written so far; later pictures continue the stream.
    std::vector<uint8_t> take_bytes() { return nal_.take(); }
    // The stream with the records the decoder's parser should hold for every CTU.
    const RandomStream &expectation() const { return expect_; }
    // The reference pictures the decoder must be able to hold.
    uint32_t max_refs() const { return max_refs_; }

private:
    struct Frame {
        uint32_t id;
        int32_t dtr;
        int32_t poi;
        Yuv picture;
    };
    void start();
    void hook(const LeafPlace &p, LeafDecision &d);
    CtuPlace place(uint32_t rx, uint32_t ry) const;

    InterStreamConfig cfg_;
    SeqHeader sqh_;
    Pps pps_;
    std::unique_ptr<CtuWriter> ctu_;
    std::unique_ptr<PictureModel> model_;
    NalStream nal_;
    uint32_t count_ = 0;
    uint32_t doi_ = 0;
    int32_t doi_cycle_ = 0;
    std::vector<Frame> dpb_;
    std::map<std::pair<uint32_t, uint32_t>, MotionTarget> targets_;
    std::vector<Yuv> pictures_;
    std::vector<Yuv> unfiltered_;
    LoopFilterModel filter_;
    std::vector<std::vector<CuMotion>> cu_motion_;
    std::vector<PictureMotion> motion_;
    RandomStream expect_;
    uint32_t max_refs_ = 0;
};

} // namespace svac3w

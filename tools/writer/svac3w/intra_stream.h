// Whole streams of I pictures: the sequence header and PPS once, then per picture a
// picture header and one patch NAL unit per patch, whose CTUs the caller decides. QPs
// are fixed per patch; the loop filter and SAO are switched as the caller asks. Each
// picture leaves the decisions the loop filters read, for the expected picture.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "svac3w/ctu_writer.h"
#include "svac3w/filter_model.h"
#include "svac3w/headers.h"
#include "svac3w/nal.h"

namespace svac3w {

struct IntraStreamConfig {
    uint32_t width = 64;   // a multiple of 32
    uint32_t height = 64;  // a multiple of 16
    uint32_t qp = 32;
    bool loop_filter = false;
    std::array<bool, 3> sao{};  // the patches' SAO switches
    uint32_t patch_height = 0;  // CTU rows per patch; 0: one patch a picture
    bool cross_patch_filter = false;
    bool loop_filter_params = false;  // picture headers code the loop-filter offsets
    bool patch_qp = false;            // patch headers code their QPs
};

// Header values of one picture. Empty lists give every patch the stream's QP and SAO
// switches.
struct IntraPictureParams {
    int32_t alpha_offset = 0;  // with loop_filter_params
    int32_t beta_offset = 0;
    bool chroma_qp_offsets = false;
    int32_t cb_qp_offset = 0;  // coded values: the decoder keeps their low 8 bits
    int32_t cr_qp_offset = 0;
    std::vector<uint32_t> patch_qp;  // with patch_qp: 0..63 per patch
    std::vector<std::array<bool, 3>> patch_sao;
};

class IntraStream {
public:
    explicit IntraStream(const IntraStreamConfig &c);

    const IntraStreamConfig &config() const { return cfg_; }
    // Headers as they will be written; change them before the first picture.
    SeqHeader &seq_header() { return sqh_; }
    Pps &pps() { return pps_; }

    // Writes one picture, deciding its CTUs in raster order. Decode order indices
    // count up from 0.
    void picture(const std::function<CtuDecision(uint32_t rx, uint32_t ry)> &decide,
                 const IntraPictureParams &params = {});

    uint32_t pictures() const { return count_; }
    uint32_t patches() const;
    // The patch of CTU row ry, and its first CTU row.
    uint32_t patch_of_row(uint32_t ry) const;
    uint32_t first_row_of(uint32_t patch) const;
    // What the loop filters read of the last picture written.
    const FilterInput &filter_input() const { return filter_; }
    const std::vector<uint8_t> &bytes() const { return nal_.data(); }

private:
    IntraStreamConfig cfg_;
    SeqHeader sqh_;
    Pps pps_;
    std::unique_ptr<CtuWriter> ctu_;  // made at the first picture, from the headers
    NalStream nal_;
    FilterInput filter_;
    uint32_t count_ = 0;
};

} // namespace svac3w

// Whole streams of I pictures: the sequence header and PPS once, then per picture a
// picture header and one patch NAL unit whose CTUs the caller decides. The pictures
// use a fixed QP; the loop filter and SAO are switched as the caller asks.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "svac3w/ctu_writer.h"
#include "svac3w/headers.h"
#include "svac3w/nal.h"

namespace svac3w {

struct IntraStreamConfig {
    uint32_t width = 64;   // a multiple of 32
    uint32_t height = 64;  // a multiple of 16
    uint32_t qp = 32;
    bool loop_filter = false;
    std::array<bool, 3> sao{};  // the patches' SAO switches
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
    void picture(const std::function<CtuDecision(uint32_t rx, uint32_t ry)> &decide);

    uint32_t pictures() const { return count_; }
    const std::vector<uint8_t> &bytes() const { return nal_.data(); }

private:
    IntraStreamConfig cfg_;
    SeqHeader sqh_;
    Pps pps_;
    std::unique_ptr<CtuWriter> ctu_;  // made at the first picture, from the headers
    NalStream nal_;
    uint32_t count_ = 0;
};

} // namespace svac3w

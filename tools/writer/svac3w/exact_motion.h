// P pictures that decode exactly to a target picture: an area that one of the given
// vectors predicts exactly from the reference becomes an inter CU without residual (a
// merge where one gives that vector), flat areas become DC leaves as in the exact intra
// coder, and what is left goes as PCM.
#pragma once
#include <cstdint>
#include <vector>

#include "svac3w/inter_stream.h"

namespace svac3w {

class ExactMotionCoder {
public:
    ExactMotionCoder(InterStream &s, uint32_t qp) : s_(s), qp_(qp) {}

    // CTU (rx, ry) of target, predicted from ref (list-0 entry 0) by the first of the
    // candidates that is exact; larger CUs are tried before smaller ones.
    CtuDecision ctu(const Yuv &target, const Yuv &ref, const std::vector<Mv> &candidates, uint32_t rx, uint32_t ry);

    uint32_t inter_leaves() const { return inter_; }
    uint32_t dc_leaves() const { return dc_; }
    uint32_t pcm_leaves() const { return pcm_; }

private:
    TreeDecision node(uint32_t x, uint32_t y, uint32_t n, uint32_t rows, bool quad_ok);
    bool exact(uint32_t x, uint32_t y, uint32_t n, uint32_t rows, Mv v) const;

    InterStream &s_;
    uint32_t qp_;
    const Yuv *target_ = nullptr;
    const Yuv *ref_ = nullptr;
    const std::vector<Mv> *cand_ = nullptr;
    uint32_t inter_ = 0, dc_ = 0, pcm_ = 0;
};

} // namespace svac3w

// Estimates of the bits the syntax of a decision takes, without coding it: flags by the
// share of ones the previous picture of the same type coded (as the adaptive contexts
// learn it), the rest by the length of its binarisation.
#pragma once
#include <cmath>
#include <cstdint>

#include "svac3w/inter_model.h"

namespace svac3enc {

class Flag {
public:
    Flag() { update(); }
    // The bits of one bin, from the counts so far.
    double bits(bool one) const { return one ? bits1_ : bits0_; }
    void count(bool one)
    {
        ones_ += one;
        total_++;
        update();
    }
    // What the next picture starts from: these counts with less weight.
    Flag aged() const
    {
        Flag f;
        f.ones_ = ones_ / 4;
        f.total_ = total_ / 4;
        f.update();
        return f;
    }

private:
    void update()
    {
        const double p = (ones_ + 0.5) / (total_ + 1.0);
        bits1_ = -std::log2(p);
        bits0_ = -std::log2(1.0 - p);
    }

    uint32_t ones_ = 1;
    uint32_t total_ = 2;
    double bits0_ = 1, bits1_ = 1;
};

struct RateModel {
    Flag split;
    Flag skip;
    Flag direct;
    Flag intra;  // prediction mode intra in a P picture
    Flag mpm;
    Flag cbf[3];
    Flag ctp_zero;

    RateModel aged() const
    {
        RateModel r;
        r.split = split.aged();
        r.skip = skip.aged();
        r.direct = direct.aged();
        r.intra = intra.aged();
        r.mpm = mpm.aged();
        for (int c = 0; c < 3; c++) r.cbf[c] = cbf[c].aged();
        r.ctp_zero = ctp_zero.aged();
        return r;
    }
};

inline double eg0_length(uint32_t v)
{
    uint32_t k = 0;
    while ((v + 1) >> (k + 1)) k++;
    return 2.0 * k + 1;
}

// One motion-vector difference component: three context bins, then parity and an
// exp-Golomb rest, and the sign.
inline double mvd_component_bits(int32_t d)
{
    const uint32_t m = (uint32_t)(d < 0 ? -d : d);
    if (m < 3) return m + 1.0 + (m ? 1.0 : 0.0);
    return 3.0 + 1.0 + eg0_length((m - 3) >> 1) + 1.0;
}

inline double mvd_bits(svac3w::Mv d) { return mvd_component_bits(d.x) + mvd_component_bits(d.y); }

inline double refidx_bits(uint32_t idx, uint32_t active)
{
    if (active <= 1) return 0;
    return idx + (idx + 1 < active ? 1.0 : 0.0);
}

// Chroma modes other than the luma mode: a zero run over the candidates that remain.
inline double chroma_mode_bits(uint32_t luma, uint32_t chroma)
{
    if (chroma == luma) return 0.6;
    static constexpr uint32_t kCand[4] = {0, 24, 12, 2};
    uint32_t pos = 0;
    for (uint32_t m : kCand) {
        if (m == luma) continue;
        if (m == chroma) break;
        pos++;
    }
    return 1.4 + std::min(pos + 1, 3u);
}

} // namespace svac3enc

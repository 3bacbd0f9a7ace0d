#include "rate_control.h"

#include <algorithm>
#include <cmath>

namespace svac3enc {

RateControl::RateControl(uint32_t qp, uint32_t kbps, double fps) : qp_(qp), fixed_(kbps == 0)
{
    if (!fixed_) target_ = kbps * 1000.0 / std::max(fps, 1.0);
}

uint32_t RateControl::qp(bool intra) const
{
    if (fixed_) return (uint32_t)qp_;
    // I pictures a few steps finer: later P pictures predict from them.
    const double q = intra ? qp_ - 3 : qp_;
    return (uint32_t)std::clamp(std::lround(q), 1L, 63L);
}

void RateControl::update(bool intra, uint32_t qp, uint64_t bits)
{
    if (fixed_) return;
    spent_ += (double)bits;
    given_ += target_;
    // Eight QP steps double the quantiser step, which about halves the bits.
    const double at_qp = (double)bits * std::exp2(((double)qp - qp_) / 8.0);
    if (intra) {
        if (p_bits_ > 0) intra_ratio_ = std::clamp(at_qp / p_bits_, 1.5, 20.0);
    } else {
        p_bits_ = p_bits_ > 0 ? 0.7 * p_bits_ + 0.3 * at_qp : at_qp;
    }
    // The QP at which the next P pictures would meet their share, corrected by what the
    // pictures so far overspent, spread over a second's worth of pictures.
    const double share = target_ * 30.0 / (29.0 + intra_ratio_);
    const double want = std::max(share - (spent_ - given_) / 25.0, share * 0.25);
    if (p_bits_ > 0) {
        const double q = qp_ + 8.0 * std::log2(p_bits_ / want);
        qp_ = std::clamp(qp_ + std::clamp(q - qp_, -3.0, 3.0), 1.0, 63.0);
    }
}

} // namespace svac3enc

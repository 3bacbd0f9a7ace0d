// Picture QPs: the given QP throughout, or, with a target bitrate, a QP per picture
// steered by the bits spent so far against the bits the pictures so far were given.
#pragma once
#include <cstdint>

namespace svac3enc {

class RateControl {
public:
    // kbps 0: every picture at qp.
    RateControl(uint32_t qp, uint32_t kbps, double fps);

    uint32_t qp(bool intra) const;
    void update(bool intra, uint32_t qp, uint64_t bits);

private:
    double target_ = 0;        // bits per picture
    double qp_ = 32;           // QP of P pictures, steered
    double intra_ratio_ = 4;   // I picture bits over P picture bits at one QP
    double p_bits_ = 0;        // recent P picture bits, at qp_
    double spent_ = 0, given_ = 0;
    bool fixed_ = true;
};

} // namespace svac3enc

// SAO parameters per CTU and component, chosen by the distortion they remove from the
// deblocked picture against the source, less lambda times their bits; a CTU merges its
// left or upper neighbour's parameters where that costs less.
#pragma once
#include <cstdint>
#include <vector>

#include "svac3w/ctu_writer.h"
#include "svac3w/filter_model.h"
#include "svac3w/yuv.h"

namespace svac3enc {

struct SaoCounts {
    uint64_t off = 0, band = 0, edge = 0, merged = 0;  // CTU components, merged CTUs
};

// One decision per CTU in raster order. in gives the patches (and whether patch edges
// are open); lambda weighs bits against squared error.
std::vector<svac3w::SaoDecision> decide_sao(const svac3w::Yuv &source, const svac3w::Yuv &deblocked,
                                            const svac3w::FilterInput &in, double lambda, SaoCounts *counts = nullptr);

} // namespace svac3enc

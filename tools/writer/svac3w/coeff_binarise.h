// Coefficient blocks by scan region: the last column and row of the region holding every
// nonzero level, then per group of 16 scan positions (last group first) significance
// bins, two level bins, escapes and signs.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "svac3w/arith_encoder.h"
#include "svac3w/binarise.h"

namespace svac3w {

// Where the region ends, and the two words the decoder keeps of it.
struct ScanRegion {
    uint32_t last_col = 0;
    uint32_t last_row = 0;
    uint32_t word_x = 0;  // last_row * n + last_col + 1
    uint32_t word_y = 0;  // region width rounded up to a multiple of 4
};

// The region's positions in coding order, as (row, column); index 0 is DC.
std::vector<std::array<uint32_t, 2>> scan_order(uint32_t last_col, uint32_t last_row);

// Writes one n x n block (n = 4, 8, 16, 32) of row-major levels, at least one of them
// nonzero. Levels beyond 16 bits are coded in full; the decoder keeps their low 16 bits.
ScanRegion write_coeff_block(ArithEncoder &enc, std::array<Context, kNumContexts> &ctx, uint32_t n, bool luma,
                             bool intra, const std::vector<int32_t> &levels);

} // namespace svac3w

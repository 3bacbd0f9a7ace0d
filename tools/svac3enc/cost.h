// Distortion measures of the encoder's decisions: sums of absolute and squared
// differences and the Hadamard-transformed difference (SATD) of two blocks.
#pragma once
#include <cstddef>
#include <cstdint>

namespace svac3enc {

uint32_t sad(const uint8_t *a, size_t sa, const uint8_t *b, size_t sb, uint32_t w, uint32_t h);
// Every second row, doubled: for coarse searches.
uint32_t sad_half_rows(const uint8_t *a, size_t sa, const uint8_t *b, size_t sb, uint32_t w, uint32_t h);
uint64_t sse(const uint8_t *a, size_t sa, const uint8_t *b, size_t sb, uint32_t w, uint32_t h);
// 8x8 transforms for blocks of 8 and more, 4x4 for 4-sample blocks.
uint32_t satd(const uint8_t *a, size_t sa, const uint8_t *b, size_t sb, uint32_t w, uint32_t h);

} // namespace svac3enc

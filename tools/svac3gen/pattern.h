// The synthetic test pattern of the sample stream: colour bars with a frame counter and a
// bouncing box, a scrolling checkerboard and a grey ramp.
#pragma once
#include <cstdint>

#include <vector>

#include "svac3w/inter_model.h"
#include "svac3w/yuv.h"

namespace svac3gen {

svac3w::Yuv pattern(uint32_t width, uint32_t height, uint32_t frame);
// The vectors that move frame - 1's content to frame's: still areas, the bouncing box,
// the scrolling checkerboard and the ramp.
std::vector<svac3w::Mv> pattern_motion(uint32_t width, uint32_t height, uint32_t frame);

} // namespace svac3gen

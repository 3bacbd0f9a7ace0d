// A generated source of natural-looking moving content for tests and the demo: a
// landscape under a cloudy sky seen by a slowly panning camera, trees, a car driving
// along the ground, a bouncing ball, a bird, a light that changes and sensor noise.
// Integer arithmetic only, so that every platform makes the same pictures.
#pragma once
#include <cstdint>

#include "svac3w/yuv.h"

namespace svac3enc {

// Picture number t of the scene at w x h (even sizes).
svac3w::Yuv scene_picture(uint32_t w, uint32_t h, uint32_t t);

} // namespace svac3enc

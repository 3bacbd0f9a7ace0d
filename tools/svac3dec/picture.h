// Decoded pictures as packed I420 bytes and Y4M framing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "svac3d.h"

namespace svac3dec {

// Appends the visible samples of the picture in out: Y, then Cb, then Cr, each
// plane without padding.
void append_i420(const SVAC3D_OUT_ARGS &out, std::vector<uint8_t> *bytes);

std::string y4m_header(uint32_t width, uint32_t height);

} // namespace svac3dec

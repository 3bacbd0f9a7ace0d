/*
 * Packs decoder output pictures into contiguous I420 bytes without row padding and builds the Y4M
 * stream header.
 */
#include "picture.h"

#include <cstdio>

namespace svac3dec {

namespace {

void append_plane(const uint8_t *p, uint32_t stride, uint32_t w, uint32_t h, std::vector<uint8_t> *bytes)
{
    for (uint32_t y = 0; y < h; y++) {
        // Widened first, so that the offset is not computed in 32 bits.
        const uint8_t *row = p + (size_t)y * stride;
        bytes->insert(bytes->end(), row, row + w);
    }
}

} // namespace

void append_i420(const SVAC3D_OUT_ARGS &out, std::vector<uint8_t> *bytes)
{
    const uint32_t w = out.PicWidth, h = out.PicHeight;
    // Odd sizes round up: a width of 115 gives 58 chroma samples per row.
    const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    bytes->reserve(bytes->size() + (size_t)w * h + 2 * (size_t)cw * ch);
    append_plane(out.pPlane[0], out.LumaStride, w, h, bytes);
    append_plane(out.pPlane[1], out.ChromaStride, cw, ch, bytes);
    append_plane(out.pPlane[2], out.ChromaStride, cw, ch, bytes);
}

std::string y4m_header(uint32_t width, uint32_t height)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "YUV4MPEG2 W%u H%u F25:1 Ip A1:1 C420jpeg\n", width, height);
    return buf;
}

} // namespace svac3dec

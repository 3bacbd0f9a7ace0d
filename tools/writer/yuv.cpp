/*
 * Fills, reads and serialises 4:2:0 pictures whose planes have no row padding, so whole planes can
 * be output as they are.
 */
#include "svac3w/yuv.h"

#include <algorithm>

namespace svac3w {

Yuv Yuv::filled(uint32_t w, uint32_t h, uint8_t y, uint8_t cb, uint8_t cr)
{
    Yuv p;
    p.width = w;
    p.height = h;
    p.plane[0].assign((size_t)w * h, y);
    p.plane[1].assign((size_t)(w / 2) * (h / 2), cb);
    p.plane[2].assign((size_t)(w / 2) * (h / 2), cr);
    return p;
}

std::vector<uint8_t> Yuv::block(uint32_t c, uint32_t x, uint32_t y, uint32_t n, uint32_t m) const
{
    std::vector<uint8_t> b;
    b.reserve((size_t)n * m);
    // x + n must stay within w(c), or at() runs into the next row.
    for (uint32_t j = 0; j < m; j++)
        for (uint32_t i = 0; i < n; i++) b.push_back(at(c, x + i, y + j));
    return b;
}

bool Yuv::flat(uint32_t c, uint32_t x, uint32_t y, uint32_t n, uint32_t m) const
{
    const std::vector<uint8_t> b = block(c, x, y, n, m);
    // For an empty block the lambda never runs, so b[0] is not read and the result is true.
    return std::all_of(b.begin(), b.end(), [&](uint8_t v) { return v == b[0]; });
}

void Yuv::append_i420(std::vector<uint8_t> *out) const
{
    // Appends after what out already holds, so successive pictures can share one buffer.
    for (const std::vector<uint8_t> &p : plane) out->insert(out->end(), p.begin(), p.end());
}

} // namespace svac3w

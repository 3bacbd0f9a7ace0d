// One 8-bit 4:2:0 picture, visible samples only, planes packed without padding.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace svac3w {

struct Yuv {
    uint32_t width = 0;   // luma; even
    uint32_t height = 0;  // luma; even
    std::array<std::vector<uint8_t>, 3> plane;

    static Yuv filled(uint32_t w, uint32_t h, uint8_t y, uint8_t cb, uint8_t cr);

    uint32_t w(uint32_t c) const { return c ? width / 2 : width; }
    uint32_t h(uint32_t c) const { return c ? height / 2 : height; }
    uint8_t at(uint32_t c, uint32_t x, uint32_t y) const { return plane[c][(size_t)y * w(c) + x]; }
    uint8_t &at(uint32_t c, uint32_t x, uint32_t y) { return plane[c][(size_t)y * w(c) + x]; }
    // The n x m samples of plane c from (x, y), row by row.
    std::vector<uint8_t> block(uint32_t c, uint32_t x, uint32_t y, uint32_t n, uint32_t m) const;
    bool flat(uint32_t c, uint32_t x, uint32_t y, uint32_t n, uint32_t m) const;
    // Y, then Cb, then Cr.
    void append_i420(std::vector<uint8_t> *out) const;
    bool operator==(const Yuv &) const = default;
};

} // namespace svac3w

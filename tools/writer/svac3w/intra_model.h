// Intra prediction of one block as the decoder forms it, written out from the
// prediction rules: which of the five neighbour areas count, the reference arrays built
// from the unfiltered picture (with the above-right and below-left continuations, their
// padding and defaults), and the 66 modes: DC, plane, bilinear, vertical, horizontal and
// the four angular families with their 4-tap filters. The picture model and the test
// encoder both predict through it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "svac3w/inter_model.h"

namespace svac3w {

inline constexpr uint32_t kIntraModes = 66;

// The neighbour areas of a block that are reconstructed and lie in its patch.
struct IntraAvail {
    bool bl = false;  // the column below-left
    bool l = false;
    bool tl = false;  // the corner above-left
    bool t = false;
    bool tr = false;  // the row above-right
    bool operator==(const IntraAvail &) const = default;
};

// What the neighbour test reads of the picture: the CTU with its flags, the coded size
// and the decode-order number of every 4x4 unit (0xFFFFFFFF: not decoded yet).
struct IntraPlace {
    CtuPlace ctu;
    uint32_t width = 0;
    uint32_t height = 0;
    const uint32_t *decode_order = nullptr;
    uint32_t stride4 = 0;  // units per row
};

// The flags of the size x size luma area at (x, y) of the CTU: used for the luma block
// and for both chroma blocks of that area.
IntraAvail intra_avail(const IntraPlace &p, uint32_t x, uint32_t y, uint32_t size);

// The reference arrays of an n x n block: top(k) and left(k) for k = -3 .. 2n - 1.
struct IntraRefs {
    std::array<uint8_t, 67> t{};
    std::array<uint8_t, 67> l{};
    uint32_t n = 0;
    bool avail_l = false;  // DC averages only the sides whose flag is set
    bool avail_t = false;

    uint8_t top(int k) const { return t[(size_t)(k + 3)]; }
    uint8_t left(int k) const { return l[(size_t)(k + 3)]; }
};

// The arrays of the n x n block of plane c (0 luma, 1 and 2 chroma) covering the luma
// area at (x, y), read from the unfiltered plane (stride bytes a row) of a picture of
// the coded size width x height.
IntraRefs intra_refs(const uint8_t *plane, size_t stride, uint32_t c, uint32_t x, uint32_t y, uint32_t n,
                     const IntraAvail &a, uint32_t width, uint32_t height);

// The n x n prediction (n = 4 .. 32) of plane c in mode 0..65 other than 33, into dst.
void intra_predict(const IntraRefs &r, uint32_t c, uint32_t mode, uint8_t *dst, size_t stride);

// The displacements of an angular mode in 1/1024 sample, {0, 0} for the others.
std::array<int32_t, 2> intra_direction(uint32_t mode);

} // namespace svac3w

// Splitting of an elementary stream into access units for the access-unit call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace svac3dec {

struct Span {
    size_t offset;
    size_t size;
};

// An access unit holds every unit of one picture: after a patch, the next one opens
// with the first picture header, sequence header or PPS, so those travel with the
// picture after them. Other units after a patch (SEI, extensions, skipped or unknown
// types) stay with it: they may sit between two patches of one picture, and the
// decoder finishes a picture at the end of its access unit. Bytes before the first
// start code stay with the first access unit.
std::vector<Span> split_access_units(const uint8_t *data, size_t size);

} // namespace svac3dec

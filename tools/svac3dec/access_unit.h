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

// An access unit ends with the last patch unit of its picture: a unit that is no
// patch and follows a patch opens the next one, so sequence headers, SEI and
// picture headers travel with the picture after them. Bytes before the first
// start code stay with the first access unit.
std::vector<Span> split_access_units(const uint8_t *data, size_t size);

} // namespace svac3dec

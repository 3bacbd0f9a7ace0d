/*
 * Cuts a stream at four-byte start codes in one forward pass. A flag remembers whether the current
 * access unit already has a patch; only then does a unit that opens a picture begin the next one.
 * Types 7, 1, 1, 7, 1 so give two access units, cut before the second 7.
 */
#include "access_unit.h"

namespace svac3dec {

namespace {

bool is_patch(uint32_t type)
{
    switch (type) {
    case 1: case 2: case 4: case 12: case 14: case 17: case 18:
        return true;
    default:
        return false;
    }
}

bool opens_picture(uint32_t type) { return type == 3 || type == 7 || type == 8; }

bool start_code_at(const uint8_t *p, size_t i, size_t size)
{
    return i + 4 <= size && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 1;
}

} // namespace

std::vector<Span> split_access_units(const uint8_t *data, size_t size)
{
    std::vector<Span> out;
    if (size == 0) return out;
    size_t begin = 0;
    bool after_patch = false;
    for (size_t i = 0; i + 4 <= size; i++) {
        // A start code too near the end to have a type byte counts as type 0, which neither cuts
        // nor sets the flag.
        if (!start_code_at(data, i, size)) continue;
        // The type is in the low bits of the header's second byte.
        const uint32_t type = i + 5 < size ? data[i + 5] & 0x1Fu : 0;
        if (after_patch && opens_picture(type) && i > begin) {
            out.push_back({begin, i - begin});
            begin = i;
            after_patch = false;
        }
        if (is_patch(type)) after_patch = true;
        // With the loop's own step this passes the four bytes of the start code.
        i += 3;
    }
    // The last access unit has no opener after it, so it is added here; without any start code it
    // is the whole input.
    out.push_back({begin, size - begin});
    return out;
}

} // namespace svac3dec

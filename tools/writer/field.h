// Checked element writes shared by the header writers.
#pragma once
#include <stdexcept>
#include <string>

#include "svac3w/bitwriter.h"

namespace svac3w {

// A value that does not fit its element would silently become another value.
inline void field(BitWriter &bw, int n, uint32_t v, const char *name)
{
    if (n < 32 && (v >> n) != 0) throw std::invalid_argument(std::string("svac3w: value too wide for ") + name);
    bw.u(n, v);
}

inline void flag(BitWriter &bw, uint32_t v, const char *name) { field(bw, 1, v, name); }

} // namespace svac3w

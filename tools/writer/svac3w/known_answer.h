// Known-answer streams: I pictures with the loop filter disabled and SAO off, whose
// decoded pictures follow from the coding rules alone. They make up the first entries of
// the conformance folder, and their expected pictures are computed here, never by a
// decoder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "svac3w/yuv.h"

namespace svac3w {

struct KnownAnswer {
    std::string name;   // file stem in the conformance folder
    std::string about;  // one line
    std::vector<uint8_t> stream;
    std::vector<Yuv> pictures;  // in output order
};

// Every known-answer stream, each built afresh and always to the same bytes.
std::vector<KnownAnswer> known_answers();

// The expected output of a stream: its pictures as packed I420, one after the other.
std::vector<uint8_t> i420_of(const std::vector<Yuv> &pictures);

} // namespace svac3w

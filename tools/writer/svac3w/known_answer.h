// Known-answer streams of I pictures, whose expected pictures are computed here, never
// by a decoder. The first set has the loop filter disabled and SAO off: its pictures
// follow from the coding rules alone. The filter set switches deblocking and SAO on:
// its reconstructions follow from the same rules, and the writer's picture-wide model of
// the filters gives the final pictures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "svac3w/filter_model.h"
#include "svac3w/yuv.h"

namespace svac3w {

struct KnownAnswer {
    std::string name;   // file stem in the conformance folder
    std::string about;  // one line
    std::vector<uint8_t> stream;
    std::vector<Yuv> pictures;  // in output order
    // Filter set: the pictures before the loop filters, for finding which stage differs.
    std::vector<Yuv> unfiltered;
};

// Every known-answer stream of the first set, each built afresh and always to the same
// bytes.
std::vector<KnownAnswer> known_answers();
// The filter set, likewise; stats, when given, adds up what its filtering exercised.
std::vector<KnownAnswer> filter_known_answers(FilterStats *stats = nullptr);

// The expected output of a stream: its pictures as packed I420, one after the other.
std::vector<uint8_t> i420_of(const std::vector<Yuv> &pictures);

} // namespace svac3w

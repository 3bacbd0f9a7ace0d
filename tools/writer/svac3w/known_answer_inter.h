// Known-answer streams of P pictures, with the loop filter disabled and SAO off: PCM
// reference pictures of asymmetric texture, then P pictures whose inter CUs cover every
// luma and chroma fraction pair, vectors clipped at all four borders, predictors from
// every neighbour arrangement and scaled across reference distances, merges, residuals
// of every coded-block combination, and intra CUs among them. Their expected pictures
// come from the writer's picture model, never from a decoder.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "svac3w/known_answer.h"
#include "svac3w/picture_model.h"
#include "svac3w/random_stream.h"

namespace svac3w {

struct InterKnownAnswer {
    KnownAnswer answer;
    RandomStream expectation;                  // the records the parser should hold
    std::vector<std::vector<CuMotion>> motion; // per picture, the motion of its CUs
    std::map<std::string, uint64_t> choices;   // branches the model's derivations took
    uint32_t max_refs = 0;                     // reference pictures the decoder must hold
};

// Every P-picture known-answer stream, each built afresh and always to the same bytes.
std::vector<InterKnownAnswer> inter_known_answers();

// Streams whose last CTU row is 16 lines high, with intra leaves there that predict from
// the rows below the picture: I and P pictures, with and without the loop filter.
std::vector<InterKnownAnswer> below_picture_known_answers();

// The conformance folder's streams: the intra, filter, P-picture and below-the-picture
// sets, in that order.
std::vector<KnownAnswer> conformance_known_answers();

} // namespace svac3w

// The host side of the decode calls: hands chunks to the stream call and their
// unconsumed rest again after every picture or failed unit, drains with the end mode,
// or hands in access units one per call. svac3dec, the tests and the benchmarks all
// feed the library through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "svac3d.h"

namespace svac3dec {

// Sees every call's result and output record, except the stream call's requests for
// the next chunk. False stops the feeding.
using CallHandler = std::function<bool(uint32_t result, const SVAC3D_OUT_ARGS &out)>;

class Feeder {
public:
    // max_calls: decode calls after which the feeding stops as stuck; 0 for no limit.
    explicit Feeder(void *handle, CallHandler on_call = {}, uint64_t max_calls = 0);

    // Each returns false once the handler stopped the feeding or the limit was reached.
    // Every chunk and access unit gets the next time stamp, counted from 0.

    // The stream call with one chunk, until it has used the chunk up. size 0 is allowed.
    bool chunk(uint8_t *data, size_t size);
    // The end mode until no picture is left.
    bool drain();
    // The access-unit call. It rewrites data in place in single-thread mode.
    bool access_unit(uint8_t *data, size_t size);

    // A whole stream through the stream call in chunks of chunk_size bytes (0: one
    // chunk), each from its own exactly sized copy so that a read past its end is
    // caught, then drained. An empty stream is one empty chunk.
    bool stream(const std::vector<uint8_t> &data, size_t chunk_size);
    // A whole stream through the access-unit call, each unit from its own copy.
    bool access_units(const std::vector<uint8_t> &data);

    bool stuck() const { return stuck_; }
    uint64_t calls() const { return calls_; }         // decode calls made
    uint64_t used() const { return used_; }           // UsedLen over the normal stream calls
    uint64_t end_calls() const { return end_calls_; }  // stream calls in the end mode

private:
    bool count_call();
    bool take(uint32_t r, const SVAC3D_OUT_ARGS &out);

    void *h_;
    CallHandler on_call_;
    uint64_t max_calls_;
    uint64_t calls_ = 0;
    uint64_t stamp_ = 0;
    uint64_t used_ = 0;
    uint64_t end_calls_ = 0;
    bool stuck_ = false;
};

} // namespace svac3dec

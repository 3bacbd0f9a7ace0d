// A decoder instance on a test host, and host loops that drive the decode calls
// the way the interface's protocol asks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/host.h"

struct svac3d_dec_obj;

namespace test {

struct Decoder {
    Host host;
    void *h = nullptr;

    explicit Decoder(uint32_t thread_type = SVAC3D_SINGLE_THREAD, uint32_t output_order = SVAC3D_DISPLAY_ORDER);
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    svac3d_dec_obj *dec() const { return static_cast<svac3d_dec_obj *>(h); }
    // Log lines whose text starts with prefix.
    std::vector<std::string> lines(const std::string &prefix = "") const;
};

// Far more decode calls than any test stream needs: a loop that runs this long is stuck.
constexpr uint64_t kMaxCalls = 1 << 20;

// What a run of decode calls reported. SVAC3D_NEED_DATA results are left out
// because their number depends on the chunking.
struct StreamRun {
    std::vector<uint32_t> results;   // every other result, in order
    std::vector<uint32_t> statuses;  // DecodeStatus of those calls
    uint64_t used = 0;               // sum of UsedLen over the normal stream calls
    int end_calls = 0;
    bool stuck = false;              // the protocol loop did not end
};

// Called with the result and output record of every call that did not ask for data.
using CallSeen = std::function<void(uint32_t result, const SVAC3D_OUT_ARGS &out)>;

// Feeds data in chunks of the given size (0: all at once), each chunk from its
// own exactly sized buffer, then drains with the end mode until no picture is left.
StreamRun feed_stream(void *h, const std::vector<uint8_t> &data, size_t chunk, const CallSeen &seen = {});
// Feeds every access unit of data to the access-unit call, each from its own copy.
StreamRun feed_access_units(void *h, const std::vector<uint8_t> &data, const CallSeen &seen = {});

// Every result and status value a decode call may give.
bool is_known_result(uint32_t r);

// "[func 123] text" as "[func] text": lines of checks whose line number is the source's.
std::string without_line_number(const std::string &line);

} // namespace test

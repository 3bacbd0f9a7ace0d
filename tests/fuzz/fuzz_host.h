// What every fuzz target shares: control bytes taken from the front of the input, a host
// whose allocator can fail at a chosen call and that knows every block it handed out,
// and the checks run on every call and on every picture handed out. A failed check
// aborts, which the fuzzer reports as a finding.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "feed.h"
#include "svac3d.h"

namespace fuzz {

// The input as control bytes followed by the stream; bytes past the end read as 0.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::vector<uint8_t> rest() const { return {data_ + pos_, data_ + size_}; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

struct Host {
    uint64_t fail_at = 0;  // 1-based allocation call that fails; 0: none
    uint64_t calls = 0;
    std::map<void *, size_t> live;

    SVAC3D_INIT_PARAM param(uint32_t thread_type, int32_t threads, uint32_t order);
};

[[noreturn]] void fail(const char *fmt, ...);

// Creation limits of every target: large enough for the seeds, small enough that a
// decoder is made quickly for every input.
constexpr int32_t kMaxSize = 512;
constexpr int32_t kMaxRefs = 4;

// A decoder on a host, destroyed at the end of the input; creation and destruction must
// return every block.
class Session {
public:
    // False when creation failed, which only an allocation failure may cause.
    bool create(uint32_t thread_type, int32_t threads, uint32_t order, uint64_t fail_at = 0);
    ~Session();

    // The feeding loop with every call checked; it stops a loop that runs far longer
    // than its input can need.
    svac3dec::Feeder feeder(size_t input_size);
    void *handle() const { return h_; }
    // A picture header opens one picture at most: never more pictures out than the
    // stream has picture-header units.
    void check_picture_count(const std::vector<uint8_t> &stream) const;

    // Sees every checked call of the feeders made after it is set.
    std::function<void(uint32_t result, const SVAC3D_OUT_ARGS &out)> watch;

private:
    Host host_;
    void *h_ = nullptr;
    uint64_t pictures_ = 0;
};

// Chunks whose sizes cycle through three values taken from the input.
struct Chunking {
    size_t sizes[3];
    static Chunking from(Input &in);
};
void feed_chunks(svac3dec::Feeder &f, const std::vector<uint8_t> &stream, const Chunking &c);

} // namespace fuzz

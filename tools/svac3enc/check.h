// --check: the stream decoded by the library, one access unit per picture as the
// encoder writes it, each output picture compared sample for sample with the
// reconstruction; then the whole stream again through the stream call, compared by the
// MD5 of every picture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "svac3w/yuv.h"

namespace svac3enc {

class StreamCheck {
public:
    StreamCheck(uint32_t max_width, uint32_t max_height, uint32_t max_refs);
    ~StreamCheck();
    StreamCheck(const StreamCheck &) = delete;
    StreamCheck &operator=(const StreamCheck &) = delete;

    // The bytes of the next picture (with any headers before it) and the picture it
    // must decode to.
    void picture(const std::vector<uint8_t> &bytes, const svac3w::Yuv &expected);
    // After the last picture: the end of the stream, then the second decode of all of it.
    void finish();

    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    uint64_t checked() const { return checked_; }

private:
    void fail(const std::string &what);
    void compare(const uint8_t *const planes[3], uint32_t luma_stride, uint32_t chroma_stride, uint32_t w, uint32_t h);

    uint32_t max_w_, max_h_, max_refs_;
    void *h_ = nullptr;
    std::vector<svac3w::Yuv> pending_;  // expected, not yet output
    std::vector<std::string> md5_;      // of every expected picture
    std::vector<uint8_t> stream_;
    std::string error_;
    uint64_t checked_ = 0;
};

} // namespace svac3enc

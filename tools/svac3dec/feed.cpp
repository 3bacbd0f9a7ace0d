/*
 * Drives the decoder's calls for a host. stream() feeds copied chunks through chunk() and then
 * drains, while access_units() makes one call for each split unit and needs no drain. Each call
 * first passes count_call(), and take() hands results to the handler; a false from either ends the
 * feeding at once.
 */
#include "feed.h"

#include <algorithm>

#include "access_unit.h"

namespace svac3dec {

Feeder::Feeder(void *handle, CallHandler on_call, uint64_t max_calls)
    : h_(handle), on_call_(std::move(on_call)), max_calls_(max_calls)
{
}

bool Feeder::count_call()
{
    // Checked before counting, so with a limit of 3 the fourth call is refused and calls_ stays 3.
    if (max_calls_ != 0 && calls_ >= max_calls_) {
        stuck_ = true;
        return false;
    }
    calls_++;
    return true;
}

bool Feeder::take(uint32_t r, const SVAC3D_OUT_ARGS &out) { return !on_call_ || on_call_(r, out); }

bool Feeder::chunk(uint8_t *data, size_t size)
{
    // The calls refuse a null pointer even with no bytes.
    uint8_t none = 0;
    // The stamp advances once per chunk, so the rest of a chunk goes in again under the same
    // stamp.
    SVAC3D_IN_ARGS in{size ? data : &none, (uint32_t)size, stamp_++, SVAC3D_DECODE_NORMAL};
    for (;;) {
        if (!count_call()) return false;
        SVAC3D_OUT_ARGS out{};
        const uint32_t r = svac3d_decode_stream(h_, &in, &out);
        used_ += out.UsedLen;
        // Returns before take(), which is why the handler never sees a request for data.
        if (r == SVAC3D_NEED_DATA) return true;
        if (!take(r, out)) return false;
        // A picture or a dropped unit: the rest of the chunk goes in again.
        in.pStream += out.UsedLen;
        in.StreamLen -= out.UsedLen;
    }
}

bool Feeder::drain()
{
    uint8_t none = 0;
    for (;;) {
        if (!count_call()) return false;
        SVAC3D_IN_ARGS in{&none, 0, stamp_, SVAC3D_DECODE_END};
        SVAC3D_OUT_ARGS out{};
        const uint32_t r = svac3d_decode_stream(h_, &in, &out);
        end_calls_++;
        if (!take(r, out)) return false;
        // Only OK with no picture ends the drain. Other results, failures included, lead to
        // another call unless the handler or the limit stops it.
        if (r == SVAC3D_OK && out.DecodeStatus == SVAC3D_STATUS_NO_PICTURE) return true;
    }
}

bool Feeder::access_unit(uint8_t *data, size_t size)
{
    if (!count_call()) return false;
    uint8_t none = 0;
    SVAC3D_IN_ARGS in{size ? data : &none, (uint32_t)size, stamp_++, SVAC3D_DECODE_NORMAL};
    SVAC3D_OUT_ARGS out{};
    const uint32_t r = svac3d_decode_au(h_, &in, &out);
    return take(r, out);
}

bool Feeder::stream(const std::vector<uint8_t> &data, size_t chunk_size)
{
    if (chunk_size == 0) chunk_size = data.size();
    size_t pos = 0;
    // The body runs once even for an empty stream, which gives the decoder one empty chunk before
    // the drain.
    do {
        const auto first = data.begin() + (std::ptrdiff_t)pos;
        const size_t n = std::min(chunk_size, data.size() - pos);
        std::vector<uint8_t> piece(first, first + (std::ptrdiff_t)n);
        if (!chunk(piece.data(), n)) return false;
        pos += n;
    } while (pos < data.size());
    return drain();
}

bool Feeder::access_units(const std::vector<uint8_t> &data)
{
    // Empty data splits into no units, so no call is made and the result is true.
    for (const Span &s : split_access_units(data.data(), data.size())) {
        const auto first = data.begin() + (std::ptrdiff_t)s.offset;
        std::vector<uint8_t> unit(first, first + (std::ptrdiff_t)s.size);
        if (!access_unit(unit.data(), unit.size())) return false;
    }
    return true;
}

} // namespace svac3dec

#include "support/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace test {

Decoder::Decoder(uint32_t thread_type, uint32_t output_order)
{
    SVAC3D_INIT_PARAM p = host.param();
    p.eThreadType = thread_type;
    p.eOutputOrder = output_order;
    EXPECT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
}

Decoder::~Decoder()
{
    if (h) {
        EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
    }
    EXPECT_TRUE(host.live.empty());
}

std::vector<std::string> Decoder::lines(const std::string &prefix) const
{
    std::vector<std::string> out;
    for (const LogLine &l : host.log)
        if (l.text.compare(0, prefix.size(), prefix) == 0) out.push_back(l.text);
    return out;
}

namespace {

// Far more calls than any test stream needs: a loop that runs this long is stuck.
constexpr int MAX_CALLS = 1 << 20;

} // namespace

StreamRun feed_stream(void *h, const std::vector<uint8_t> &data, size_t chunk, const CallSeen &seen)
{
    StreamRun run;
    if (chunk == 0) chunk = std::max<size_t>(data.size(), 1);
    std::vector<std::vector<uint8_t>> pieces;
    for (size_t pos = 0; pos < data.size(); pos += chunk) {
        const auto first = data.begin() + (std::ptrdiff_t)pos;
        pieces.emplace_back(first, first + (std::ptrdiff_t)std::min(chunk, data.size() - pos));
    }
    if (pieces.empty()) pieces.emplace_back();
    int calls = 0;
    for (std::vector<uint8_t> &piece : pieces) {
        uint8_t empty = 0;
        SVAC3D_IN_ARGS in{};
        in.pStream = piece.empty() ? &empty : piece.data();
        in.StreamLen = (uint32_t)piece.size();
        in.DecodeMode = SVAC3D_DECODE_NORMAL;
        for (;;) {
            if (++calls > MAX_CALLS) {
                run.stuck = true;
                return run;
            }
            SVAC3D_OUT_ARGS out{};
            const uint32_t r = svac3d_decode_stream(h, &in, &out);
            run.used += out.UsedLen;
            if (r == 1) break;
            if (seen) seen(r, out);
            run.results.push_back(r);
            run.statuses.push_back(out.DecodeStatus);
            // A picture or a failed unit: go on with the unconsumed rest.
            in.pStream += out.UsedLen;
            in.StreamLen -= out.UsedLen;
        }
    }
    uint8_t dummy = 0;
    for (;;) {
        if (++calls > MAX_CALLS) {
            run.stuck = true;
            return run;
        }
        SVAC3D_IN_ARGS in{};
        in.pStream = &dummy;
        in.DecodeMode = SVAC3D_DECODE_END;
        SVAC3D_OUT_ARGS out{};
        const uint32_t r = svac3d_decode_stream(h, &in, &out);
        run.end_calls++;
        if (seen) seen(r, out);
        run.results.push_back(r);
        run.statuses.push_back(out.DecodeStatus);
        if (r == SVAC3D_OK && out.DecodeStatus == SVAC3D_STATUS_NO_PICTURE) break;
    }
    return run;
}

bool is_known_result(uint32_t r)
{
    static const uint32_t kCodes[] = {
        SVAC3D_OK, 1, SVAC3D_ERR_INVALID_ARG, SVAC3D_ERR_HANDLE, SVAC3D_ERR_MALLOC, SVAC3D_ERR_WIDTH,
        SVAC3D_ERR_HEIGHT, SVAC3D_ERR_REF_NUM, SVAC3D_ERR_SEI, SVAC3D_ERR_NAL, SVAC3D_ERR_SEQ_HEADER,
        SVAC3D_ERR_PPS, SVAC3D_ERR_PIC_HEADER, SVAC3D_ERR_PATCH, SVAC3D_ERR_CTU, SVAC3D_ERR_REPEAT_DOI,
        SVAC3D_ERR_THREAD_INIT, SVAC3D_ERR_BIT_DEPTH, 0xFFFFFFFFu};
    return std::find(std::begin(kCodes), std::end(kCodes), r) != std::end(kCodes);
}

} // namespace test

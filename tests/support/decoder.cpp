/*
 * Runs a decoder on a counting host and collects what its calls report. The handler given to the
 * feeder appends each result and status to a StreamRun while the stream is fed; the feeder's own
 * totals are copied once feeding has ended. The destructor destroys the handle first and then
 * checks the host's books.
 */
#include "support/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "feed.h"

namespace test {

Decoder::Decoder(uint32_t thread_type, uint32_t output_order)
{
    SVAC3D_INIT_PARAM p = host.param();
    p.eThreadType = thread_type;
    p.eOutputOrder = output_order;
    // A failed create does not end construction, so h can stay null; the destructor tests for
    // that.
    EXPECT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
}

Decoder::~Decoder()
{
    if (h) {
        EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
    }
    // The host is a member and still exists here, so a block left in live was never given back.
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

// The handler keeps a reference to run, which must outlive the feeder, but its own copy of seen.
// It returns true for every result, errors included, so it never ends the feeding itself.
svac3dec::Feeder recording_feeder(void *h, StreamRun &run, const CallSeen &seen)
{
    return svac3dec::Feeder(
        h,
        [&run, seen](uint32_t r, const SVAC3D_OUT_ARGS &out) {
            if (seen) seen(r, out);
            run.results.push_back(r);
            run.statuses.push_back(out.DecodeStatus);
            return true;
        },
        kMaxCalls);
}

} // namespace

StreamRun feed_stream(void *h, const std::vector<uint8_t> &data, size_t chunk, const CallSeen &seen)
{
    StreamRun run;
    svac3dec::Feeder feeder = recording_feeder(h, run, seen);
    feeder.stream(data, chunk);
    run.used = feeder.used();
    run.end_calls = (int)feeder.end_calls();
    run.stuck = feeder.stuck();
    return run;
}

StreamRun feed_access_units(void *h, const std::vector<uint8_t> &data, const CallSeen &seen)
{
    StreamRun run;
    svac3dec::Feeder feeder = recording_feeder(h, run, seen);
    feeder.access_units(data);
    run.stuck = feeder.stuck();
    return run;
}

bool is_known_result(uint32_t r)
{
    static const uint32_t kCodes[] = {
        SVAC3D_OK, SVAC3D_NEED_DATA, SVAC3D_ERR_INVALID_ARG, SVAC3D_ERR_HANDLE, SVAC3D_ERR_MALLOC, SVAC3D_ERR_WIDTH,
        SVAC3D_ERR_HEIGHT, SVAC3D_ERR_REF_NUM, SVAC3D_ERR_SEI, SVAC3D_ERR_NAL, SVAC3D_ERR_SEQ_HEADER,
        SVAC3D_ERR_PPS, SVAC3D_ERR_PIC_HEADER, SVAC3D_ERR_PATCH, SVAC3D_ERR_CTU, SVAC3D_ERR_REPEAT_DOI,
        SVAC3D_ERR_THREAD_INIT, SVAC3D_ERR_BIT_DEPTH, 0xFFFFFFFFu};
    return std::find(std::begin(kCodes), std::end(kCodes), r) != std::end(kCodes);
}

std::string without_line_number(const std::string &line)
{
    std::string s = line;
    const size_t sp = s.find(' '), close = s.find(']');
    // In "[func 123] text" the space is at 5 and the bracket at 9, so four characters go. In
    // "[func] text" the space follows the bracket and the line stays as it is.
    if (!s.empty() && s[0] == '[' && sp != std::string::npos && close != std::string::npos && sp < close)
        s.erase(sp, close - sp);
    return s;
}

} // namespace test

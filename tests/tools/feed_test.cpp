// The feeding loop that svac3dec and the tests share: it stops where its handler says,
// while feeding chunks, access units or draining, and gives up at its call limit.
#include <gtest/gtest.h>

#include <algorithm>

#include "feed.h"
#include "support/decoder.h"
#include "svac3w/known_answer.h"

namespace {

struct Feed {
    const char *name;
    size_t chunk;  // 0: the whole stream as one chunk
    bool au;
};

constexpr Feed kFeeds[] = {{"one chunk", 0, false}, {"chunks of 97", 97, false}, {"access units", 0, true}};

svac3w::KnownAnswer four_pictures()
{
    const std::vector<svac3w::KnownAnswer> all = svac3w::known_answers();
    const auto k = std::find_if(all.begin(), all.end(), [](const auto &a) { return a.name == "intra_flat_modes_416x160"; });
    EXPECT_NE(k, all.end());
    return k == all.end() ? svac3w::KnownAnswer{} : *k;
}

bool run(svac3dec::Feeder &f, const Feed &feed, const std::vector<uint8_t> &stream)
{
    return feed.au ? f.access_units(stream) : f.stream(stream, feed.chunk);
}

TEST(Feeder, StopsAtOnceWhenTheHandlerSaysSo)
{
    const svac3w::KnownAnswer k = four_pictures();
    ASSERT_EQ(k.pictures.size(), 4u);
    // In display order the whole stream as one chunk leaves the last pictures to the end mode.
    for (const Feed &feed : kFeeds)
        for (size_t stop = 1; stop <= k.pictures.size(); stop++) {
            SCOPED_TRACE(testing::Message() << feed.name << ", stop after picture " << stop);
            test::Decoder d;
            size_t pictures = 0, calls_after_stop = 0;
            svac3dec::Feeder f(d.h, [&](uint32_t r, const SVAC3D_OUT_ARGS &out) {
                if (pictures == stop) calls_after_stop++;
                pictures += r == SVAC3D_OK && out.DecodeStatus == SVAC3D_STATUS_PICTURE;
                return pictures < stop;
            });
            EXPECT_EQ(run(f, feed, k.stream), false);
            EXPECT_EQ(pictures, stop);
            EXPECT_EQ(calls_after_stop, 0u);
            EXPECT_FALSE(f.stuck());
        }
}

TEST(Feeder, GivesUpAtItsCallLimit)
{
    const svac3w::KnownAnswer k = four_pictures();
    struct Row {
        Feed feed;
        uint64_t limit;
        bool stuck;
    };
    const Row rows[] = {
        {{"one byte per call", 1, false}, 1, true},
        {{"one byte per call", 1, false}, 1000, true},
        {{"one byte per call", 1, false}, test::kMaxCalls, false},
        {{"access units", 0, true}, 2, true},
        {{"access units", 0, true}, 4, false},
        {{"one chunk", 0, false}, test::kMaxCalls, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.feed.name << ", limit " << r.limit);
        test::Decoder d;
        svac3dec::Feeder f(d.h, {}, r.limit);
        EXPECT_EQ(run(f, r.feed, k.stream), !r.stuck);
        EXPECT_EQ(f.stuck(), r.stuck);
        if (r.stuck) {
            EXPECT_EQ(f.calls(), r.limit);
        }
    }
}

} // namespace

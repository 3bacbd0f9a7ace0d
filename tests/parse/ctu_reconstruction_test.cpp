// I pictures decoded through the public calls: the known-answer streams give exactly
// their expected pictures whatever the feeding, and the count of reconstructed CUs is
// shared by all instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "parse/ctu_decode.h"
#include "support/decoder.h"
#include "support/host.h"
#include "svac3w/known_answer.h"

namespace {

using svac3w::Yuv;

// Copies the samples into a Yuv that owns them, so decode() can hand its pictures back after
// svac3d_destroy.
Yuv picture_of(const SVAC3D_OUT_ARGS &out)
{
    Yuv p = Yuv::filled(out.PicWidth, out.PicHeight, 0, 0, 0);
    for (uint32_t c = 0; c < 3; c++) {
        // Rows lie a stride apart, which need not equal the plane width, and both chroma planes
        // use ChromaStride. The index is widened to size_t before the multiplication so that a
        // 64-bit build cannot wrap at 32 bits.
        const uint32_t stride = c ? out.ChromaStride : out.LumaStride;
        for (uint32_t y = 0; y < p.h(c); y++)
            for (uint32_t x = 0; x < p.w(c); x++) p.at(c, x, y) = out.pPlane[c][(size_t)y * stride + x];
    }
    return p;
}

// How a stream is fed: the stream call in chunks (0: all at once) or the access-unit call.
struct Feed {
    // Has no effect when au is set.
    size_t chunk;
    bool au;
};

std::string feed_name(const Feed &f)
{
    return f.au ? std::string("access units") : f.chunk ? "chunks of " + std::to_string(f.chunk) : "one chunk";
}

struct Decoded {
    std::vector<Yuv> pictures;
    std::vector<uint32_t> errors;  // results other than SVAC3D_OK
    size_t log_lines = 0;
};

Decoded decode(const std::vector<uint8_t> &stream, Feed f)
{
    Decoded d;
    test::Host host;
    void *h = nullptr;
    SVAC3D_INIT_PARAM p = host.param();
    // The function returns a value, so it cannot use the ASSERT_ macros. A failed create leaves
    // 0xDEAD in errors instead, which fails the known-answer test's check that errors is empty.
    if (svac3d_create(&h, &p) != SVAC3D_OK) {
        d.errors.push_back(0xDEAD);
        return d;
    }
    // A call that succeeds without a picture adds nothing to either list.
    auto take = [&](uint32_t r, const SVAC3D_OUT_ARGS &out) {
        if (r == SVAC3D_OK && out.DecodeStatus == SVAC3D_STATUS_PICTURE) d.pictures.push_back(picture_of(out));
        if (r != SVAC3D_OK) d.errors.push_back(r);
    };
    EXPECT_FALSE((f.au ? test::feed_access_units(h, stream, take) : test::feed_stream(h, stream, f.chunk, take)).stuck);
    // Read before svac3d_destroy, so lines logged while destroying are not counted.
    d.log_lines = host.log.size();
    EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
    return d;
}

// The first sample where got differs from want, named.
std::string first_difference(const Yuv &got, const Yuv &want)
{
    // Sizes go first because the loops below index both pictures by got's dimensions.
    if (got.width != want.width || got.height != want.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height);
    for (uint32_t c = 0; c < 3; c++)
        for (uint32_t y = 0; y < got.h(c); y++)
            for (uint32_t x = 0; x < got.w(c); x++)
                if (got.at(c, x, y) != want.at(c, x, y))
                    return "plane " + std::to_string(c) + " (" + std::to_string(x) + ", " + std::to_string(y) +
                           "): " + std::to_string(got.at(c, x, y)) + " instead of " + std::to_string(want.at(c, x, y));
    return "";
}

// Chunks of one byte put a call boundary at every position of the stream.
constexpr Feed kFeeds[] = {{0, false}, {1, false}, {97, false}, {4096, false}, {0, true}};

TEST(CtuReconstruction, KnownAnswerStreamsDecodeToTheirPictures)
{
    for (const svac3w::KnownAnswer &k : svac3w::known_answers())
        for (const Feed &f : kFeeds) {
            SCOPED_TRACE(k.name + ", " + feed_name(f));
            const Decoded d = decode(k.stream, f);
            EXPECT_TRUE(d.errors.empty());
            EXPECT_EQ(d.log_lines, 0u);
            // Fatal, because the loop below indexes d.pictures by the expected count.
            ASSERT_EQ(d.pictures.size(), k.pictures.size());
            for (size_t i = 0; i < k.pictures.size(); i++)
                EXPECT_EQ(first_difference(d.pictures[i], k.pictures[i]), "") << "picture " << i;
        }
}

TEST(CtuReconstruction, InstancesOnSeveralThreadsShareOneCuCount)
{
    // Every CTU of this stream's four pictures holds 1, 4, 16 and 16 CUs, 65 CTUs each.
    const std::vector<svac3w::KnownAnswer> all = svac3w::known_answers();
    const auto k =
        std::find_if(all.begin(), all.end(), [](const auto &a) { return a.name == "intra_flat_modes_416x160"; });
    ASSERT_NE(k, all.end());
    constexpr u32 kCus = 65 * (1 + 4 + 16 + 16);
    constexpr int kThreads = 4;
    // The count may already hold CUs from earlier decodes, so only its growth is checked: 65 * 37
    // = 2405 per decode, 9620 for four threads. Unsigned subtraction stays right if the count
    // wraps, and an update lost between threads would show as a smaller growth.
    const u32 before = g_total_dec_cu_idx;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) threads.emplace_back([&] { (void)decode(k->stream, {0, true}); });
    // The threads use k by reference, and the count is final only once all of them have finished.
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(g_total_dec_cu_idx - before, kThreads * kCus);
}

} // namespace

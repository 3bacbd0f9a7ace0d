// Pictures whose last CTU row is 16 lines high: its 32x32 CUs predict from rows below
// the picture that no CU of the picture wrote. Whatever the frame held there before, an
// earlier picture's border or the zeros of a new block, never shows: every decode call
// and chunking gives the writer model's pictures, on a new instance and on one whose
// frames an earlier stream has used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/decoder.h"
#include "svac3w/known_answer_inter.h"

namespace {

using svac3w::Yuv;

struct Feeding {
    const char *name;
    uint32_t thread_type;
    bool access_units;
    size_t chunk;  // stream call: bytes per call, 0 for all at once
};

// The pictures handed out, their visible samples only.
std::vector<Yuv> decode(const Feeding &f, const std::vector<uint8_t> &stream)
{
    test::Decoder d(f.thread_type);
    std::vector<Yuv> got;
    const test::CallSeen keep = [&](uint32_t r, const SVAC3D_OUT_ARGS &out) {
        EXPECT_EQ(r, (uint32_t)SVAC3D_OK);
        if (out.DecodeStatus != SVAC3D_STATUS_PICTURE) return;
        EXPECT_EQ(out.ErrorFlag, 0u);
        Yuv p = Yuv::filled(out.PicWidth, out.PicHeight, 0, 0, 0);
        for (uint32_t c = 0; c < 3; c++) {
            const uint32_t stride = c ? out.ChromaStride : out.LumaStride;
            for (uint32_t y = 0; y < p.h(c); y++)
                for (uint32_t x = 0; x < p.w(c); x++) p.at(c, x, y) = out.pPlane[c][(size_t)y * stride + x];
        }
        got.push_back(std::move(p));
    };
    const test::StreamRun run =
        f.access_units ? test::feed_access_units(d.h, stream, keep) : test::feed_stream(d.h, stream, f.chunk, keep);
    EXPECT_FALSE(run.stuck);
    return got;
}

// The first sample where two pictures differ, for the failure message.
std::string first_difference(const Yuv &a, const Yuv &b)
{
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    for (uint32_t c = 0; c < 3; c++)
        for (uint32_t y = 0; y < a.h(c); y++)
            for (uint32_t x = 0; x < a.w(c); x++)
                if (a.at(c, x, y) != b.at(c, x, y))
                    return "plane " + std::to_string(c) + " (" + std::to_string(x) + ", " + std::to_string(y) +
                           "): " + std::to_string(a.at(c, x, y)) + " for " + std::to_string(b.at(c, x, y));
    return "";
}

TEST(BelowPicture, WhatTheFramesHeldBeforeNeverShows)
{
    // Fourteen I pictures of 192x48, loop filter off: two frames take turns, each picture
    // decoded over the border the picture before last left.
    const svac3w::InterKnownAnswer k = svac3w::below_picture_known_answers().at(0);
    ASSERT_EQ(k.answer.name, "below_intra_192x48");
    const std::vector<uint8_t> &once = k.answer.stream;
    // The same stream twice on one instance: the second time every frame starts with
    // what the first left in it.
    std::vector<uint8_t> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    std::vector<Yuv> want_twice = k.answer.pictures;
    want_twice.insert(want_twice.end(), k.answer.pictures.begin(), k.answer.pictures.end());

    const Feeding feedings[] = {
        {"stream call, one chunk", SVAC3D_SINGLE_THREAD, false, 0},
        {"stream call, 1-byte chunks", SVAC3D_SINGLE_THREAD, false, 1},
        {"stream call, 777-byte chunks", SVAC3D_SINGLE_THREAD, false, 777},
        {"access-unit call", SVAC3D_SINGLE_THREAD, true, 0},
        {"pool, stream call", SVAC3D_MULTI_THREAD, false, 4096},
        {"pool, access-unit call", SVAC3D_MULTI_THREAD, true, 0},
    };
    for (const Feeding &f : feedings) {
        SCOPED_TRACE(f.name);
        for (bool repeated : {false, true}) {
            SCOPED_TRACE(repeated ? "after the same stream" : "on a new instance");
            const std::vector<Yuv> got = decode(f, repeated ? twice : once);
            const std::vector<Yuv> &want = repeated ? want_twice : k.answer.pictures;
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); i++)
                EXPECT_TRUE(got[i] == want[i]) << "picture " << i << ": " << first_difference(got[i], want[i]);
        }
    }
}

} // namespace

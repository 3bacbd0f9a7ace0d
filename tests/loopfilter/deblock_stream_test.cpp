// Random I-picture streams, most of them with the loop filter on, decoded through both
// decode calls and several chunk sizes: every way gives the same pictures and nothing
// is logged. SVAC3D_RANDOM_SEEDS=N runs N seeds instead of the few that CI runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "access_unit.h"
#include "dec_obj.h"
#include "picture.h"
#include "support/decoder.h"
#include "support/host.h"
#include "svac3w/random_stream.h"

namespace {

// Deblocking kernel calls of the decoder under test, through forwarders placed in its
// kernel table: they show that the streams do reach the edge filters.
DeblockKernel g_real[4];
u64 g_kernel_calls = 0;
void count_lv(u8 *q0, i32 s, i32 b, i32 a) { g_kernel_calls++, g_real[0](q0, s, b, a); }
void count_lh(u8 *q0, i32 s, i32 b, i32 a) { g_kernel_calls++, g_real[1](q0, s, b, a); }
void count_cv(u8 *q0, i32 s, i32 b, i32 a) { g_kernel_calls++, g_real[2](q0, s, b, a); }
void count_ch(u8 *q0, i32 s, i32 b, i32 a) { g_kernel_calls++, g_real[3](q0, s, b, a); }

struct Session {
    test::Host host;
    void *h = nullptr;

    explicit Session(const svac3w::RandomStream &s)
    {
        SVAC3D_INIT_PARAM p = host.param((int)std::max(114u, s.max_width), (int)std::max(114u, s.max_height));
        p.iMaxRefNum = (int32_t)s.max_refs;
        EXPECT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
        SVAC3D_FXN_TABLE &t = static_cast<svac3d_dec_obj *>(h)->FxnTable;
        g_real[0] = t.DbLumaVerFxn;
        g_real[1] = t.DbLumaHorFxn;
        g_real[2] = t.DbChromaVerFxn;
        g_real[3] = t.DbChromaHorFxn;
        t.DbLumaVerFxn = count_lv;
        t.DbLumaHorFxn = count_lh;
        t.DbChromaVerFxn = count_cv;
        t.DbChromaHorFxn = count_ch;
    }
    ~Session()
    {
        if (h) {
            EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
        }
        for (const test::LogLine &l : host.log) ADD_FAILURE() << "logged: " << l.text;
    }
};

// Every picture handed out, as I420 bytes, in order.
std::vector<uint8_t> through_stream_call(const svac3w::RandomStream &s, size_t chunk)
{
    Session d(s);
    std::vector<uint8_t> pictures;
    const test::StreamRun run = test::feed_stream(d.h, s.bytes, chunk, [&](uint32_t r, const SVAC3D_OUT_ARGS &out) {
        EXPECT_EQ(r, SVAC3D_OK);
        if (r == SVAC3D_OK && out.DecodeStatus == SVAC3D_STATUS_PICTURE) svac3dec::append_i420(out, &pictures);
    });
    EXPECT_FALSE(run.stuck);
    return pictures;
}

std::vector<uint8_t> through_access_unit_call(const svac3w::RandomStream &s)
{
    Session d(s);
    std::vector<uint8_t> pictures;
    for (const svac3dec::Span &span : svac3dec::split_access_units(s.bytes.data(), s.bytes.size())) {
        std::vector<uint8_t> au(s.bytes.begin() + (ptrdiff_t)span.offset,
                                s.bytes.begin() + (ptrdiff_t)(span.offset + span.size));
        SVAC3D_IN_ARGS in{au.data(), (uint32_t)au.size(), span.offset, SVAC3D_DECODE_NORMAL};
        SVAC3D_OUT_ARGS out{};
        const uint32_t r = svac3d_decode_au(d.h, &in, &out);
        EXPECT_EQ(r, SVAC3D_OK);
        if (r == SVAC3D_OK && out.DecodeStatus == SVAC3D_STATUS_PICTURE) svac3dec::append_i420(out, &pictures);
    }
    return pictures;
}

uint32_t seed_count(uint32_t ci)
{
    const char *e = std::getenv("SVAC3D_RANDOM_SEEDS");
    return e && *e ? (uint32_t)std::strtoul(e, nullptr, 10) : ci;
}

TEST(DeblockStreams, IntraStreamsDecodeAlikeInEveryFeeding)
{
    static constexpr size_t kChunks[] = {0, 1, 13, 4096};
    svac3w::RandomStreamOptions o;
    o.p_pictures = false;
    o.pictures = 4;
    const uint32_t n = seed_count(6);
    u64 calls = 0;
    for (uint32_t seed = 1; seed <= n; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        if (seed % 3 == 0) {
            o.max_width = 256;  // several CTU columns and rows, a 16-high last row likely
            o.max_height = 208;
        }
        const svac3w::RandomStream s = svac3w::random_stream(9000 + seed, o);
        g_kernel_calls = 0;
        const std::vector<uint8_t> want = through_access_unit_call(s);
        calls += g_kernel_calls;
        ASSERT_FALSE(want.empty());
        for (size_t chunk : kChunks) {
            SCOPED_TRACE(testing::Message() << "chunk " << chunk);
            EXPECT_TRUE(through_stream_call(s, chunk) == want);
        }
        if (HasFailure()) return;
    }
    EXPECT_GT(calls, 0u);
}

} // namespace

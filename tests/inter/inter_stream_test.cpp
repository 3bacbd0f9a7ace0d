// Random IPPP streams decoded through both decode calls, several chunk sizes and both
// output orders: every way gives the same pictures, and the library logs only what
// inter prediction must. SVAC3D_RANDOM_SEEDS=N runs N seeds instead of the few that CI
// runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>
#include <vector>

#include "access_unit.h"
#include "dec_obj.h"
#include "picture.h"
#include "picture/stream_check.h"
#include "support/decoder.h"
#include "support/host.h"
#include "svac3w/random_stream.h"

namespace {

// Motion-compensation kernel calls of the decoder under test, per slot, through
// forwarders placed in its kernel table: they show the streams reach every fraction.
LumaMcKernel g_luma[16];
ChromaMcKernel g_chroma[4];
std::atomic<u64> g_luma_calls[16], g_chroma_calls[4];

template <int I>
void luma_fwd(u8 *d, i32 ds, const u8 *s, i32 ss, i32 w, i32 h)
{
    g_luma_calls[I]++;
    g_luma[I](d, ds, s, ss, w, h);
}
template <int I>
void chroma_fwd(u8 *d, i32 ds, const u8 *s, i32 ss, i32 w, i32 h, i32 fx, i32 fy)
{
    g_chroma_calls[I]++;
    g_chroma[I](d, ds, s, ss, w, h, fx, fy);
}
template <size_t... I>
void install_luma(SVAC3D_FXN_TABLE &t, std::index_sequence<I...>)
{
    ((g_luma[I] = t.QuarterPelUnWpFxn[I], t.QuarterPelUnWpFxn[I] = luma_fwd<I>), ...);
}
template <size_t... I>
void install_chroma(SVAC3D_FXN_TABLE &t, std::index_sequence<I...>)
{
    ((g_chroma[I] = t.EighthPelUnWpFxn[I], t.EighthPelUnWpFxn[I] = chroma_fwd<I>), ...);
}

size_t merge_zero_cus(const svac3w::RandomStream &s)
{
    size_t n = 0;
    for (const svac3w::ExpectedPicture &p : s.pictures)
        for (const svac3w::ExpectedCtu &c : p.ctus)
            for (u32 i = 0; i < c.record.cu_count; i++) {
                const svac3w::CuRecord &cu = c.record.cus[i];
                n += cu.pred_mode != 0 && cu.pu[0].mrg_flag && cu.pu[0].mrg_idx == 0;
            }
    return n;
}

struct Session {
    test::Host host;
    void *h = nullptr;
    const svac3w::RandomStream &s;

    Session(const svac3w::RandomStream &stream, u32 order) : s(stream)
    {
        SVAC3D_INIT_PARAM p = host.param((int)std::max(114u, s.max_width), (int)std::max(114u, s.max_height));
        p.iMaxRefNum = (int32_t)s.max_refs;
        p.eOutputOrder = order;
        EXPECT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
        SVAC3D_FXN_TABLE &t = static_cast<svac3d_dec_obj *>(h)->FxnTable;
        install_luma(t, std::make_index_sequence<16>());
        install_chroma(t, std::make_index_sequence<4>());
    }
    ~Session()
    {
        if (h) {
            EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
        }
        for (const std::string &l : test::inter_log_lines(host.log, merge_zero_cus(s), s.pictures.size()))
            ADD_FAILURE() << "logged: " << l;
    }
};

using Pictures = std::vector<std::vector<uint8_t>>;

void keep(uint32_t r, const SVAC3D_OUT_ARGS &out, Pictures *pictures)
{
    EXPECT_EQ(r, SVAC3D_OK);
    if (r != SVAC3D_OK || out.DecodeStatus != SVAC3D_STATUS_PICTURE) return;
    pictures->emplace_back();
    svac3dec::append_i420(out, &pictures->back());
}

Pictures through_stream_call(const svac3w::RandomStream &s, size_t chunk, u32 order = SVAC3D_DISPLAY_ORDER)
{
    Session d(s, order);
    Pictures pictures;
    const test::StreamRun run =
        test::feed_stream(d.h, s.bytes, chunk, [&](uint32_t r, const SVAC3D_OUT_ARGS &out) { keep(r, out, &pictures); });
    EXPECT_FALSE(run.stuck);
    return pictures;
}

Pictures through_access_unit_call(const svac3w::RandomStream &s)
{
    Session d(s, SVAC3D_DISPLAY_ORDER);
    Pictures pictures;
    test::feed_access_units(d.h, s.bytes, [&](uint32_t r, const SVAC3D_OUT_ARGS &out) { keep(r, out, &pictures); });
    return pictures;
}

uint32_t seed_count(uint32_t ci)
{
    const char *e = std::getenv("SVAC3D_RANDOM_SEEDS");
    return e && *e ? (uint32_t)std::strtoul(e, nullptr, 10) : ci;
}

TEST(InterStreams, IpppStreamsDecodeAlikeInEveryFeedingAndOutputOrder)
{
    static constexpr size_t kChunks[] = {0, 1, 13, 4096};
    svac3w::RandomStreamOptions o;
    o.pictures = 6;
    const uint32_t n = seed_count(6);
    for (auto &c : g_luma_calls) c = 0;
    for (auto &c : g_chroma_calls) c = 0;
    for (uint32_t seed = 1; seed <= n; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        if (seed % 3 == 0) {
            o.max_width = 256;  // several CTU columns and rows, a 16-high last row likely
            o.max_height = 208;
        }
        const svac3w::RandomStream s = svac3w::random_stream(12000 + seed, o);
        ASSERT_TRUE(std::any_of(s.pictures.begin(), s.pictures.end(), [](const auto &p) { return p.p_picture; }));
        const Pictures want = through_access_unit_call(s);
        ASSERT_EQ(want.size(), s.pictures.size());
        for (size_t chunk : kChunks) {
            SCOPED_TRACE(testing::Message() << "chunk " << chunk);
            EXPECT_TRUE(through_stream_call(s, chunk) == want);
        }
        // Handed out in decoding order: the writer's pictures are displayed in the
        // order they are decoded, so the sequence is the same.
        EXPECT_TRUE(through_stream_call(s, 500, SVAC3D_DECODE_ORDER) == want);
        if (HasFailure()) return;
    }
    for (int i = 0; i < 16; i++) EXPECT_GT(g_luma_calls[i], 0u) << "luma fractions " << i / 4 << ", " << i % 4;
    for (int i = 0; i < 4; i++) EXPECT_GT(g_chroma_calls[i], 0u) << "chroma kernel " << i;
}

} // namespace

// Random I-picture streams with SAO and deblocking on in most of them: the decoded
// pictures equal the sample-by-sample SAO model applied to the same stream decoded with
// SAO kernels that change nothing (its deblocked pictures), under the records the
// writer says each CTU parses; every feeding gives the same pictures and nothing is
// logged. SVAC3D_RANDOM_SEEDS=N runs N seeds instead of the few that CI runs.
//
// A CU that reaches below a 16-row last CTU row predicts from samples below the
// picture, which hold what the frame's previous picture left there: after SAO or
// without it. Streams of several pictures therefore have heights of whole CTUs, and the
// others one picture, whose frame is fresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "access_unit.h"
#include "dec_obj.h"
#include "picture.h"
#include "support/ctu_watch.h"
#include "support/decoder.h"
#include "support/host.h"
#include "support/sao_model.h"
#include "svac3w/random_stream.h"

namespace {

// SAO kernel calls of the decoder under test, through forwarders in its kernel table.
SaoBandKernel g_band;
SaoEdgeKernel g_edge;
u64 g_band_calls = 0, g_edge_calls = 0;
i32 count_band(u8 *b, i32 s, svac3_sao_param *p, i32 w, i32 h, i32 c) { return g_band_calls++, g_band(b, s, p, w, h, c); }
i32 count_edge(u8 *d, const u8 *s, i32 st, svac3_sao_param *p, const u32 *f, i32 w, i32 h, i32 c)
{
    return g_edge_calls++, g_edge(d, s, st, p, f, w, h, c);
}
// Kernels that leave every sample as deblocking left it.
i32 keep_band(u8 *, i32, svac3_sao_param *, i32, i32, i32) { return 0; }
i32 keep_edge(u8 *d, const u8 *s, i32 st, svac3_sao_param *, const u32 *, i32 w, i32 h, i32)
{
    for (i32 y = 0; y < h; y++) std::memcpy(d + (ptrdiff_t)y * st, s + (ptrdiff_t)y * st, (size_t)w);
    return 0;
}

struct Session {
    test::Host host;
    void *h = nullptr;

    Session(const svac3w::RandomStream &s, bool sao_kernels)
    {
        SVAC3D_INIT_PARAM p = host.param((int)std::max(114u, s.max_width), (int)std::max(114u, s.max_height));
        p.iMaxRefNum = (int32_t)s.max_refs;
        EXPECT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
        SVAC3D_FXN_TABLE &t = static_cast<svac3d_dec_obj *>(h)->FxnTable;
        g_band = t.SaoBandFxn;
        g_edge = t.SaoEdgeFxn;
        t.SaoBandFxn = sao_kernels ? count_band : keep_band;
        t.SaoEdgeFxn = sao_kernels ? count_edge : keep_edge;
    }
    ~Session()
    {
        if (h) {
            EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
        }
        for (const test::LogLine &l : host.log) ADD_FAILURE() << "logged: " << l.text;
    }
};

// One decoded picture over its coded size, planes without padding.
struct Coded {
    std::vector<u8> plane[3];
};

std::vector<Coded> decode_coded(const svac3w::RandomStream &s, bool sao_kernels)
{
    Session d(s, sao_kernels);
    std::vector<Coded> out;
    for (const svac3dec::Span &span : svac3dec::split_access_units(s.bytes.data(), s.bytes.size())) {
        std::vector<uint8_t> au(s.bytes.begin() + (ptrdiff_t)span.offset,
                                s.bytes.begin() + (ptrdiff_t)(span.offset + span.size));
        SVAC3D_IN_ARGS in{au.data(), (uint32_t)au.size(), span.offset, SVAC3D_DECODE_NORMAL};
        SVAC3D_OUT_ARGS o{};
        EXPECT_EQ(svac3d_decode_au(d.h, &in, &o), SVAC3D_OK);
        if (o.DecodeStatus != SVAC3D_STATUS_PICTURE) continue;
        if (out.size() >= s.pictures.size()) {
            ADD_FAILURE() << "more pictures than the stream holds";
            break;
        }
        const svac3w::ExpectedPicture &e = s.pictures[out.size()];
        Coded c;
        for (int k = 0; k < 3; k++) {
            const u32 w = k ? e.width / 2 : e.width, hh = k ? e.height / 2 : e.height;
            const u32 stride = k ? o.ChromaStride : o.LumaStride;
            for (u32 y = 0; y < hh; y++)
                c.plane[k].insert(c.plane[k].end(), o.pPlane[k] + (size_t)y * stride, o.pPlane[k] + (size_t)y * stride + w);
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<uint8_t> through_stream_call(const svac3w::RandomStream &s, size_t chunk)
{
    Session d(s, true);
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
    Session d(s, true);
    std::vector<uint8_t> pictures;
    const test::StreamRun run = test::feed_access_units(d.h, s.bytes, [&](uint32_t r, const SVAC3D_OUT_ARGS &out) {
        EXPECT_EQ(r, SVAC3D_OK);
        if (r == SVAC3D_OK && out.DecodeStatus == SVAC3D_STATUS_PICTURE) svac3dec::append_i420(out, &pictures);
    });
    EXPECT_FALSE(run.stuck);
    return pictures;
}

svac3_sao_param param_of(const svac3w::SaoRecord &r)
{
    svac3_sao_param p{};
    for (int c = 0; c < 3; c++) {
        p.sao_mode[c] = r.mode[c];
        p.eo_class[c] = r.eo_class[c];
        p.bo_start[c] = r.bo_start[c];
        for (int k = 0; k < 5; k++) p.sao_offset[c][k] = r.offset[c][k];
    }
    return p;
}

uint32_t seed_count(uint32_t ci)
{
    const char *e = std::getenv("SVAC3D_RANDOM_SEEDS");
    return e && *e ? (uint32_t)std::strtoul(e, nullptr, 10) : ci;
}

// Patch switches of every CTU row, picture by picture, as the rows are parsed.
struct RowSwitches {
    std::vector<std::map<u32, u8>> pictures;
    u32 cross_patch = 0;

    test::CtuWatch watch()
    {
        test::CtuWatch w;
        w.parsed = [this](const svac3d_dec_obj *dec, const svac3_ctu *ctu) {
            if (ctu->rx == 0 && ctu->ry == 0) pictures.emplace_back();
            const u8 *e = dec->patch_header.patch_sao_enable;
            pictures.back()[(u32)ctu->ry] = (u8)(e[0] | e[1] << 1 | e[2] << 2);
            cross_patch |= dec->sqh.cross_patch_filter_flag;
        };
        return w;
    }
    // Rows whose patch enables SAO above a row whose patch enables none: their SAO runs
    // after the next patch's header has been read.
    u64 rows_before_a_patch_without_sao() const
    {
        u64 n = 0;
        for (const auto &rows : pictures)
            for (const auto &[ry, bits] : rows)
                if (bits && rows.count(ry + 1) && rows.at(ry + 1) == 0) n++;
        return n;
    }
};

TEST(SaoStreams, IntraPicturesEqualTheModelOverTheirDeblockedPictures)
{
    svac3w::RandomStreamOptions o;
    o.p_pictures = false;
    const uint32_t n = seed_count(12);
    u64 pictures = 0, before_without = 0;
    g_band_calls = g_edge_calls = 0;
    for (uint32_t seed = 1; seed <= n; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const bool several = seed % 2;
        o.pictures = several ? 4 : 1;
        o.max_width = 256;
        o.max_height = 208;
        o.height = several ? 32 * (2 + seed % 4) : 0;
        o.patch_height = seed % 3 == 0 ? 0 : 1;  // mostly a patch per CTU row
        const svac3w::RandomStream s = svac3w::random_stream(19000 + seed, o);
        RowSwitches rows;
        std::vector<Coded> got;
        {
            test::ScopedCtuWatch watch(rows.watch());
            got = decode_coded(s, true);
        }
        const std::vector<Coded> deblocked = decode_coded(s, false);
        ASSERT_EQ(got.size(), s.pictures.size());
        ASSERT_EQ(deblocked.size(), s.pictures.size());
        before_without += rows.rows_before_a_patch_without_sao();
        for (size_t i = 0; i < got.size(); i++) {
            SCOPED_TRACE(testing::Message() << "picture " << i);
            const svac3w::ExpectedPicture &e = s.pictures[i];
            std::vector<svac3_sao_param> params;
            for (const svac3w::SaoRecord &r : e.maps.sao) params.push_back(param_of(r));
            test::SaoPicture p;
            p.width = e.width;
            p.height = e.height;
            p.cross_patch = rows.cross_patch != 0;
            p.params = params.data();
            p.patch = e.maps.patch.data();
            for (int c = 0; c < 3; c++) {
                const u32 w = c ? e.width / 2 : e.width;
                std::vector<u8> want(deblocked[i].plane[c].size());
                test::sao_model_plane(p, c, deblocked[i].plane[c].data(), w, want.data(), w);
                ASSERT_TRUE(got[i].plane[c] == want) << "plane " << c;
            }
            pictures++;
        }
    }
    EXPECT_GT(pictures, 0u);
    EXPECT_GT(g_band_calls, 0u);
    EXPECT_GT(g_edge_calls, 0u);
    EXPECT_GT(before_without, 0u) << "no patch without SAO below one with it";
}

TEST(SaoStreams, IntraStreamsDecodeAlikeInEveryFeeding)
{
    static constexpr size_t kChunks[] = {0, 1, 13, 4096};
    svac3w::RandomStreamOptions o;
    o.p_pictures = false;
    o.pictures = 3;
    const uint32_t n = seed_count(4);
    for (uint32_t seed = 1; seed <= n; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        o.max_width = 192;
        o.max_height = 112;
        o.patch_height = 1;
        const svac3w::RandomStream s = svac3w::random_stream(29000 + seed, o);
        const std::vector<uint8_t> want = through_access_unit_call(s);
        ASSERT_FALSE(want.empty());
        for (size_t chunk : kChunks) {
            SCOPED_TRACE(testing::Message() << "chunk " << chunk);
            EXPECT_TRUE(through_stream_call(s, chunk) == want);
        }
        if (HasFailure()) return;
    }
}

} // namespace

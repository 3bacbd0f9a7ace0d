// Decodes a random stream through the public calls and checks it against the writer's
// expectations: every CTU the patch driver parses holds the expected records, every
// picture comes out in order with its statistics and per-4x4 maps, and nothing is
// logged but what inter prediction must say (see inter_log_lines).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dec_obj.h"
#include "feed.h"
#include "loopfilter/sao_param.h"
#include "parse/ctu_bench.h"
#include "support/ctu_watch.h"
#include "support/decoder.h"
#include "support/host.h"
#include "svac3w/random_stream.h"

namespace test {

using svac3w::ExpectedPicture;
using svac3w::RandomStream;

inline const char kMergeZeroLine1[] = "[GetMrgList 84] assert: iMrgIdx != 0\n";
inline const char kMergeZeroLine2[] = "[TemporalMv 77] assert: 0\n";
inline const char kGreyLinePrefix[] = "PredUnit: picture ";

// Checks the inter lines of a log and returns the others: two fixed lines, in order, for
// each of merge_zero_cus skip or direct CUs with merge index 0, and at most one line per
// picture that had to predict from a reference it could not read (random streams name
// references at random distances, so some have none).
inline std::vector<std::string> inter_log_lines(const std::vector<LogLine> &log, size_t merge_zero_cus,
                                                size_t pictures)
{
    std::vector<std::string> rest;
    size_t pairs = 0, grey = 0;
    for (size_t i = 0; i < log.size(); i++) {
        const std::string &t = log[i].text;
        if (t == kMergeZeroLine1 && i + 1 < log.size() && log[i + 1].text == kMergeZeroLine2) {
            pairs++;
            i++;
        } else if (t.rfind(kGreyLinePrefix, 0) == 0) {
            grey++;
        } else {
            rest.push_back(t);
        }
    }
    EXPECT_EQ(pairs, merge_zero_cus) << "merge-index-0 log pairs";
    EXPECT_LE(grey, pictures) << "grey-reference lines";
    return rest;
}

struct StreamSession {
    test::Host host;
    void *h = nullptr;
    const RandomStream &s;
    size_t pic = 0;     // picture being parsed
    size_t ctu = 0;     // its next CTU
    size_t output = 0;  // pictures handed out
    size_t merge_zero = 0;  // skip and direct CUs of merge index 0 parsed

    explicit StreamSession(const RandomStream &stream) : s(stream)
    {
        SVAC3D_INIT_PARAM p = host.param((int)std::max(114u, s.max_width), (int)std::max(114u, s.max_height));
        p.iMaxRefNum = (int32_t)s.max_refs;
        EXPECT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
    }
    ~StreamSession()
    {
        if (h) {
            EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
        }
    }

    void parsed(const svac3d_dec_obj *dec, const svac3_ctu *c)
    {
        while (pic < s.pictures.size() && ctu == s.pictures[pic].ctus.size()) {
            pic++;
            ctu = 0;
        }
        ASSERT_LT(pic, s.pictures.size()) << "a CTU after the last one";
        const svac3w::ExpectedCtu &e = s.pictures[pic].ctus[ctu++];
        SCOPED_TRACE(testing::Message() << "picture " << pic << " CTU (" << e.rx << ", " << e.ry << ")");
        ASSERT_EQ((uint32_t)c->rx, e.rx);
        ASSERT_EQ((uint32_t)c->ry, e.ry);
        const svac3w::CtuRecord &w = e.record;
        ASSERT_EQ(c->iCUIdx, w.cu_count);
        ASSERT_EQ(c->iTotalTU, w.tu_count);
        EXPECT_EQ(c->patchEndFlag, w.patch_end);
        for (uint32_t i = 0; i < w.cu_count; i++) {
            SCOPED_TRACE(testing::Message() << "CU " << i);
            ctu_test::expect_cu(c->cuInfo[i], w.cus[i]);
            const svac3w::CuRecord &cu = w.cus[i];
            if (cu.pred_mode != 0 && cu.pu[0].mrg_flag && cu.pu[0].mrg_idx == 0) merge_zero++;
        }
        for (uint32_t i = 0; i < w.tu_count; i++) {
            SCOPED_TRACE(testing::Message() << "TU " << i);
            ctu_test::expect_tu(c->tuInfo[i], w.tus[i]);
        }
        for (uint32_t i = 0; i < 1024; i++) ASSERT_EQ(c->coefY[i], w.coef_y[i]) << "luma coefficient " << i;
        for (uint32_t i = 0; i < 256; i++) {
            ASSERT_EQ(c->coefCb[i], w.coef_cb[i]) << "Cb coefficient " << i;
            ASSERT_EQ(c->coefCr[i], w.coef_cr[i]) << "Cr coefficient " << i;
        }
        const svac3_rec_frame_status &rs = dec->rec_frame_status;
        ctu_test::expect_sao(rs.sao_param_map[e.ry * rs.frame_width_in_lcu + e.rx], e.sao);
    }

    void picture_out(const SVAC3D_OUT_ARGS &out)
    {
        ASSERT_LT(output, s.pictures.size()) << "more pictures than written";
        const ExpectedPicture &e = s.pictures[output];
        SCOPED_TRACE(testing::Message() << "output " << output);
        EXPECT_EQ(out.DecodeOrderIdx, e.decode_order_index);
        EXPECT_EQ(out.PicType, e.p_picture ? 1u : 0u);
        EXPECT_EQ(out.PicWidth, e.display_width);
        EXPECT_EQ(out.PicHeight, e.display_height);
        EXPECT_EQ(out.ErrorFlag, 0u);
        for (int k = 0; k < SVAC3D_CU_STAT_NUM; k++) EXPECT_EQ(out.CuStat[k], e.cu_stat[k]) << "counter " << k;
        // The maps still hold the picture just finished.
        const svac3_rec_frame_status &rs = static_cast<svac3d_dec_obj *>(h)->rec_frame_status;
        ASSERT_EQ(rs.frame_width_in_4x4, e.width / 4);
        const svac3w::PictureMaps &m = e.maps;
        const size_t n4 = (size_t)(e.width / 4) * (e.height / 4);
        for (size_t u = 0; u < n4; u++) {
            SCOPED_TRACE(testing::Message() << "unit " << u);
            ASSERT_EQ(rs.decode_order_map[u], m.decode_order[u]);
            ASSERT_EQ(rs.log2w_map[u], m.log2w[u]);
            ASSERT_EQ(rs.log2h_map[u], m.log2h[u]);
            ASSERT_EQ(rs.ipm_map[u], m.ipm[u]);
            ASSERT_EQ(rs.qp_map[u], m.qp[u]);
            if (e.p_picture) {
                ASSERT_EQ(rs.skip_map[u], m.skip[u]);
            }
        }
        output++;
    }

    // A result that is no picture and no request for data is a failure.
    void result(uint32_t r, const SVAC3D_OUT_ARGS &out)
    {
        ASSERT_EQ(r, SVAC3D_OK);
        if (out.DecodeStatus == SVAC3D_STATUS_PICTURE) picture_out(out);
    }

    // Stops at the first fatal failure.
    svac3dec::Feeder feeder()
    {
        return svac3dec::Feeder(
            h,
            [this](uint32_t r, const SVAC3D_OUT_ARGS &out) {
                result(r, out);
                return !testing::Test::HasFatalFailure();
            },
            test::kMaxCalls);
    }

    void stream_calls(size_t chunk)
    {
        svac3dec::Feeder f = feeder();
        if (!f.stream(s.bytes, chunk) && !testing::Test::HasFatalFailure())
            FAIL() << "the stream calls never came to an end";
    }

    void access_unit_calls()
    {
        svac3dec::Feeder f = feeder();
        f.access_units(s.bytes);
    }

    void check_done()
    {
        EXPECT_EQ(output, s.pictures.size());
        size_t seen = 0;
        for (size_t p = 0; p < pic; p++) seen += s.pictures[p].ctus.size();
        EXPECT_EQ(seen + ctu, s.ctus) << "CTUs parsed";
        for (const std::string &l : inter_log_lines(host.log, merge_zero, s.pictures.size())) ADD_FAILURE() << "logged: " << l;
    }
};

inline void round_trip(const RandomStream &s, bool au, size_t chunk)
{
    StreamSession d(s);
    test::CtuWatch w;
    w.parsed = [&](const svac3d_dec_obj *dec, const svac3_ctu *c) { d.parsed(dec, c); };
    test::ScopedCtuWatch watch(std::move(w));
    if (au)
        d.access_unit_calls();
    else
        d.stream_calls(chunk);
    if (testing::Test::HasFatalFailure()) return;
    d.check_done();
}

} // namespace test

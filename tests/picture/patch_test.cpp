// The patch driver through the public calls: where patch data starts, patch rectangles
// at the bottom of the picture, the reference limit, lost and repeated patches, the motion
// records after a picture, and a sequence header that changes the size inside a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "picture/stream_check.h"
#include "support/decoder.h"
#include "svac3w/headers.h"
#include "svac3w/nal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Small streams unit by unit: headers from the writer, every CTU one 32x32 intra leaf
// (the upper half on a bottom edge of 16 rows).
struct Maker {
    svac3w::SeqHeader sqh;
    svac3w::Pps pps;
    svac3w::PicHeader ph = svac3w::PicHeader::intra(0);
    svac3w::NalStream nal;
    std::unique_ptr<svac3w::CtuWriter> writer;
    std::vector<svac3w::CtuRecord> records;  // of the patches written, in order

    Maker(uint32_t w, uint32_t h, uint32_t patch_height = 0)
    {
        sqh = svac3w::SeqHeader::for_size(w, h);
        if (patch_height) sqh.patch_height_minus1 = patch_height - 1;
        sqh.rpls_l0 = {svac3w::Rpl::distances({1, 2, 3})};
    }

    uint32_t w_lcu() const { return sqh.pic_width_in_luma / 32; }
    uint32_t h_lcu() const { return (sqh.pic_height_in_luma + 31) / 32; }
    uint32_t patch_height() const { return sqh.patch_height_minus1 + 1; }

    Maker &headers()
    {
        svac3w::BitWriter s, p;
        svac3w::write_seq_header(s, sqh);
        svac3w::write_pps(p, pps, sqh);
        nal.nal_rbsp(7, s).nal_rbsp(8, p);
        svac3w::CtuLayer l;
        l.width = sqh.pic_width_in_luma;
        l.height = sqh.pic_height_in_luma;
        l.min_qt_size = sqh.min_qt_size_minus2 + 2;
        l.max_bt_size = sqh.max_bt_size_minus2 + 2;
        l.patch_rows = (h_lcu() + patch_height() - 1) / patch_height();
        if (writer)
            writer->set_layer(l);
        else
            writer = std::make_unique<svac3w::CtuWriter>(l);
        return *this;
    }

    Maker &picture(const svac3w::PicHeader &h)
    {
        ph = h;
        svac3w::BitWriter b;
        svac3w::write_pic_header(b, ph, sqh, pps);
        nal.nal_rbsp(3, b);
        svac3w::CtuLayer l = writer->layer();
        l.p_picture = ph.picture_type == 2;
        writer->set_layer(l);
        writer->new_picture();
        return *this;
    }

    // The header bits of patch idx, before any padding.
    svac3w::BitWriter header_bits(uint32_t idx) const
    {
        svac3w::PatchHeader h;
        h.patch_idx = idx;
        svac3w::BitWriter bw;
        svac3w::write_patch_header(bw, h, sqh, pps);
        return bw;
    }

    // The CTU data of patch idx; the end-of-patch flag is set on its CTU end_at (-1:
    // its last, -2: none, the codeword left open).
    Bytes ctu_data(uint32_t idx, int end_at = -1)
    {
        svac3w::CtuLayer l = writer->layer();
        l.fixed_qp = true;
        l.patch_qp = ph.pic_qp;
        l.sao = {sqh.tools.sao_enable_flag == 1, sqh.tools.sao_enable_flag == 1, sqh.tools.sao_enable_flag == 1};
        writer->set_layer(l);
        writer->begin_patch(idx);
        const uint32_t r0 = idx * patch_height(), r1 = std::min(r0 + patch_height(), h_lcu());
        int k = 0;
        for (uint32_t ry = r0; ry < r1; ry++)
            for (uint32_t rx = 0; rx < w_lcu(); rx++, k++) {
                const bool last = end_at == -1 ? ry + 1 == r1 && rx + 1 == w_lcu() : k == end_at;
                svac3w::LeafDecision leaf;
                leaf.luma_mode = (rx + 3 * ry) % 33;
                svac3w::CtuDecision d;
                d.tree = svac3w::TreeDecision::leaf_of(leaf);
                if (ry * 32 + 32 > sqh.pic_height_in_luma)
                    d.tree = svac3w::TreeDecision::split_of(svac3w::TreeDecision::kHor, {d.tree});
                records.push_back(writer->write_ctu(rx, ry, d, last));
                if (last) return writer->patch_bytes();
            }
        return writer->patch_bytes();
    }

    // Patch idx with the given CTU data, its header padded to the byte with pad_bits.
    Maker &patch_with(uint32_t idx, const Bytes &data, uint32_t pad_bits = 0, uint32_t type = 1)
    {
        svac3w::BitWriter bw = header_bits(idx);
        if (!bw.byte_aligned()) bw.u(8 - (int)(bw.bit_count() % 8), pad_bits);
        bw.bytes(data);
        nal.nal(type, bw.data());
        return *this;
    }

    Maker &patch(uint32_t idx, uint32_t pad_bits = 0, uint32_t type = 1)
    {
        return patch_with(idx, ctu_data(idx), pad_bits, type);
    }

    Maker &all_patches()
    {
        const uint32_t n = (h_lcu() + patch_height() - 1) / patch_height();
        for (uint32_t i = 0; i < n; i++) patch(i);
        return *this;
    }
};

struct Outcome {
    std::vector<uint32_t> errors;       // results of the calls that were neither picture nor data request
    std::vector<uint32_t> pictures;     // decode order index of every picture out
    std::vector<uint32_t> flags;        // and its error flag
    std::vector<std::vector<uint32_t>> stats;
};

// Decodes data with one stream call per unit boundary and drains it.
Outcome decode(void *h, const Bytes &data)
{
    Outcome run;
    auto take = [&](uint32_t r, const SVAC3D_OUT_ARGS &out) {
        if (r == SVAC3D_OK && out.DecodeStatus == SVAC3D_STATUS_PICTURE) {
            run.pictures.push_back(out.DecodeOrderIdx);
            run.flags.push_back(out.ErrorFlag);
            run.stats.emplace_back(out.CuStat, out.CuStat + SVAC3D_CU_STAT_NUM);
        } else if (r != SVAC3D_OK) {
            run.errors.push_back(r);
        }
    };
    EXPECT_FALSE(test::feed_stream(h, data, 0, take).stuck);
    return run;
}

class PatchDriver : public ::testing::Test {
protected:
    test::Host host;
    void *h = nullptr;

    void create(int max_refs = 4, int w = 256, int h_ = 1088)
    {
        if (h) svac3d_destroy(h);
        SVAC3D_INIT_PARAM p = host.param(w, h_);
        p.iMaxRefNum = max_refs;
        ASSERT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
    }
    void SetUp() override { create(); }
    void TearDown() override
    {
        if (h) {
            EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
        }
    }
    svac3d_dec_obj *dec() const { return static_cast<svac3d_dec_obj *>(h); }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> v;
        for (const test::LogLine &l : host.log) v.push_back(l.text);
        return v;
    }
};

TEST_F(PatchDriver, NoPatchDataAfterTheHeader)
{
    // Fixed-QP PPS, no SAO: the patch header is exactly its 8-bit index.
    Maker m(64, 64, 1);
    m.pps.fixed_qp_flag = 1;
    m.sqh.tools.sao_enable_flag = 0;
    m.headers().picture(svac3w::PicHeader::intra(0)).patch(0);
    m.nal.nal(1, {0x01});
    (void)m.ctu_data(1);
    m.picture(svac3w::PicHeader::intra(1)).all_patches();
    const Outcome run = decode(h, m.nal.data());
    EXPECT_EQ(run.errors, std::vector<uint32_t>{0xFFFFFFFFu});
    EXPECT_EQ(lines(), (std::vector<std::string>{"input stream is null\n", "picture 0: 2 of 4 CTUs not decoded, filled\n"}));
    // The picture stays open with its first patch until the next picture header.
    EXPECT_EQ(run.pictures, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(run.stats[0][3], 2u);
}

TEST_F(PatchDriver, OneByteOfPatchDataIsDecoded)
{
    Maker m(64, 32, 1);
    m.pps.fixed_qp_flag = 1;
    m.sqh.tools.sao_enable_flag = 0;
    m.headers().picture(svac3w::PicHeader::intra(0));
    m.nal.nal(1, {0x00, 0x5A});
    Bytes au = m.nal.data();
    SVAC3D_IN_ARGS in{au.data(), (uint32_t)au.size(), 0, SVAC3D_DECODE_NORMAL};
    SVAC3D_OUT_ARGS out{};
    (void)svac3d_decode_au(h, &in, &out);
    for (const std::string &l : lines()) EXPECT_NE(l, "input stream is null\n");
    // The arithmetic decoder started on that byte, the last of the unit.
    const svac3_sbac *sbac = dec()->sbac;
    EXPECT_EQ(sbac->bs_start, au.data() + au.size() - 1);
    EXPECT_EQ(sbac->bs_end, au.data() + au.size());
}

TEST_F(PatchDriver, HeaderBitsUpToTheByteAreSkipped)
{
    // With SAO the header is 11 bits: five pad bits follow. Zeros and ones give the
    // same CTUs, those the writer wrote.
    std::vector<std::vector<svac3w::CtuRecord>> parsed(2);
    for (uint32_t pad : {0u, 31u}) {
        create();
        Maker m(96, 64);
        m.pps.fixed_qp_flag = 1;
        ASSERT_EQ(m.header_bits(0).bit_count(), 11u);
        m.headers().picture(svac3w::PicHeader::intra(0)).patch(0, pad);
        std::vector<svac3w::CtuRecord> &got = parsed[pad ? 1 : 0];
        test::CtuWatch w;
        w.parsed = [&](const svac3d_dec_obj *, const svac3_ctu *c) {
            svac3w::CtuRecord r;
            r.cu_count = c->iCUIdx;
            r.tu_count = c->iTotalTU;
            r.patch_end = c->patchEndFlag;
            for (u32 i = 0; i < c->iCUIdx && i < 64; i++) {
                r.cus[i].x0 = c->cuInfo[i].x0;
                r.cus[i].luma_ipm[0] = c->cuInfo[i].iLumaIpm[0];
            }
            got.push_back(r);
        };
        test::ScopedCtuWatch watch(std::move(w));
        const Outcome run = decode(h, m.nal.data());
        EXPECT_TRUE(run.errors.empty());
        EXPECT_EQ(run.pictures, std::vector<uint32_t>{0});
        ASSERT_EQ(got.size(), m.records.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].cu_count, m.records[i].cu_count);
            EXPECT_EQ(got[i].patch_end, m.records[i].patch_end);
            EXPECT_EQ(got[i].cus[0].luma_ipm[0], m.records[i].cus[0].luma_ipm[0]);
        }
    }
    ASSERT_EQ(parsed[0].size(), parsed[1].size());
}

TEST_F(PatchDriver, TheLastPatchIsClippedAtTheLastCtuRow)
{
    // 34 CTU rows in patches of 3: patch 11 holds row 33 only.
    svac3w::RandomStreamOptions o;
    o.pictures = 2;
    o.width = 32;
    o.height = 34 * 32;
    o.patch_height = 3;
    o.new_sequences = false;
    const svac3w::RandomStream s = svac3w::random_stream(77, o);
    ASSERT_EQ(s.pictures[0].patches, 12u);
    std::vector<std::pair<u32, i32>> ctus;  // patch and row of every CTU
    test::StreamSession d(s);
    test::CtuWatch w;
    w.parsed = [&](const svac3d_dec_obj *dec, const svac3_ctu *c) {
        ctus.emplace_back(dec->patch_header.patch_idx, c->ry);
        d.parsed(dec, c);
    };
    test::ScopedCtuWatch watch(std::move(w));
    d.stream_calls(0);
    d.check_done();
    ASSERT_EQ(ctus.size(), 68u);
    for (size_t i = 0; i < 34; i++) EXPECT_EQ(ctus[i], std::make_pair((u32)(i / 3), (i32)i));
}

TEST_F(PatchDriver, TooManyDistinctReferences)
{
    create(2);
    Maker m(64, 64, 1);
    m.headers().picture(svac3w::PicHeader::intra(0)).all_patches();
    svac3w::PicHeader p = svac3w::PicHeader::inter(3);
    p.ref_active_override_flag = 1;
    p.num_ref_active_minus1 = 2;  // distances 1, 2, 3: decode orders 2, 1, 0
    m.picture(p).all_patches();
    m.picture(svac3w::PicHeader::intra(4)).all_patches();
    const Outcome run = decode(h, m.nal.data());
    // Both patches of the P picture are refused; it opens no picture.
    EXPECT_EQ(run.errors, std::vector<uint32_t>(2, SVAC3D_ERR_REF_NUM));
    EXPECT_EQ(lines(), std::vector<std::string>(2, "ref_num 3 more than 2\n"));
    EXPECT_EQ(run.pictures, (std::vector<uint32_t>{0, 4}));

    // I pictures pass whatever the limit.
    create(0);
    host.log.clear();
    Maker i(64, 64);
    i.headers().picture(svac3w::PicHeader::intra(0)).all_patches();
    const Outcome ri = decode(h, i.nal.data());
    EXPECT_TRUE(ri.errors.empty());
    EXPECT_EQ(ri.pictures, std::vector<uint32_t>{0});
}

TEST_F(PatchDriver, ALostLastPatchLeavesThePictureToTheNextHeader)
{
    Maker m(64, 96, 1);
    m.headers().picture(svac3w::PicHeader::intra(0)).patch(0).patch(1);
    (void)m.ctu_data(2);  // lost
    m.picture(svac3w::PicHeader::intra(1)).all_patches();
    const Outcome run = decode(h, m.nal.data());
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(lines(), std::vector<std::string>{"picture 0: 2 of 6 CTUs not decoded, filled\n"});
    EXPECT_EQ(run.pictures, (std::vector<uint32_t>{0, 1}));
    // Its two patches were counted; the next picture is whole.
    EXPECT_EQ(run.stats[0][3], 4u);
    EXPECT_EQ(run.stats[1][3], 6u);
}

// A codeword that ends before its patch's last CTU, goes on after it, or lacks its last
// byte: the CTUs decoded stay, the rest of the patch is filled, the unit fails and the
// picture is handed out flagged (the next one too, after the failed unit).
TEST_F(PatchDriver, ACodewordCutShortIsReported)
{
    struct Row {
        const char *name;
        int end_at;
        size_t cut;  // bytes taken off the end of the data
        const char *line;
        uint32_t intra_ctus;  // of the damaged picture
    };
    const Row rows[] = {
        {"ends_at_the_first_ctu", 0, 0, "patch 1: the data ends before the patch's last CTU\n", 3},
        {"no_end_of_patch", -2, 0, "patch 1: no end of patch after its last CTU\n", 4},
        {"last_byte_lost", -1, 1, "patch 1: the data ends before the end of patch\n", 4},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        create();
        host.log.clear();
        Maker m(64, 64, 1);
        m.headers().picture(svac3w::PicHeader::intra(0)).patch(0);
        Bytes data = m.ctu_data(1, r.end_at);
        data.resize(data.size() - r.cut);
        m.patch_with(1, data);
        m.picture(svac3w::PicHeader::intra(1)).all_patches();
        const Outcome run = decode(h, m.nal.data());
        EXPECT_EQ(run.errors, std::vector<uint32_t>{SVAC3D_ERR_PATCH});
        std::vector<std::string> want = {r.line};
        if (r.intra_ctus < 4) want.push_back("picture 0: 1 of 4 CTUs not decoded, filled\n");
        EXPECT_EQ(lines(), want);
        EXPECT_EQ(run.pictures, (std::vector<uint32_t>{0, 1}));
        EXPECT_EQ(run.flags, (std::vector<uint32_t>{1, 1}));
        ASSERT_EQ(run.stats.size(), 2u);
        EXPECT_EQ(run.stats[0][3], r.intra_ctus);
    }
}

// A picture header opens one picture: the patch again would make a second of it.
TEST_F(PatchDriver, APatchAfterTheLastOneIsRefused)
{
    Maker m(64, 64);
    m.headers().picture(svac3w::PicHeader::intra(5)).all_patches().all_patches();
    m.picture(svac3w::PicHeader::intra(6)).all_patches();
    const Outcome run = decode(h, m.nal.data());
    EXPECT_EQ(run.errors, std::vector<uint32_t>{SVAC3D_ERR_PATCH});
    EXPECT_EQ(lines(), std::vector<std::string>{"patch 0 arrives after its picture was finished, refused\n"});
    EXPECT_EQ(run.pictures, (std::vector<uint32_t>{5, 6}));
}

TEST_F(PatchDriver, UsedMotionRecordsAreClearedWithinTheirRows)
{
    // 64x96 in patches of one row: 3 rows of 8 x 16 records each.
    Maker m(64, 96, 1);
    m.headers().picture(svac3w::PicHeader::intra(0)).patch(0).patch(1);
    const Bytes first = m.nal.data();
    m.nal = svac3w::NalStream();
    m.patch(2);
    const Bytes last = m.nal.data();

    // Stream calls: the start code of the last patch ends the one before it, and the
    // end mode decodes the last.
    auto call = [&](const Bytes &b, uint32_t mode) {
        Bytes copy = b;
        uint8_t none = 0;
        SVAC3D_IN_ARGS in{copy.empty() ? &none : copy.data(), (uint32_t)copy.size(), 0, mode};
        SVAC3D_OUT_ARGS out{};
        return svac3d_decode_stream(h, &in, &out);
    };
    Bytes head = first;
    head.insert(head.end(), last.begin(), last.begin() + 4);
    ASSERT_EQ(call(head, SVAC3D_DECODE_NORMAL), SVAC3D_NEED_DATA);
    svac3_rec_frame_status &rs = dec()->rec_frame_status;
    ASSERT_NE(rs.cur_frm, nullptr);
    const u32 segment = 8 * rs.frame_width_in_4x4;
    ASSERT_EQ(segment, 128u);
    MvInfo *pool = rs.mv_info_pool;
    for (u32 i = 0; i < 4 * segment; i++) std::memset(&pool[i], 0xAB, sizeof(MvInfo));
    // Row 0 used 5 records, row 1 none, row 2 claims more than its segment.
    rs.mv_info_num[0] = 5;
    rs.mv_info_num[1] = 0;
    rs.mv_info_num[2] = 100000;
    ASSERT_EQ(call(Bytes(last.begin() + 4, last.end()), SVAC3D_DECODE_NORMAL), SVAC3D_NEED_DATA);
    ASSERT_EQ(call({}, SVAC3D_DECODE_END), SVAC3D_OK);
    EXPECT_EQ(rs.cur_frm, nullptr);
    auto zero = [](const MvInfo &r) {
        const u8 *b = reinterpret_cast<const u8 *>(&r);
        return std::all_of(b, b + sizeof r, [](u8 v) { return v == 0; });
    };
    for (u32 i = 0; i < 4 * segment; i++) {
        const bool cleared = i < 5 || (i >= 2 * segment && i < 3 * segment);
        EXPECT_EQ(zero(pool[i]), cleared) << i;
    }
    EXPECT_EQ(rs.mv_info_num[0], 5u);
}

TEST_F(PatchDriver, ASizeChangeInsideAPictureIsRefused)
{
    for (uint32_t other_w : {128u, 32u}) {
        SCOPED_TRACE(testing::Message() << "new width " << other_w);
        create();
        host.log.clear();
        Maker m(64, 64, 1);
        m.headers().picture(svac3w::PicHeader::intra(0)).patch(0);
        // The next patch comes under a sequence header of another size.
        Maker other(other_w, 128, 1);
        other.headers();
        m.nal.raw(other.nal.data());
        m.patch(1);
        // The next picture, of the new size, decodes.
        other.nal = svac3w::NalStream();
        other.picture(svac3w::PicHeader::intra(1)).all_patches();
        m.nal.raw(other.nal.data());
        std::vector<std::pair<u32, u32>> frame;  // picture size in 4x4 units at each CTU
        test::CtuWatch w;
        w.parsed = [&](const svac3d_dec_obj *dec, const svac3_ctu *) {
            frame.emplace_back(dec->rec_frame_status.frame_width_in_4x4, dec->rec_frame_status.frame_height_in_4x4);
        };
        test::ScopedCtuWatch watch(std::move(w));
        const Outcome run = decode(h, m.nal.data());
        EXPECT_EQ(run.errors, std::vector<uint32_t>{SVAC3D_ERR_PATCH});
        ASSERT_EQ(host.log.size(), 2u);
        EXPECT_NE(host.log[0].text.find("Assert Warning: condition fits_open_picture(dec) not match."),
                  std::string::npos);
        EXPECT_EQ(host.log[1].text, "picture 0: 2 of 4 CTUs not decoded, filled\n");
        EXPECT_EQ(run.pictures, (std::vector<uint32_t>{0, 1}));
        const size_t n_new = (size_t)(other_w / 32) * 4;
        ASSERT_EQ(frame.size(), 2 + n_new);
        EXPECT_EQ(frame[0], std::make_pair(16u, 16u));
        EXPECT_EQ(frame[1], std::make_pair(16u, 16u));
        EXPECT_EQ(frame.back(), std::make_pair(other_w / 4, 32u));
        ASSERT_EQ(run.stats.size(), 2u);
        EXPECT_EQ(run.stats[0][3], 2u);
        EXPECT_EQ(run.stats[1][3], (uint32_t)n_new);
    }
}

} // namespace

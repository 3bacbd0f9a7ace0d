// A bench for CTU parsing: a decoder object set up for one small picture with exact-size
// per-picture maps, the headers the CTU layer reads taken from the writer's layer, and a
// patch payload copied to an exact-size buffer. The CTU writer is the oracle: every
// record, coefficient and map entry the parser leaves is compared with its model.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/kernel_table.h"
#include "common/mem_kernels.h"
#include "dec_obj.h"
#include "loopfilter/sao_param.h"
#include "parse/ctu_parse.h"
#include "support/host.h"
#include "svac3w/ctu_writer.h"

namespace ctu_test {

using svac3w::CtuDecision;
using svac3w::LeafDecision;
using svac3w::Levels;
using svac3w::Pred;
using svac3w::TreeDecision;

// The decoder object keeps raw pointers into this struct: the host, the arithmetic decoder, the
// frame and each map's storage. A Bench must therefore stay where it was built, and its map
// vectors must not be resized later. Copying or moving one would leave the decoder pointing at the
// old object.
struct Bench {
    test::Host host;
    std::unique_ptr<svac3d_dec_obj> dec = std::make_unique<svac3d_dec_obj>();
    svac3_sbac sbac{};
    svac3_frm frm{};
    std::vector<u32> cu_stat = std::vector<u32>(SVAC3D_CU_STAT_NUM, 0);
    std::vector<u32> decode_order;
    std::vector<u8> log2w, log2h, skip, patch;
    std::vector<i8> ipm, qp;
    std::vector<svac3_sao_param> sao;
    // A heap array of just the payload's size, not a vector with spare capacity, so a read past
    // the last byte leaves the allocation and a memory checker can report it.
    std::unique_ptr<u8[]> payload;
    size_t payload_size = 0;

    // Fills in by hand what header parsing and picture setup would otherwise leave in the decoder,
    // so that parse() can run without either. Values that vary between tests come from the layer,
    // which the writer also receives; the rest are fixed for 32x32 CTUs.
    explicit Bench(const svac3w::CtuLayer &l)
    {
        svac3d_dec_obj &d = *dec;
        d.pUserData = &host;
        d.LogFxn = test::host_log;
        d.sbac = &sbac;
        svac3d_fill_portable_mem(&d.FxnTable);

        svac3_seq_header &sqh = d.sqh;
        sqh.pic_width_in_luma = l.width;
        sqh.pic_height_in_luma = l.height;
        sqh.lcu_size = 32;
        sqh.log2_max_cu_width_height = 5;
        sqh.log2_min_cu_size = 2;
        sqh.log2_max_part_ratio = 3;
        sqh.max_split_times = 6;
        sqh.min_qt_size = (u8)l.min_qt_size;
        sqh.max_bt_size = (u8)l.max_bt_size;
        sqh.log2_max_eqt_size = 3;
        // The width is divided exactly while the height is rounded up, so the layer's width has to
        // be a multiple of 32 but the last CTU row may be partial: 96x48 gives 3 columns and (48 +
        // 31) / 32 = 2 rows.
        sqh.pic_width_in_lcu = l.width / 32;
        sqh.pic_height_in_lcu = (l.height + 31) / 32;
        sqh.patch_width = sqh.pic_width_in_lcu;
        sqh.patch_cols = 1;
        sqh.patch_rows = l.patch_rows;
        // Rounds up so that the patches cover every CTU row: 3 rows in 2 patches give (3 + 2 - 1)
        // / 2 = 2 rows per patch, the last one shorter. patch_rows must not be zero.
        sqh.patch_height = (sqh.pic_height_in_lcu + l.patch_rows - 1) / l.patch_rows;
        d.pps.pps_delta_qp_flag = l.delta_qp;
        d.pic_header.picture_type = l.p_picture ? PIC_TYPE_P : PIC_TYPE_I;
        d.pic_header.cu_qp_group_size = l.cu_qp_group_size;
        d.pic_header.pic_cb_qp_offset = l.cb_qp_offset;
        d.pic_header.pic_cr_qp_offset = l.cr_qp_offset;
        d.pic_header.rpl_l0.ref_active_num = l.ref_active_num;
        for (int c = 0; c < 3; c++) d.patch_header.patch_sao_enable[c] = l.sao[c];
        d.patch_header.patch_fixed_qp = l.fixed_qp;
        d.patch_header.patch_qp = (u8)l.patch_qp;
        sbac.adapt_thr = l.p_picture ? 3 : 0;
        sbac.adapt_lim = l.p_picture ? 16 : 8;

        svac3_rec_frame_status &r = d.rec_frame_status;
        r.frame_width = l.width;
        r.frame_height = l.height;
        r.frame_width_in_lcu = sqh.pic_width_in_lcu;
        r.frame_height_in_lcu = sqh.pic_height_in_lcu;
        r.frame_width_in_4x4 = l.width / 4;
        r.frame_height_in_4x4 = l.height / 4;
        // One entry per 4x4 unit inside the picture, but one per whole or partial CTU for the
        // patch and SAO maps. A 96x48 picture has 24 * 12 = 288 units and 3 * 2 = 6 CTUs, so a CTU
        // in the last row covers units that have no entry, and a write for them would run off the
        // map.
        const u32 n4 = r.frame_width_in_4x4 * r.frame_height_in_4x4;
        const u32 ctus = r.frame_width_in_lcu * r.frame_height_in_lcu;
        // Units that no CTU reaches keep these start values. expect_picture compares them too, so
        // they have to agree with the values the writer's maps start from.
        decode_order.assign(n4, 0xFFFFFFFFu);
        log2w.assign(n4, 0);
        log2h.assign(n4, 0);
        skip.assign(n4, 0);
        ipm.assign(n4, -1);
        qp.assign(n4, 0);
        patch.assign(ctus, 0);
        sao.assign(ctus, svac3_sao_param{});
        r.max_4x4_num = n4;
        // The addresses are taken only after every assign above, because assign may reallocate a
        // vector and leave an earlier pointer dangling.
        r.decode_order_map = decode_order.data();
        r.log2w_map = log2w.data();
        r.log2h_map = log2h.data();
        r.skip_map = skip.data();
        r.ipm_map = ipm.data();
        r.qp_map = qp.data();
        r.patch_map = patch.data();
        r.sao_param_map = sao.data();
        frm.cu_stat = cu_stat.data();
        r.cur_frm = &frm;

        svac3_ctu &ctu = d.ctu;
        ctu.CtbSizeY = 32;
        ctu.CtbLog2SizeY = 5;
        ctu.CtbWidthC = ctu.CtbHeightC = 16;
        ctu.log2Unit = 2;
    }

    // Puts the decode order, the intra modes and the counters back to their start values for
    // another picture on the same bench. The size, skip, QP and patch maps and the SAO records
    // keep what the last picture left in them.
    void new_picture()
    {
        std::fill(decode_order.begin(), decode_order.end(), 0xFFFFFFFFu);
        std::fill(ipm.begin(), ipm.end(), -1);
        std::fill(cu_stat.begin(), cu_stat.end(), 0);
    }

    // Starts a patch on an exact-size copy of its data, as the patch driver does.
    void begin_patch(u32 patch_idx, const std::vector<u8> &bytes)
    {
        payload_size = bytes.size();
        // An empty patch still gets one byte of storage, while payload_size stays 0, so bs_start
        // and bs_end are equal. The copy is skipped in that case because an empty vector's data()
        // may be null, which memcpy does not accept even for zero bytes.
        payload.reset(new u8[payload_size ? payload_size : 1]);
        if (payload_size) std::memcpy(payload.get(), bytes.data(), payload_size);
        dec->patch_header.patch_idx = patch_idx;
        svac3_sbac_ctx_init(&sbac, 0);
        sbac.bs_start = sbac.bstream = payload.get();
        sbac.bs_end = payload.get() + payload_size;
        // QP prediction starts again from the patch QP in each patch, so a CU's QP cannot depend
        // on the patch before it.
        sbac.pred_qp = dec->patch_header.patch_qp;
        // Comes last because it is given nothing but the decoder state: the stream pointers have
        // to be in place before it starts on the data.
        dec_sbac_init(&sbac);
    }

    // Takes the position in CTUs and derives the sample position from it, so (2, 1) becomes (64,
    // 32). The arithmetic decoder carries its state from one call to the next, so CTUs must be
    // parsed in the order they were written, after begin_patch. Returns the parser's status for
    // the caller to check.
    u32 parse(u32 rx, u32 ry)
    {
        svac3_ctu &ctu = dec->ctu;
        ctu.rx = (i32)rx;
        ctu.ry = (i32)ry;
        ctu.xCtb = rx * 32;
        ctu.yCtb = ry * 32;
        update_ctu(dec.get(), &ctu);
        return parse_ctu(dec.get(), &ctu);
    }

    // Holds only when the read pointer stands exactly at the end; bytes left over and reading too
    // far both make it false.
    bool at_end() const { return sbac.bstream == sbac.bs_end; }
};

// Uses EXPECT throughout, so one run lists every field that differs in a CU. The parsed record
// comes first and the model second.
inline void expect_cu(const CuInfo &g, const svac3w::CuRecord &w)
{
    EXPECT_EQ(g.x0, w.x0);
    EXPECT_EQ(g.y0, w.y0);
    EXPECT_EQ(g.iLog2CuSize, w.log2_size);
    EXPECT_EQ(g.iCuFlag, w.cu_flag);
    EXPECT_EQ(g.iSkipFlag, w.skip_flag);
    EXPECT_EQ(g.iPredMode, w.pred_mode);
    EXPECT_EQ(g.iPartMode, w.part_mode);
    // All four parts are compared even when the CU has fewer, so the parser must also leave the
    // unused entries as the model has them.
    for (int p = 0; p < 4; p++) EXPECT_EQ(g.iLumaIpm[p], w.luma_ipm[p]) << "part " << p;
    EXPECT_EQ(g.iChromaIpm, w.chroma_ipm);
    EXPECT_EQ(g.pcm_flag, w.pcm_flag);
    EXPECT_EQ(g.iQPLuma, w.qp_luma);
    EXPECT_EQ(g.iQpCb, w.qp_cb);
    EXPECT_EQ(g.iQpCr, w.qp_cr);
    EXPECT_EQ(g.iTUIdx, w.tu_count);
    for (int p = 0; p < 4; p++) {
        const PuInfo &a = g.stPuInfo[p];
        const svac3w::PuRecord &b = w.pu[p];
        EXPECT_EQ(a.iMrgFlag, b.mrg_flag) << "part " << p;
        EXPECT_EQ(a.iMrgIdx, b.mrg_idx) << "part " << p;
        EXPECT_EQ(a.iInterDir, b.inter_dir) << "part " << p;
        EXPECT_EQ(a.iRefIdx[0], b.ref_idx[0]) << "part " << p;
        EXPECT_EQ(a.iMvd[0][0], b.mvd[0][0]) << "part " << p;
        EXPECT_EQ(a.iMvd[0][1], b.mvd[0][1]) << "part " << p;
    }
    EXPECT_EQ(g.iPcmCbfCb, w.pcm_cbf_cb);
    EXPECT_EQ(g.iPcmCbfCr, w.pcm_cbf_cr);
}

inline void expect_tu(const TuInfo &g, const svac3w::TuRecord &w)
{
    EXPECT_EQ(g.iTuX, w.x);
    EXPECT_EQ(g.iTuY, w.y);
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(g.iScanRegionX[c], w.scan_region_x[c]) << "component " << c;
        EXPECT_EQ(g.iScanRegionY[c], w.scan_region_y[c]) << "component " << c;
        EXPECT_EQ(g.iTuFlag[c], w.tu_flag[c]) << "component " << c;
    }
    EXPECT_EQ(g.iLog2TuSize, w.log2_size);
    EXPECT_EQ(g.iCbfY, w.cbf_y);
    EXPECT_EQ(g.iCbfCb, w.cbf_cb);
    EXPECT_EQ(g.iCbfCr, w.cbf_cr);
}

// Every offset is compared whatever the mode is, so stale offsets under a mode that does not use
// them count as a mismatch.
inline void expect_sao(const svac3_sao_param &g, const svac3w::SaoRecord &w)
{
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(g.sao_mode[c], w.mode[c]) << "component " << c;
        EXPECT_EQ(g.eo_class[c], w.eo_class[c]) << "component " << c;
        EXPECT_EQ(g.bo_start[c], w.bo_start[c]) << "component " << c;
        for (int k = 0; k < 5; k++)
            EXPECT_EQ(g.sao_offset[c][k], w.offset[c][k]) << "component " << c << " entry " << k;
    }
}

// The parsed CTU against the writer's model of it.
inline void expect_ctu(const Bench &b, const svac3w::CtuRecord &w)
{
    const svac3_ctu &ctu = b.dec->ctu;
    // The counts are asserted first because the loops below index both records by them. An ASSERT
    // leaves only this function, so round_trip has to ask for fatal failures itself.
    ASSERT_EQ(ctu.iCUIdx, w.cu_count);
    ASSERT_EQ(ctu.iTotalTU, w.tu_count);
    EXPECT_EQ(ctu.patchEndFlag, w.patch_end);
    for (u32 i = 0; i < w.cu_count; i++) {
        SCOPED_TRACE(testing::Message() << "CU " << i);
        expect_cu(ctu.cuInfo[i], w.cus[i]);
    }
    for (u32 i = 0; i < w.tu_count; i++) {
        SCOPED_TRACE(testing::Message() << "TU " << i);
        expect_tu(ctu.tuInfo[i], w.tus[i]);
    }
    // The whole 32x32 luma and 16x16 chroma buffers are compared, not just the coded blocks, so a
    // coefficient written to the wrong place or left from an earlier CTU is found. ASSERT stops at
    // the first difference instead of printing up to a thousand.
    for (u32 i = 0; i < 1024; i++) ASSERT_EQ(ctu.coefY[i], w.coef_y[i]) << "luma coefficient " << i;
    for (u32 i = 0; i < 256; i++) {
        ASSERT_EQ(ctu.coefCb[i], w.coef_cb[i]) << "Cb coefficient " << i;
        ASSERT_EQ(ctu.coefCr[i], w.coef_cr[i]) << "Cr coefficient " << i;
    }
}

// Maps, SAO records and statistics of the picture so far.
inline void expect_picture(const Bench &b, const svac3w::CtuWriter &w)
{
    const svac3w::PictureMaps &m = w.maps();
    for (size_t u = 0; u < b.decode_order.size(); u++) {
        SCOPED_TRACE(testing::Message() << "unit " << u);
        ASSERT_EQ(b.decode_order[u], m.decode_order[u]);
        ASSERT_EQ(b.log2w[u], m.log2w[u]);
        ASSERT_EQ(b.log2h[u], m.log2h[u]);
        ASSERT_EQ(b.skip[u], m.skip[u]);
        ASSERT_EQ(b.ipm[u], m.ipm[u]);
        ASSERT_EQ(b.qp[u], m.qp[u]);
    }
    for (size_t a = 0; a < b.sao.size(); a++) {
        SCOPED_TRACE(testing::Message() << "SAO of CTU " << a);
        expect_sao(b.sao[a], m.sao[a]);
    }
    for (int k = 0; k < SVAC3D_CU_STAT_NUM; k++) EXPECT_EQ(b.cu_stat[k], w.cu_stat()[k]) << "counter " << k;
}

// A writer and a bench over the same picture.
struct Run {
    // Both members are built from the same layer, so the stream and the headers agree. Tests hold
    // a Run through a pointer, which keeps the bench's internal addresses valid when it is handed
    // on.
    svac3w::CtuWriter writer;
    Bench bench;
    explicit Run(const svac3w::CtuLayer &l) : writer(l), bench(l) {}
};

// One CTU per decision in raster order from CTU `first`, all in one patch that ends after
// the last; every CTU is compared as it is parsed, the maps, SAO records and statistics
// at the end.
inline std::unique_ptr<Run> round_trip(const svac3w::CtuLayer &layer, const std::vector<CtuDecision> &ctus,
                                       u32 first = 0)
{
    auto run = std::make_unique<Run>(layer);
    svac3w::CtuWriter &w = run->writer;
    Bench &b = run->bench;
    const u32 w_lcu = layer.width / 32;
    // The model and the context words are saved after each CTU because the writer finishes the
    // whole patch before parsing starts, and by then its own state is that of the last CTU.
    std::vector<svac3w::CtuRecord> want;
    std::vector<std::array<u32, SBAC_CTX_NUM>> words;
    for (size_t i = 0; i < ctus.size(); i++) {
        // The address counts in raster order over the picture: with 3 columns and first = 4, the
        // second decision has a = 5 and lands at column 5 % 3 = 2, row 5 / 3 = 1.
        const u32 a = first + (u32)i;
        want.push_back(w.write_ctu(a % w_lcu, a / w_lcu, ctus[i], i + 1 == ctus.size()));
        words.push_back(w.context_words());
        EXPECT_FALSE(w.refused()) << "CTU " << i;
    }
    b.begin_patch(0, w.patch_bytes());
    for (size_t i = 0; i < ctus.size(); i++) {
        SCOPED_TRACE(testing::Message() << "CTU " << i);
        const u32 a = first + (u32)i;
        EXPECT_EQ(b.parse(a % w_lcu, a / w_lcu), SVAC3D_OK);
        expect_ctu(b, want[i]);
        // Contexts are compared after each CTU so that a wrong adaptation is reported where it
        // happens, even if the symbols still decode correctly for a while. The first difference
        // ends the run, since later ones would mostly follow from it.
        for (u32 k = 0; k < SBAC_CTX_NUM; k++) {
            if (b.sbac.ctx_models[k].word != words[i][k]) {
                ADD_FAILURE() << "context " << k;
                return run;
            }
        }
        // Catches the ASSERTs inside expect_ctu, which cannot end this function. The Run is
        // returned here too, so the caller never gets a null pointer.
        if (testing::Test::HasFatalFailure()) return run;
    }
    EXPECT_TRUE(b.at_end());
    expect_picture(b, w);
    return run;
}

// Levels of an n x n block from (row, column, level) entries.
inline Levels block(u32 n, std::initializer_list<std::array<i32, 3>> entries)
{
    // Positions not listed stay zero, and of two entries for one position the later wins. Each
    // entry maps to row * n + column: in an 8x8 block {1, 2, 5} sets element 10 to 5. Row and
    // column must be below n, as nothing checks them.
    Levels l((size_t)n * n, 0);
    for (const auto &e : entries) l[(size_t)e[0] * n + e[1]] = e[2];
    return l;
}

inline LeafDecision intra(u32 luma, u32 chroma = svac3w::kChromaDm)
{
    LeafDecision d;
    d.luma_mode = luma;
    d.chroma_mode = chroma;
    return d;
}

inline TreeDecision leaf(LeafDecision d) { return TreeDecision::leaf_of(std::move(d)); }
inline TreeDecision split(TreeDecision::Split s, std::vector<TreeDecision> c)
{
    return TreeDecision::split_of(s, std::move(c));
}
inline TreeDecision quad(std::vector<TreeDecision> c) { return split(TreeDecision::kQuad, std::move(c)); }
inline TreeDecision hor(std::vector<TreeDecision> c) { return split(TreeDecision::kHor, std::move(c)); }
inline TreeDecision ver(std::vector<TreeDecision> c) { return split(TreeDecision::kVer, std::move(c)); }

inline CtuDecision ctu_of(TreeDecision t)
{
    CtuDecision c;
    c.tree = std::move(t);
    return c;
}

} // namespace ctu_test

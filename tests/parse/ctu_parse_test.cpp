// CTU parsing from explicit decisions: each case round-trips through the CTU writer and
// states what the rules fix for it (part orders, QPs, PCM, SAO merges, statistics, the
// bottom CTU of a 16-row picture edge), and the CTUs the parser refuses.
#include <cstring>

#include "intra/ipred.h"
#include "parse/ctu_bench.h"
#include "support/decoder.h"

namespace {

using namespace ctu_test;
using svac3w::ChromaPassDecision;
using svac3w::CtuLayer;

std::string log_text(const Bench &b)
{
    std::string s;
    for (const auto &l : b.host.log) s += l.text;
    return s;
}

LeafDecision with_levels(LeafDecision d, Levels y, Levels cb = {}, Levels cr = {})
{
    d.y = std::move(y);
    d.cb = std::move(cb);
    d.cr = std::move(cr);
    return d;
}

LeafDecision inter_leaf(Pred p, i32 mvx = 0, i32 mvy = 0)
{
    LeafDecision d;
    d.pred = p;
    d.mvd = {mvx, mvy};
    return d;
}

TEST(CodingTree, BottomCtuOfSixteenRows)
{
    CtuLayer l;
    l.width = 64;
    l.height = 48;
    const Levels full32 = block(32, {{31, 31, 1}, {0, 0, -4}, {15, 20, 2}});
    // The root is split without syntax; only the upper 32x16 half is coded, with the
    // binary-split syntax (no quad split below a binary one).
    const CtuDecision top = ctu_of(quad({leaf(intra(3)), leaf(intra(4)), leaf(intra(5)), leaf(intra(6))}));
    struct Case {
        const char *name;
        TreeDecision upper;
    };
    const Case cases[] = {
        {"leaf", leaf(with_levels(intra(7), full32, block(16, {{15, 15, 3}})))},
        {"vertical", ver({leaf(intra(8)), leaf(intra(9))})},
        {"horizontal", hor({ver({ver({leaf(intra(1)), leaf(intra(2))}), ver({leaf(intra(3)), leaf(intra(4))})}),
                            ver({ver({leaf(intra(5)), leaf(intra(6))}), ver({leaf(intra(7)), leaf(intra(8))})})})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto run = round_trip(l, {top, top, ctu_of(hor({c.upper})), ctu_of(hor({leaf(intra(2))}))});
        const svac3_ctu &ctu = run->bench.dec->ctu;
        EXPECT_EQ(ctu.iCUIdx, 1u);  // the last CTU: one 32x16 leaf
        EXPECT_EQ(ctu.cuInfo[0].y0, 32u);
        // A 32x16 leaf is recorded as a 32x32 CU with a 32x32 TU.
        EXPECT_EQ(ctu.cuInfo[0].iLog2CuSize, 5);
        EXPECT_EQ(ctu.tuInfo[0].iLog2TuSize, 5);
        const Bench &b = run->bench;
        // Units of the bottom CTU row: four rows of them, numbered from CTU 3's first.
        EXPECT_EQ(b.decode_order[8 * 16 + 8], 3u * 64);
        EXPECT_EQ(b.decode_order[11 * 16 + 15], 3u * 64);
    }
}

// The three ways to code an 8x8 area as 4x4 parts: the parts in decoding order carry the
// modes 10, 20, 30, 24; the chroma pass takes the mode of the last TU's part, so
// VER is coded as the second candidate after HOR is left out.
TEST(CodingTree, FourPartOrders)
{
    CtuLayer l;
    l.width = 32;
    l.height = 32;
    l.min_qt_size = 2;
    auto part = [](u32 mode, i32 level) { return leaf(with_levels(intra(mode), block(4, {{0, 0, level}}))); };
    struct Case {
        const char *name;
        TreeDecision area;
        std::array<u32, 4> ipm;                    // by part index
        std::array<std::array<u32, 2>, 4> tu_pos;  // in decoding order
    };
    const Case cases[] = {
        {"quad", quad({part(10, 1), part(20, 2), part(30, 3), part(24, 4)}), {10, 20, 30, 24},
         {{{0, 0}, {4, 0}, {0, 4}, {4, 4}}}},
        {"vertical_then_horizontal", ver({hor({part(10, 1), part(20, 2)}), hor({part(30, 3), part(24, 4)})}),
         {10, 30, 20, 24}, {{{0, 0}, {0, 4}, {4, 0}, {4, 4}}}},
        {"horizontal_then_vertical", hor({ver({part(10, 1), part(20, 2)}), ver({part(30, 3), part(24, 4)})}),
         {10, 20, 30, 24}, {{{0, 0}, {4, 0}, {0, 4}, {4, 4}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TreeDecision area = c.area;
        area.chroma.chroma_mode = SVAC3D_INTRA_VER;
        area.chroma.cr = block(4, {{1, 1, -1}});
        const TreeDecision rest = leaf(intra(0));
        const TreeDecision q16 = quad({area, rest, rest, rest});
        auto run = round_trip(l, {ctu_of(quad({q16, leaf(intra(1)), leaf(intra(1)), leaf(intra(1))}))});
        const svac3_ctu &ctu = run->bench.dec->ctu;
        const CuInfo &cu = ctu.cuInfo[0];
        EXPECT_EQ(cu.iPartMode, 3u);
        EXPECT_EQ(cu.iLog2CuSize, 3);
        EXPECT_EQ(cu.iTUIdx, 4u);
        for (int p = 0; p < 4; p++) EXPECT_EQ(cu.iLumaIpm[p], c.ipm[p]) << "part " << p;
        EXPECT_EQ(cu.iChromaIpm, SVAC3D_INTRA_VER);
        for (int t = 0; t < 4; t++) {
            EXPECT_EQ(ctu.tuInfo[t].iTuX, c.tu_pos[t][0]) << "TU " << t;
            EXPECT_EQ(ctu.tuInfo[t].iTuY, c.tu_pos[t][1]) << "TU " << t;
            EXPECT_EQ(ctu.tuInfo[t].iLog2TuSize, 2);
            // Each part's coefficients follow the earlier parts' in the CU's block.
            EXPECT_EQ(ctu.coefY[16 * t], t + 1) << "TU " << t;
        }
        // The chroma flags of the group sit in its last TU record.
        EXPECT_EQ(ctu.tuInfo[3].iCbfCb, 0);
        EXPECT_EQ(ctu.tuInfo[3].iCbfCr, 1);
        EXPECT_EQ(ctu.coefCr[5], -1);
        EXPECT_EQ(run->bench.cu_stat[0], 4u);  // four 4x4 blocks of one intra CU
    }
}

TEST(CodingTree, ConstraintModeOfEightByEightNodes)
{
    CtuLayer l;
    l.width = 32;
    l.height = 32;
    l.p_picture = true;
    auto area = [](u32 cons, std::vector<TreeDecision> parts) {
        TreeDecision t = quad(std::move(parts));
        t.cons_mode = cons;
        return t;
    };
    const TreeDecision intra_parts = area(1, {leaf(intra(1)), leaf(intra(2)), leaf(intra(3)), leaf(intra(4))});
    const TreeDecision skip4 = leaf(inter_leaf(Pred::kSkip));
    const TreeDecision mvd4 = leaf(with_levels(inter_leaf(Pred::kInter, 5, -3), block(4, {{0, 0, 2}})));
    const TreeDecision direct4 = leaf(with_levels(inter_leaf(Pred::kDirect), block(4, {{3, 3, 1}})));
    TreeDecision inter_parts = area(2, {skip4, mvd4, skip4, direct4});
    inter_parts.chroma.cb = block(4, {{0, 1, 1}});
    const TreeDecision rest = leaf(inter_leaf(Pred::kSkip));
    auto run = round_trip(l, {ctu_of(quad({quad({intra_parts, inter_parts, rest, rest}), rest, rest, rest}))});
    const svac3_ctu &ctu = run->bench.dec->ctu;
    EXPECT_EQ(ctu.cuInfo[0].iPredMode, MODE_INTRA);
    EXPECT_EQ(ctu.cuInfo[0].iSkipFlag, 0);
    // An inter four-part CU takes the mode of its last part; parts 1 and 3 have TUs.
    const CuInfo &inter = ctu.cuInfo[1];
    EXPECT_EQ(inter.iPredMode, MODE_INTER);
    EXPECT_EQ(inter.iTUIdx, 2u);
    EXPECT_EQ(inter.stPuInfo[0].iMrgFlag, 1u);
    EXPECT_EQ(inter.stPuInfo[1].iMvd[0][0], 5);
    EXPECT_EQ(inter.stPuInfo[1].iMvd[0][1], -3);
    EXPECT_EQ(ctu.tuInfo[5].iCbfCb, 1);  // the chroma pass of the inter CU
    // A CU is counted by its first part: the inter four-part CU as a skipped one.
    EXPECT_EQ(run->bench.cu_stat[0], 4u);
    EXPECT_EQ(run->bench.cu_stat[10], 0u);
    EXPECT_EQ(run->bench.cu_stat[14], 3u);
    EXPECT_EQ(run->bench.cu_stat[15], 3u);
}

TEST(CodingTree, QpGroupsAndDeltaQp)
{
    CtuLayer l;
    l.width = 32;
    l.height = 32;
    l.patch_qp = 30;
    l.delta_qp = true;
    l.cu_qp_group_size = 0;  // every node starts a group: each CU predicts from its left
    l.cb_qp_offset = 10;
    l.cr_qp_offset = -40;
    const Levels y = block(16, {{0, 0, 1}});
    LeafDecision a = with_levels(intra(0), y), b = with_levels(intra(0), y), c = intra(0), d = with_levels(intra(0), y);
    a.delta_qp = 5;
    b.delta_qp = 0;
    d.delta_qp = -3;
    auto run = round_trip(l, {ctu_of(quad({leaf(a), leaf(b), leaf(c), leaf(d)}))});
    const svac3_ctu &ctu = run->bench.dec->ctu;
    const i8 want[4] = {35, 35, 30, 27};  // the lower-left CU lies on the picture's left edge
    for (int i = 0; i < 4; i++) EXPECT_EQ(ctu.cuInfo[i].iQPLuma, want[i]) << "CU " << i;
    EXPECT_EQ(ctu.cuInfo[0].iQpCb, 43);  // chroma_qp_map[45]
    EXPECT_EQ(ctu.cuInfo[0].iQpCr, 0);   // 35 - 40 clipped
    EXPECT_EQ(run->bench.qp[0], 35);
    EXPECT_EQ(run->bench.qp[4 * 8 + 4], 27);

    // Delta QPs wrap by a truncating remainder: +32 at 40 gives 8, -66 at 0 gives -2,
    // which the next group takes as its predictor.
    l.cu_qp_group_size = 1024;
    l.cb_qp_offset = l.cr_qp_offset = 0;
    l.patch_qp = 40;
    LeafDecision wrap = with_levels(intra(0), y);
    wrap.delta_qp = 32;
    run = round_trip(l, {ctu_of(quad({leaf(wrap), leaf(intra(0)), leaf(intra(0)), leaf(intra(0))}))});
    for (int i = 0; i < 4; i++) EXPECT_EQ(run->bench.dec->ctu.cuInfo[i].iQPLuma, 8) << "CU " << i;

    l.width = 64;
    l.patch_qp = 0;
    LeafDecision low = with_levels(intra(0), y);
    low.delta_qp = -66;
    run = round_trip(l, {ctu_of(quad({leaf(low), leaf(intra(0)), leaf(intra(0)), leaf(intra(0))})),
                         ctu_of(leaf(intra(0)))});
    EXPECT_EQ(run->bench.dec->ctu.cuInfo[0].iQPLuma, -2);
    EXPECT_EQ(run->bench.dec->ctu.cuInfo[0].iQpCb, 0);
    EXPECT_EQ(log_text(run->bench), "[parse_coeff_info 401] assert: abs(delta_qp) <= 32\n"
                                    "[parse_coding_tree 768] assert: sbac->pred_qp >= 0 && sbac->pred_qp <= MAX_QP\n");
}

// The residual elements of the leaves in coding order, by the kind of CU and node:
// zero-residual flag 39, coded-block flags 41 (Y), 42 (Cb), 43 (Cr), first delta-QP bin
// 44 + deltas already in the group, further delta-QP bins 47.
TEST(LeafResidual, FlagAndDeltaQpOrders)
{
    const Levels y32 = block(32, {{0, 0, 1}});
    const Levels c16 = block(16, {{0, 0, 1}});
    auto with_dqp = [](LeafDecision d, i32 dqp) {
        d.delta_qp = dqp;
        return d;
    };
    LeafDecision pcm_coded = intra(SVAC3D_INTRA_PCM, SVAC3D_INTRA_DC);
    pcm_coded.cr = c16;
    pcm_coded.delta_qp = 1;
    struct Case {
        const char *name;
        bool p_picture;
        TreeDecision tree;
        std::vector<int> ctxs;
    };
    // PCM leaves with PCM chroma code no residual element: they fill the rest of a CTU.
    const TreeDecision quiet8 = leaf(intra(SVAC3D_INTRA_PCM));
    const TreeDecision quiet16 = leaf(intra(SVAC3D_INTRA_PCM));
    TreeDecision parts = quad({leaf(with_levels(intra(1), block(4, {{0, 0, 1}}))), leaf(intra(1)),
                               leaf(with_levels(intra(1), block(4, {{0, 0, 1}}))), leaf(intra(1))});
    const Case cases[] = {
        {"intra", false, leaf(with_levels(intra(1), y32, c16)), {41, 42, 43, 44}},
        {"intra_without_residual", false, leaf(intra(1)), {41, 42, 43}},
        {"pcm_with_coded_chroma", false, leaf(pcm_coded), {42, 43, 44, 47}},
        {"pcm_with_pcm_chroma", false, leaf(intra(SVAC3D_INTRA_PCM)), {}},
        {"inter_without_residual", true, leaf(inter_leaf(Pred::kInter, 1, 0)), {39}},
        {"inter_luma_only", true, leaf(with_levels(inter_leaf(Pred::kInter), y32)), {39, 42, 43, 44}},
        {"inter_with_chroma", true, leaf(with_levels(inter_leaf(Pred::kInter), {}, c16)), {39, 42, 43, 41, 44}},
        {"direct_luma_only", true, leaf(with_dqp(with_levels(inter_leaf(Pred::kDirect), y32), -2)),
         {42, 43, 44, 47, 47}},
        {"direct_with_chroma", true, leaf(with_levels(inter_leaf(Pred::kDirect), y32, {}, c16)), {42, 43, 41, 44}},
        {"skip", true, leaf(inter_leaf(Pred::kSkip)), {}},
        {"luma_only_parts_and_their_chroma", false,
         quad({quad({parts, quiet8, quiet8, quiet8}), quiet16, quiet16, quiet16}),
         {41, 44, 41, 41, 45, 41, 42, 43}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CtuLayer l;
        l.width = 32;
        l.height = 32;
        l.p_picture = c.p_picture;
        l.delta_qp = true;
        l.cu_qp_group_size = 1024;
        svac3w::CtuWriter w(l);
        std::vector<svac3w::Bin> trace;
        w.set_trace(&trace);
        auto run = round_trip(l, {ctu_of(c.tree)});
        w.write_ctu(0, 0, ctu_of(c.tree), true);
        std::vector<int> got;
        for (const svac3w::Bin &b : trace)
            if (b.ctx >= 39 && b.ctx <= 47) got.push_back(b.ctx);
        EXPECT_EQ(got, c.ctxs);
    }
}

TEST(CodingTree, PcmLeaves)
{
    CtuLayer l;
    l.width = 32;
    l.height = 32;
    l.delta_qp = true;
    l.cu_qp_group_size = 256;
    std::vector<u8> luma(256), chroma(64);
    for (size_t i = 0; i < luma.size(); i++) luma[i] = (u8)(i * 7);
    for (size_t i = 0; i < chroma.size(); i++) chroma[i] = (u8)(255 - i);

    LeafDecision both = intra(SVAC3D_INTRA_PCM);  // chroma takes the luma mode: PCM too
    both.pcm_y = luma;
    both.pcm_cb = chroma;
    both.pcm_cr = chroma;
    LeafDecision coded_chroma = intra(SVAC3D_INTRA_PCM, SVAC3D_INTRA_HOR);
    coded_chroma.pcm_y = luma;
    coded_chroma.cb = block(8, {{2, 3, -5}});
    coded_chroma.delta_qp = 4;
    LeafDecision zero_flag = intra(SVAC3D_INTRA_PCM);
    zero_flag.pcm_flag_bin = 0;
    zero_flag.pcm_y = luma;
    auto run = round_trip(l, {ctu_of(quad({leaf(both), leaf(coded_chroma), leaf(zero_flag), leaf(intra(1))}))});
    const svac3_ctu &ctu = run->bench.dec->ctu;
    EXPECT_EQ(ctu.iTotalTU, 1u);  // PCM CUs keep no TU record
    EXPECT_EQ(ctu.cuInfo[0].iTUIdx, 0u);
    EXPECT_EQ(ctu.cuInfo[0].pcm_flag, 1);
    EXPECT_EQ(ctu.coefY[255], (i16)(u8)(255 * 7));
    EXPECT_EQ(ctu.coefCb[63], 192);
    EXPECT_EQ(ctu.coefCr[0], 255);
    // Flags and delta QP come before the samples; the CU keeps the chroma flags.
    EXPECT_EQ(ctu.cuInfo[1].iPcmCbfCb, 1);
    EXPECT_EQ(ctu.cuInfo[1].iPcmCbfCr, 0);
    EXPECT_EQ(ctu.cuInfo[1].iQPLuma, 36);
    EXPECT_EQ(ctu.coefCb[64 + 2 * 8 + 3], -5);
    EXPECT_EQ(run->bench.cu_stat[7], 3u);  // 16x16 PCM CUs
    EXPECT_EQ(log_text(run->bench), "[parse_coeff_info 415] assert: 1 == decode_patch_end_flag(sbac)\n");
}

// PCM in luma-only parts, and the PCM chroma of a chroma pass, which follows its flags
// without a terminating bin.
TEST(CodingTree, PcmInLumaOnlyParts)
{
    CtuLayer l;
    l.width = 32;
    l.height = 32;
    LeafDecision pcm = intra(SVAC3D_INTRA_PCM);
    pcm.pcm_y = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The first three parts are PCM and only the fourth has a TU: with one TU the chroma
    // pass takes the luma mode of entry 0, PCM, so its chroma is PCM too.
    TreeDecision area = quad({leaf(pcm), leaf(pcm), leaf(pcm), leaf(with_levels(intra(5), block(4, {{0, 0, 1}})))});
    area.chroma.cb = block(4, {{0, 0, 1}});
    area.chroma.pcm_cb = std::vector<u8>(16, 77);
    area.chroma.pcm_cr = std::vector<u8>(16, 88);
    const TreeDecision rest = leaf(intra(0));
    auto run = round_trip(l, {ctu_of(quad({quad({area, rest, rest, rest}), rest, rest, rest}))});
    const svac3_ctu &ctu = run->bench.dec->ctu;
    EXPECT_EQ(ctu.cuInfo[0].iTUIdx, 1u);
    EXPECT_EQ(ctu.cuInfo[0].iChromaIpm, SVAC3D_INTRA_PCM);
    EXPECT_EQ(ctu.coefCb[15], 77);
    EXPECT_EQ(ctu.coefCr[0], 88);
    EXPECT_EQ(ctu.coefY[16 + 15], 16);
    EXPECT_EQ(run->bench.cu_stat[5], 4u);  // part 0 is PCM: the CU counts as PCM
    const std::string log = log_text(run->bench);
    EXPECT_NE(log.find("[parse_coding_unit 657] assert: !cu->pcm_flag || dec_tree_node->tree_status == TREE_LC\n"),
              std::string::npos);
}

TEST(CodingTree, PcmCutByThePatchEnd)
{
    CtuLayer l;
    l.width = 32;
    l.height = 32;
    LeafDecision pcm = intra(SVAC3D_INTRA_PCM);
    for (u32 i = 0; i < 1024; i++) pcm.pcm_y.push_back((u8)(1 + i % 200));
    pcm.pcm_cb = pcm.pcm_cr = std::vector<u8>(256, 9);
    svac3w::CtuWriter w(l);
    w.write_ctu(0, 0, ctu_of(leaf(pcm)), true);
    const std::vector<u8> &all = w.patch_bytes();
    ASSERT_GT(all.size(), 1536u);
    // The data ends inside the luma samples.
    const std::vector<u8> bytes(all.begin(), all.end() - 1000);
    Bench b(l);
    b.begin_patch(0, bytes);
    EXPECT_EQ(b.parse(0, 0), SVAC3D_OK);
    const svac3_ctu &ctu = b.dec->ctu;
    u32 read = 0;
    while (read < 1024 && ctu.coefY[read] == 1 + (i16)(read % 200)) read++;
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, 1024u);
    for (u32 i = read; i < 1024; i++) ASSERT_EQ(ctu.coefY[i], 0) << i;
    EXPECT_EQ(ctu.coefCb[0], 0);
    // Luma stops at the end; Cb and Cr find nothing left.
    const std::string warn = "[parse_pcm 1150] Assert Warning: condition sbac->bstream < sbac->bs_end not match.\n";
    EXPECT_EQ(log_text(b), warn + warn + warn);
}

TEST(CodingTree, Statistics)
{
    CtuLayer l;
    l.width = 32;
    l.height = 32;
    l.p_picture = true;
    const LeafDecision pcm = intra(SVAC3D_INTRA_PCM);
    TreeDecision pcm_parts = quad({leaf(pcm), leaf(intra(1)), leaf(intra(1)), leaf(intra(1))});
    pcm_parts.cons_mode = 1;
    const TreeDecision inter8 = leaf(with_levels(inter_leaf(Pred::kInter, 1, 1), block(8, {{0, 0, 1}})));
    const TreeDecision skip = leaf(inter_leaf(Pred::kSkip));
    const TreeDecision direct16 = leaf(with_levels(inter_leaf(Pred::kDirect), block(16, {{0, 0, 1}})));
    auto run = round_trip(
        l, {ctu_of(quad({quad({pcm_parts, leaf(intra(2)), inter8, skip}), leaf(pcm), direct16, skip}))});
    const u32 want[SVAC3D_CU_STAT_NUM] = {0, 1, 0, 0, 0, 4, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0};
    for (int k = 0; k < SVAC3D_CU_STAT_NUM; k++) EXPECT_EQ(run->bench.cu_stat[k], want[k]) << "counter " << k;
}

TEST(Sao, ParametersAndMerges)
{
    CtuLayer l;
    l.width = 64;
    l.height = 64;
    l.sao = {true, true, false};
    CtuDecision first = ctu_of(leaf(intra(0)));
    first.sao.comp[0] = {svac3w::kSaoEdge, {3, 1, -1, -6}, 2, 0, 0};
    // A second band value other than 0 is read, reported and ignored.
    first.sao.comp[1] = {svac3w::kSaoBand, {-7, 0, 7, 1}, 0, 29, 5};
    CtuDecision left = ctu_of(leaf(intra(0)));
    left.sao.merge = svac3w::kMergeLeft;
    CtuDecision up = ctu_of(leaf(intra(0)));
    up.sao.merge = svac3w::kMergeUp;
    CtuDecision off = ctu_of(leaf(intra(0)));  // enabled components decoded as off
    auto run = round_trip(l, {first, left, off, up});
    const std::vector<svac3_sao_param> &sao = run->bench.sao;
    EXPECT_EQ(sao[0].sao_mode[0], SAO_MODE_EO);
    EXPECT_EQ(sao[0].eo_class[0], SAO_EO_135);
    EXPECT_EQ(sao[0].sao_offset[0][4], -6);
    EXPECT_EQ(sao[0].sao_mode[1], SAO_MODE_BO);
    EXPECT_EQ(sao[0].bo_start[1], 29);
    EXPECT_EQ(sao[0].sao_offset[1][1], -7);
    EXPECT_EQ(sao[0].sao_mode[2], SAO_MODE_OFF);
    // A merge copies the whole record.
    EXPECT_EQ(std::memcmp(&sao[1], &sao[0], sizeof(svac3_sao_param)), 0);
    EXPECT_EQ(std::memcmp(&sao[3], &sao[1], sizeof(svac3_sao_param)), 0);
    EXPECT_EQ(sao[2].sao_mode[0], SAO_MODE_OFF);
    EXPECT_EQ(sao[2].sao_mode[1], SAO_MODE_OFF);
    EXPECT_EQ(log_text(run->bench), "[decode_sao_BO_position 798] assert: 0 == act_sym\n");

    // With SAO off in the patch nothing is read and only the modes change.
    l.sao = {false, false, false};
    svac3w::CtuWriter w(l);
    w.write_ctu(0, 0, ctu_of(leaf(intra(0))), true);
    Bench b(l);
    std::memset(&b.sao[0], 0x5A, sizeof(svac3_sao_param));
    b.begin_patch(0, w.patch_bytes());
    EXPECT_EQ(b.parse(0, 0), SVAC3D_OK);
    EXPECT_TRUE(b.at_end());
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(b.sao[0].sao_mode[c], SAO_MODE_OFF);
        EXPECT_EQ(b.sao[0].eo_class[c], 0x5A);
        EXPECT_EQ(b.sao[0].bo_start[c], 0x5A);
    }
}

// Two patches of one CTU row each: contexts and the QP predictor start again, and the
// lower patch's first row neither merges SAO upwards nor sees the upper patch's units.
TEST(Patches, EachPatchStartsAfresh)
{
    CtuLayer l;
    l.width = 64;
    l.height = 64;
    l.patch_rows = 2;
    l.sao = {true, false, true};
    l.delta_qp = true;
    l.cu_qp_group_size = 1024;
    l.patch_qp = 20;
    auto decision = [](u32 mode, i32 dqp, u32 merge) {
        LeafDecision d = with_levels(intra(mode), block(32, {{0, 0, 1}}));
        d.delta_qp = dqp;
        CtuDecision c = ctu_of(leaf(d));
        c.sao.merge = merge;
        c.sao.comp[0].mode = svac3w::kSaoBand;
        c.sao.comp[0].band = 3;
        return c;
    };
    svac3w::CtuWriter w(l);
    Bench b(l);
    std::vector<svac3w::CtuRecord> want;
    std::vector<std::vector<u8>> payload;
    const CtuDecision d[4] = {decision(10, 3, 0), decision(11, 1, svac3w::kMergeLeft), decision(12, -2, 0),
                              decision(13, 0, svac3w::kMergeLeft)};
    for (u32 p = 0; p < 2; p++) {
        w.begin_patch(p);
        for (u32 x = 0; x < 2; x++) want.push_back(w.write_ctu(x, p, d[p * 2 + x], x == 1));
        payload.push_back(w.patch_bytes());
    }
    for (u32 p = 0; p < 2; p++) {
        b.begin_patch(p, payload[p]);
        for (u32 x = 0; x < 2; x++) {
            SCOPED_TRACE(testing::Message() << "CTU " << x << "," << p);
            ASSERT_EQ(b.parse(x, p), SVAC3D_OK);
            expect_ctu(b, want[p * 2 + x]);
            EXPECT_EQ(b.dec->ctu.patchEndFlag, x);
        }
        EXPECT_TRUE(b.at_end());
    }
    expect_picture(b, w);
    EXPECT_EQ(want[2].cus[0].qp_luma, 18);  // from the patch QP, not the CTU above
}

// CTUs this design cannot reconstruct are refused with nothing written for their leaves.
TEST(Refusals, ShapesWithoutSquareCuRecords)
{
    const Levels l32 = block(32, {{31, 31, 1}});
    const Levels l16 = block(16, {{15, 15, 1}});
    const Levels l8 = block(8, {{7, 7, 1}});
    const LeafDecision wide = with_levels(intra(1), l32, l16, l16);  // TUs are as wide as their leaf
    const LeafDecision tall = with_levels(intra(1), l16, l8, l8);
    const TreeDecision sq16 = leaf(with_levels(intra(2), l16));
    const TreeDecision sq8 = leaf(with_levels(intra(2), l8));
    const TreeDecision p4 = leaf(intra(1));
    // A 16x16 node cut into two 16x8 nodes of 16x4 luma parts, down to 4x4 leaves.
    const TreeDecision n16x8 = hor({ver({ver({p4, p4}), ver({p4, p4})}), ver({ver({p4, p4}), ver({p4, p4})})});
    // 32x4 parts, whose chroma pass would take a 32x32 chroma block.
    TreeDecision n32x8 = hor({leaf(with_levels(intra(1), l32)), leaf(with_levels(intra(1), l32))});
    n32x8.chroma.cb = l32;
    TreeDecision skipped = quad({leaf(inter_leaf(Pred::kSkip)), leaf(inter_leaf(Pred::kSkip)),
                                 leaf(inter_leaf(Pred::kSkip)), leaf(inter_leaf(Pred::kSkip))});
    skipped.cons_mode = 2;
    const std::string kShape = "[parse_coding_tree] Assert Warning: condition leaf_shape_ok(&dec->sqh, ctu, node) not match.\n";
    const std::string kLumaOnly = "[parse_coding_tree] Assert Warning: condition !luma_only || (node->width == 8 && node->height == 8) not match.\n";
    const std::string kChromaPass = "[parse_chroma_pass] Assert Warning: condition n >= 1 && n <= 4 not match.\n";
    struct Case {
        const char *name;
        bool p_picture;
        u32 height;
        TreeDecision tree;
        u32 cus_before;  // CUs parsed before the refusal; they stay
        std::string refusal;  // the log line without its line number
    };
    const Case cases[] = {
        {"tall_leaves", false, 32, ver({leaf(tall), leaf(tall)}), 0, kShape},
        {"wide_leaves", false, 32, hor({leaf(wide), leaf(wide)}), 0, kShape},
        {"wide_halves_of_a_bottom_ctu", false, 16, hor({hor({leaf(wide), leaf(wide)})}), 0, kShape},
        {"parts_4x8", false, 32, quad({quad({ver({p4, p4}), sq8, sq8, sq8}), sq16, sq16, sq16}), 0, kShape},
        {"parts_8x4", false, 32, quad({sq16, quad({hor({p4, p4}), sq8, sq8, sq8}), sq16, sq16}), 1, kShape},
        {"luma_only_16x8", false, 32, quad({hor({n16x8, n16x8}), sq16, sq16, sq16}), 0, kLumaOnly},
        {"chroma_pass_of_32x4_parts", false, 32, hor({hor({n32x8, n32x8}), leaf(wide)}), 0, kLumaOnly},
        {"all_parts_skipped", true, 32, quad({quad({skipped, sq8, sq8, sq8}), sq16, sq16, sq16}), 0, kChromaPass},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CtuLayer l;
        l.width = 32;
        l.height = c.height;
        l.p_picture = c.p_picture;
        svac3w::CtuWriter w(l);
        w.write_ctu(0, 0, ctu_of(c.tree), true);
        EXPECT_TRUE(w.refused());
        Bench b(l);
        b.begin_patch(0, w.patch_bytes());
        b.dec->ctu.patchEndFlag = 7;
        EXPECT_EQ(b.parse(0, 0), SVAC3D_ERR_CTU);
        // One line tells a refused shape from damage.
        EXPECT_EQ(test::without_line_number(log_text(b)), c.refusal);
        const svac3_ctu &ctu = b.dec->ctu;
        EXPECT_EQ(ctu.patchEndFlag, 7u);  // the end-of-patch flag is not read
        EXPECT_EQ(ctu.iCUIdx, c.cus_before);
        EXPECT_EQ(ctu.coefY[255], c.cus_before ? 1 : 0);
        for (u32 i = 256; i < 1024; i++) ASSERT_EQ(ctu.coefY[i], 0) << i;
        for (i16 v : ctu.coefCb) ASSERT_EQ(v, 0);
        for (i16 v : ctu.coefCr) ASSERT_EQ(v, 0);
    }
}

TEST(CodingTree, FailedMapFill)
{
    for (bool p : {false, true}) {
        CtuLayer l;
        l.width = 32;
        l.height = 32;
        l.p_picture = p;
        svac3w::CtuWriter w(l);
        w.write_ctu(0, 0, ctu_of(leaf(intra(0))), true);
        Bench b(l);
        b.dec->rec_frame_status.max_4x4_num = 4;  // less than one row of the leaf
        b.begin_patch(0, w.patch_bytes());
        EXPECT_EQ(b.parse(0, 0), 0xFFFFFFFFu);
        EXPECT_EQ(log_text(b), p ? "[parse_update_frame_level_info 490] sec func failed!\n"
                                 : "[parse_update_frame_level_info 494] sec func failed!\n");
    }
}

} // namespace

#include <functional>

#include "bitstream/header_fixture.h"

namespace {

using svac3w::PicHeader;
using svac3w::Pps;
using svac3w::Rpl;
using svac3w::SeqHeader;
using test::HeaderTest;

constexpr i32 OLD_ALPHA = 77;
constexpr i32 OLD_BETA = -88;

// One picture-header layout: what the sequence and PPS select, what the header
// carries, and what the record must hold afterwards.
struct Layout {
    const char *name;
    std::function<void(SeqHeader &, Pps &)> setup;
    PicHeader ph;
    u8 picture_type;
    i32 library_index;
    i32 alpha, beta;
    i8 cb, cr;
    u32 qp_group;
    u32 active;
};

void PrintTo(const Layout &c, std::ostream *os) { *os << c.name; }

PicHeader busy(PicHeader p)
{
    p.spare_u32 = 0xDEADBEEF;
    p.output_delay = 5;
    p.pic_qp = 45;
    p.spare_p_flag = 1;
    p.spare_p_bit = 1;
    return p;
}

template <class F>
PicHeader with(PicHeader p, F edit)
{
    edit(p);
    return p;
}

const std::vector<Layout> &layouts()
{
    static const std::vector<Layout> v = {
        {"intra", nullptr, busy(PicHeader::intra(7)), PIC_TYPE_I, -1, 0, 0, 0, 0, 0, 0},
        {"intra_with_24_bits", nullptr, with(busy(PicHeader::intra(7)), [](PicHeader &p) {
             p.spare_i_flag = 1;
             p.spare_i_u24 = 0xABCDEF;
         }),
         PIC_TYPE_I, -1, 0, 0, 0, 0, 0, 0},
        {"inter", nullptr, busy(PicHeader::inter(8)), PIC_TYPE_P, -1, 0, 0, 0, 0, 0, 1},
        {"inter_loop_filter_offsets", [](SeqHeader &, Pps &p) { p.loop_filter_param_flag = 1; },
         with(busy(PicHeader::inter(8)), [](PicHeader &p) {
             p.lf_alpha_offset = -3;
             p.lf_beta_offset = 5;
         }),
         PIC_TYPE_P, -1, -3, 5, 0, 0, 0, 1},
        {"intra_loop_filter_offsets", [](SeqHeader &, Pps &p) { p.loop_filter_param_flag = 1; },
         with(busy(PicHeader::intra(8)), [](PicHeader &p) {
             p.lf_alpha_offset = 6;
             p.lf_beta_offset = -6;
         }),
         PIC_TYPE_I, -1, 6, -6, 0, 0, 0, 0},
        // Disabled: the offsets are neither read nor reset.
        {"loop_filter_disabled", [](SeqHeader &, Pps &p) { p.loop_filter_disable_flag = 1; },
         with(busy(PicHeader::inter(8)), [](PicHeader &p) { p.lf_alpha_offset = 1; }), PIC_TYPE_P, -1, OLD_ALPHA,
         OLD_BETA, 0, 0, 0, 1},
        {"chroma_offsets", nullptr, with(busy(PicHeader::inter(8)), [](PicHeader &p) {
             p.no_chroma_qp_offset_flag = 0;
             p.pic_cb_qp_offset = -3;
             p.pic_cr_qp_offset = 2;
         }),
         PIC_TYPE_P, -1, 0, 0, -3, 2, 0, 1},
        // Only the low 8 bits of a chroma offset are kept.
        {"chroma_offsets_low_bits", nullptr, with(busy(PicHeader::intra(8)), [](PicHeader &p) {
             p.no_chroma_qp_offset_flag = 0;
             p.pic_cb_qp_offset = 200;
             p.pic_cr_qp_offset = -129;
         }),
         PIC_TYPE_I, -1, 0, 0, -56, 127, 0, 0},
        {"library_stream", [](SeqHeader &s, Pps &) { s.libpic_stream_flag = 1; },
         with(busy(PicHeader::intra(3)), [](PicHeader &p) {
             p.library_index = 7;
             p.spare_library_u8 = 0x5A;
         }),
         PIC_TYPE_I, 7, 0, 0, 0, 0, 0, 0},
        {"qp_groups",
         [](SeqHeader &s, Pps &p) {
             s.tools.delta_qp_enable_flag = 1;
             p.fixed_qp_flag = 0;
             p.pps_delta_qp_flag = 1;
         },
         busy(PicHeader::inter(8)), PIC_TYPE_P, -1, 0, 0, 0, 0, 256, 1},
    };
    return v;
}

class PicHeaderLayout : public HeaderTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(PicHeaderLayout, RoundTrip)
{
    const Layout &c = GetParam();
    if (c.setup) c.setup(w_sqh, w_pps);
    load();
    dec->pic_header.lf_alpha_offset = OLD_ALPHA;
    dec->pic_header.lf_beta_offset = OLD_BETA;
    dec->sbac->adapt_thr = 0xEE;
    dec->sbac->adapt_lim = 0xEE;

    ASSERT_EQ(parse_ph(c.ph), SVAC3D_OK) << log_text();
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(bs.bits_read, written_bits);
    const svac3_pic_header &ph = dec->pic_header;
    EXPECT_EQ(ph.valid, 1u);
    EXPECT_EQ(ph.decode_order_index, c.ph.decode_order_index);
    EXPECT_EQ(ph.pic_display_order, (i32)c.ph.decode_order_index);
    EXPECT_EQ(ph.picture_type, c.picture_type);
    EXPECT_EQ(ph.picture_output_delay, 0);
    EXPECT_EQ(ph.pic_library_index, c.library_index);
    EXPECT_EQ(ph.pic_qp, c.ph.pic_qp);
    EXPECT_EQ(ph.lf_alpha_offset, c.alpha);
    EXPECT_EQ(ph.lf_beta_offset, c.beta);
    EXPECT_EQ(ph.pic_cb_qp_offset, c.cb);
    EXPECT_EQ(ph.pic_cr_qp_offset, c.cr);
    EXPECT_EQ(ph.cu_qp_group_size, c.qp_group);
    EXPECT_EQ(ph.rpl_l0.ref_active_num, c.active);
    EXPECT_EQ(ph.rpl_l1.ref_active_num, 0u);
    EXPECT_EQ(ph.rpl_l0_idx, 0);
    EXPECT_EQ(ph.rpl_l0.ref_pic_num, 1u);
    EXPECT_EQ(ph.rpl_l0.ref_pics[0], 1);
    const bool intra = c.picture_type == PIC_TYPE_I;
    EXPECT_EQ(dec->sbac->adapt_thr, intra ? 0 : 3);
    EXPECT_EQ(dec->sbac->adapt_lim, intra ? 8 : 16);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PicHeaderLayout, ::testing::ValuesIn(layouts()),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// List selection: sets chosen by index (with or without index bits) or explicit lists.
struct ListCase {
    const char *name;
    uint32_t sets_l0;
    int sets_l1;  // -1: list-1 sets are copies of the list-0 sets
    uint32_t rpl1_index_flag;
    uint32_t l0_present, l0_idx, l1_present, l1_idx;
    size_t explicit_entries;  // of both explicit lists, when not 0
    u32 ret;
    std::vector<std::string> lines;
    i32 want_l0_idx, want_l1_idx;
    u32 want_l0_num, want_l1_num;
    i32 want_l0_first, want_l1_first;
};

void PrintTo(const ListCase &c, std::ostream *os) { *os << c.name; }

const std::string k265 = test::assert_line("decode_pic_header_proc", 265, "pic_header->rpl_l0_idx < sqh->rpls_l0_num");
const std::string k287 = test::assert_line("decode_pic_header_proc", 287, "pic_header->rpl_l1_idx < sqh->rpls_l1_num");
const std::string k201 = test::assert_line("dec_eco_rlp", 201, "rpl->ref_pic_num < MAX_NUM_REF_PICS");
const std::string k272 = test::assert_line("decode_pic_header_proc", 272, "ret == SVAC3D_OK");
const std::string k293 = test::assert_line("decode_pic_header_proc", 293, "ret == SVAC3D_OK");

// List-0 set i has i + 1 entries of distance i + 1; list-1 set i one entry of 10 + i.
// The explicit lists: list 0 distances 5, 1; list 1 distance 6.
const std::vector<ListCase> &list_cases()
{
    static const std::vector<ListCase> v = {
        {"one_set_no_index_bits", 1, -1, 0, 1, 0, 1, 0, 0, SVAC3D_OK, {}, 0, 0, 1, 1, 1, 1},
        {"three_sets_index_2", 3, -1, 0, 1, 2, 1, 0, 0, SVAC3D_OK, {}, 2, 2, 3, 3, 3, 3},
        {"three_sets_index_3", 3, -1, 0, 1, 3, 1, 0, 0, SVAC3D_ERR_PIC_HEADER, {k265}, 3, -1, 0, 0, 0, 0},
        {"no_sets_list1_follows", 0, -1, 0, 1, 0, 1, 0, 0, SVAC3D_ERR_PIC_HEADER, {k287}, -1, -1, 0, 0, 0, 0},
        {"no_sets_list1_explicit", 0, -1, 1, 1, 0, 0, 0, 0, SVAC3D_OK, {}, -1, -1, 0, 1, 0, 6},
        {"list1_empty_table", 1, 0, 1, 1, 0, 1, 0, 0, SVAC3D_ERR_PIC_HEADER, {k287}, 0, 0, 1, 0, 1, 0},
        {"list1_own_index", 1, 3, 1, 1, 0, 1, 1, 0, SVAC3D_OK, {}, 0, 1, 1, 1, 1, 11},
        {"list1_single_set_no_bits", 3, 1, 1, 1, 0, 1, 0, 0, SVAC3D_OK, {}, 0, 0, 1, 1, 1, 10},
        {"list1_index_3_of_3", 1, 3, 1, 1, 0, 1, 3, 0, SVAC3D_ERR_PIC_HEADER, {k287}, 0, 3, 1, 0, 1, 0},
        {"both_explicit", 3, -1, 0, 0, 0, 0, 0, 0, SVAC3D_OK, {}, -1, -1, 2, 1, 5, 6},
        {"list0_explicit_list1_index", 2, -1, 1, 0, 0, 1, 1, 0, SVAC3D_OK, {}, -1, 1, 2, 2, 5, 2},
        {"list0_explicit_refused", 1, -1, 0, 0, 0, 0, 0, 17, SVAC3D_ERR_PATCH, {k201, k272}, -1, -1, 17, 0, 0, 0},
        {"list1_explicit_refused", 1, -1, 1, 1, 0, 0, 0, 17, SVAC3D_ERR_PATCH, {k201, k293}, 0, -1, 1, 17, 1, 0},
    };
    return v;
}

class PicHeaderLists : public HeaderTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(PicHeaderLists, SelectsOrParsesBothLists)
{
    const ListCase &c = GetParam();
    w_sqh.rpl1_index_flag = c.rpl1_index_flag;
    w_sqh.rpls_l0.clear();
    for (uint32_t i = 0; i < c.sets_l0; i++) {
        Rpl r;
        r.entries.assign(i + 1, svac3w::RplEntry{0, i + 1, 0});
        w_sqh.rpls_l0.push_back(r);
    }
    w_sqh.rpl1_same_flag = c.sets_l1 < 0;
    w_sqh.rpls_l1.clear();
    for (int i = 0; i < c.sets_l1; i++) w_sqh.rpls_l1.push_back(Rpl::distances({10 + i}));
    load();

    PicHeader p = PicHeader::intra(9);
    p.rpl_l0_idx_present_flag = c.l0_present;
    p.rpl_l0_idx = c.l0_idx;
    p.rpl_l1_idx_present_flag = c.l1_present;
    p.rpl_l1_idx = c.l1_idx;
    p.rpl_l0 = Rpl::distances({5, 1});
    p.rpl_l1 = Rpl::distances({6});
    if (c.explicit_entries) {
        p.rpl_l0.entries.assign(c.explicit_entries, svac3w::RplEntry{});
        p.rpl_l1.entries.assign(c.explicit_entries, svac3w::RplEntry{});
    }
    EXPECT_EQ(parse_ph(p), c.ret);
    EXPECT_EQ(lines(), c.lines);
    const svac3_pic_header &ph = dec->pic_header;
    EXPECT_EQ(ph.valid, c.ret == SVAC3D_OK ? 1u : 0u);
    if (c.ret == SVAC3D_OK) {
        EXPECT_EQ(bs.bits_read, written_bits);
    }
    EXPECT_EQ(ph.rpl_l0_idx, c.want_l0_idx);
    EXPECT_EQ(ph.rpl_l1_idx, c.want_l1_idx);
    EXPECT_EQ(ph.rpl_l0.ref_pic_num, c.want_l0_num);
    EXPECT_EQ(ph.rpl_l1.ref_pic_num, c.want_l1_num);
    EXPECT_EQ(ph.rpl_l0.ref_pics[0], c.want_l0_first);
    EXPECT_EQ(ph.rpl_l1.ref_pics[0], c.want_l1_first);
}

INSTANTIATE_TEST_SUITE_P(Selection, PicHeaderLists, ::testing::ValuesIn(list_cases()),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// Active references of list 0.
struct ActiveCase {
    const char *name;
    uint32_t default_minus1;
    PicHeader ph;
    size_t entries;
    u32 ret;
    u32 active;
};

void PrintTo(const ActiveCase &c, std::ostream *os) { *os << c.name; }

PicHeader override_count(uint32_t minus1)
{
    PicHeader p = PicHeader::inter(4);
    p.ref_active_override_flag = 1;
    p.num_ref_active_minus1 = minus1;
    return p;
}

const ActiveCase kActive[] = {
    {"default_lowered_to_list", 3, PicHeader::inter(4), 2, SVAC3D_OK, 2},
    {"default_within_list", 0, PicHeader::inter(4), 2, SVAC3D_OK, 1},
    {"override_not_lowered", 0, override_count(3), 2, SVAC3D_OK, 4},
    {"override_16", 0, override_count(15), 2, SVAC3D_OK, 16},
    {"override_17", 0, override_count(16), 2, SVAC3D_ERR_PIC_HEADER, 17},
    {"intra_has_none", 3, PicHeader::intra(4), 2, SVAC3D_OK, 0},
};

class PicHeaderActive : public HeaderTest, public ::testing::WithParamInterface<ActiveCase> {};

TEST_P(PicHeaderActive, CountsActiveReferences)
{
    const ActiveCase &c = GetParam();
    w_sqh.num_ref_default_active_minus1[0] = c.default_minus1;
    w_sqh.num_ref_default_active_minus1[1] = 14;
    load();
    PicHeader p = c.ph;
    p.rpl_l0_idx_present_flag = 0;
    p.rpl_l0.entries.assign(c.entries, svac3w::RplEntry{0, 1, 0});
    p.rpl_l1 = Rpl::distances({1, 1, 1});
    EXPECT_EQ(parse_ph(p), c.ret);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(dec->pic_header.valid, c.ret == SVAC3D_OK ? 1u : 0u);
    EXPECT_EQ(dec->pic_header.rpl_l0.ref_active_num, c.active);
    EXPECT_EQ(dec->pic_header.rpl_l1.ref_active_num, 0u);
    if (c.ret == SVAC3D_OK) {
        EXPECT_EQ(bs.bits_read, written_bits);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, PicHeaderActive, ::testing::ValuesIn(kActive),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

struct QpGroupCase {
    uint32_t fixed_qp, delta_enable, pps_delta;
    u32 size;
};

TEST_F(HeaderTest, QpGroupSizeNeedsEveryDeltaSwitch)
{
    const QpGroupCase cases[] = {{1, 1, 1, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 1, 1, 256}};
    for (const QpGroupCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixed_qp << c.delta_enable << c.pps_delta);
        w_sqh.tools.delta_qp_enable_flag = c.delta_enable;
        w_pps.fixed_qp_flag = c.fixed_qp;
        w_pps.pps_delta_qp_flag = c.pps_delta;
        load();
        dec->pic_header.cu_qp_group_size = 999;
        ASSERT_EQ(parse_ph(PicHeader::inter(1)), SVAC3D_OK) << log_text();
        EXPECT_EQ(dec->pic_header.cu_qp_group_size, c.size);
    }
}

struct WrapCase {
    const char *name;
    std::vector<uint32_t> doi;
    std::vector<i32> cycle;
    std::vector<i32> display;
};

void PrintTo(const WrapCase &c, std::ostream *os) { *os << c.name; }

const WrapCase kWraps[] = {
    {"through_255", {254, 255, 0, 1}, {0, 0, 1, 1}, {254, 255, 256, 257}},
    {"any_decrease", {0, 2, 1}, {0, 0, 1}, {0, 2, 257}},
    {"repeat_is_no_wrap", {5, 5, 6}, {0, 0, 0}, {5, 5, 6}},
    {"two_wraps", {200, 100, 50}, {0, 1, 2}, {200, 356, 562}},
};

class PicHeaderWrap : public HeaderTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(PicHeaderWrap, CountsDecodeOrderWraps)
{
    const WrapCase &c = GetParam();
    load();
    for (size_t i = 0; i < c.doi.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(parse_ph(PicHeader::inter(c.doi[i])), SVAC3D_OK) << log_text();
        EXPECT_EQ(dec->doi_cycle, c.cycle[i]);
        EXPECT_EQ(dec->last_doi, (i32)c.doi[i]);
        EXPECT_EQ(dec->pic_header.pic_display_order, c.display[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, PicHeaderWrap, ::testing::ValuesIn(kWraps),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(HeaderTest, LibraryStreamCountsNoWrap)
{
    load();
    ASSERT_EQ(parse_ph(PicHeader::intra(9)), SVAC3D_OK);
    w_sqh.libpic_stream_flag = 1;
    load();
    for (uint32_t doi : {5u, 3u}) {
        ASSERT_EQ(parse_ph(PicHeader::intra(doi)), SVAC3D_OK) << log_text();
        EXPECT_EQ(dec->doi_cycle, 0);
        EXPECT_EQ(dec->last_doi, 9);
        EXPECT_EQ(dec->pic_header.pic_display_order, (i32)doi);
        EXPECT_EQ(dec->pic_header.pic_library_index, 0);
    }
}

TEST_F(HeaderTest, WrapSurvivesALaterRefusal)
{
    load();
    ASSERT_EQ(parse_ph(PicHeader::inter(10)), SVAC3D_OK);
    PicHeader p = PicHeader::inter(3);
    p.rpl_l0_idx_present_flag = 0;
    p.rpl_l0.entries.resize(17);
    EXPECT_EQ(parse_ph(p), SVAC3D_ERR_PATCH);
    EXPECT_EQ(dec->doi_cycle, 1);
    EXPECT_EQ(dec->last_doi, 3);
    EXPECT_EQ(dec->pic_header.valid, 0u);
}

TEST_F(HeaderTest, BPictureCodesAreRefusedRightAfterTheType)
{
    load();
    for (uint32_t code : {0u, 3u}) {
        SCOPED_TRACE(code);
        PicHeader p = PicHeader::intra(21);
        p.picture_type = code;
        EXPECT_EQ(parse_ph(p), SVAC3D_ERR_PIC_HEADER);
        EXPECT_EQ(lines(), std::vector<std::string>{"unsupport B pic\n"});
        EXPECT_EQ(bs.bits_read, 10u);
        EXPECT_EQ(dec->pic_header.valid, 0u);
        EXPECT_EQ(dec->pic_header.decode_order_index, 21u);
        EXPECT_EQ(dec->pic_header.pic_library_index, -1);
        // Refused before the wrap step.
        EXPECT_EQ(dec->last_doi, 0);
    }
}

TEST_F(HeaderTest, AdaptationNeedsTheArithmeticDecoderState)
{
    load();
    svac3_sbac *sbac = dec->sbac;
    dec->sbac = nullptr;
    EXPECT_EQ(parse_ph(PicHeader::inter(1)), SVAC3D_ERR_PIC_HEADER);
    dec->sbac = sbac;
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(dec->pic_header.valid, 0u);
    EXPECT_EQ(dec->pic_header.pic_qp, 32u);  // read before the state is needed
}

TEST_F(HeaderTest, PicHeaderNeedsSequenceHeaderAndPps)
{
    load();
    ASSERT_EQ(parse_ph(PicHeader::intra(1)), SVAC3D_OK);
    svac3_pic_header before;
    std::memcpy(&before, &dec->pic_header, sizeof before);

    dec->pps.valid = 0;
    EXPECT_EQ(parse_ph(PicHeader::intra(2)), SVAC3D_ERR_PIC_HEADER);
    EXPECT_EQ(lines(), std::vector<std::string>{"The pps that current pic_header refered is not exist!\n"});
    EXPECT_EQ(bs.bits_read, 0u);

    dec->sqh.valid = 0;
    EXPECT_EQ(parse_ph(PicHeader::intra(2)), SVAC3D_ERR_PIC_HEADER);
    EXPECT_EQ(lines(), std::vector<std::string>{"The sqh that current pic_header refered is not exist!\n"});
    EXPECT_EQ(bs.bits_read, 0u);
    EXPECT_EQ(std::memcmp(&dec->pic_header, &before, sizeof before), 0);
    EXPECT_EQ(dec->last_doi, 1);
}

TEST_F(HeaderTest, OpenPictureIsClosedBeforeAnythingElse)
{
    load();
    dec->rec_frame_status.cur_frm = &dec->pb_frm[0];
    dec->sqh.valid = 0;
    EXPECT_EQ(parse_ph(PicHeader::intra(2)), SVAC3D_ERR_PIC_HEADER);
    EXPECT_EQ(dec->rec_frame_status.cur_frm, nullptr);
}

TEST_F(HeaderTest, ReferenceDecodeOrdersFollowTheHeader)
{
    load();
    PicHeader p = PicHeader::inter(3);
    p.rpl_l0_idx_present_flag = 0;
    p.rpl_l0 = Rpl::distances({1, 3});
    p.rpl_l1 = Rpl::distances({4});
    ASSERT_EQ(parse_ph(p), SVAC3D_OK) << log_text();
    EXPECT_EQ(dec->pic_header.rpl_l0.ref_doi[0], 2);
    EXPECT_EQ(dec->pic_header.rpl_l0.ref_doi[1], -1);
    EXPECT_EQ(dec->pic_header.rpl_l1.ref_doi[0], -1);
}

TEST_F(HeaderTest, NewHeaderClearsTheOldLists)
{
    load();
    PicHeader p = PicHeader::inter(3);
    p.rpl_l0_idx_present_flag = 0;
    p.rpl_l0 = Rpl::distances({1, 1, 1});
    p.rpl_l1 = Rpl::distances({2, 2});
    ASSERT_EQ(parse_ph(p), SVAC3D_OK);
    p.rpl_l0 = Rpl::distances({4});
    p.rpl_l1 = Rpl{};
    ASSERT_EQ(parse_ph(p), SVAC3D_OK);
    const svac3_pic_header &ph = dec->pic_header;
    EXPECT_EQ(ph.rpl_l0.ref_pic_num, 1u);
    EXPECT_EQ(ph.rpl_l0.ref_pics[1], 0);
    EXPECT_EQ(ph.rpl_l0.ref_doi[1], 0);
    EXPECT_EQ(ph.rpl_l1.ref_pic_num, 0u);
    EXPECT_EQ(ph.rpl_l1.ref_pics[0], 0);
    EXPECT_EQ(ph.rpl_l1.ref_doi[0], 0);
}

} // namespace

#include "bitstream/header_fixture.h"

namespace {

using svac3w::Pps;
using test::HeaderTest;

constexpr u8 MARK = 0xA5;  // fields the parser leaves alone keep it

struct PpsCase {
    const char *name;
    uint32_t delta_qp_enable;  // sequence header
    Pps pps;
    u32 ret;
    std::vector<std::string> lines;
    u8 pps_delta_qp_flag;
    u8 log2_cu_qp_group;
    u8 loop_filter_param_flag;
};

void PrintTo(const PpsCase &c, std::ostream *os) { *os << c.name; }

Pps pps(uint32_t fixed, uint32_t delta, uint32_t group_minus3, uint32_t lf_disable, uint32_t lf_type,
        uint32_t lf_param, uint32_t marker = 1)
{
    Pps p;
    p.fixed_qp_flag = fixed;
    p.pps_delta_qp_flag = delta;
    p.log2_cu_qp_group_minus3 = group_minus3;
    p.loop_filter_disable_flag = lf_disable;
    p.loop_filter_type = lf_type;
    p.loop_filter_param_flag = lf_param;
    p.marker = marker;
    return p;
}

const PpsCase kPpsCases[] = {
    // A fixed QP hides the delta-QP syntax whatever the sequence allows.
    {"fixed_qp", 1, pps(1, 1, 1, 0, 0, 1), SVAC3D_OK, {}, 0, MARK, 1},
    {"no_delta_in_sequence", 0, pps(0, 1, 1, 0, 0, 0), SVAC3D_OK, {}, 0, MARK, 0},
    {"delta_off", 1, pps(0, 0, 1, 0, 0, 1), SVAC3D_OK, {}, 0, 0, 1},
    {"delta_group_16", 1, pps(0, 1, 1, 0, 0, 1), SVAC3D_OK, {}, 1, 4, 1},
    {"delta_group_8", 1, pps(0, 1, 0, 0, 0, 1), SVAC3D_ERR_PPS, {"log2_cu_qp_group should be 4\n"}, 1, 3, MARK},
    {"delta_group_32", 1, pps(0, 1, 2, 0, 0, 1), SVAC3D_ERR_PPS, {"log2_cu_qp_group should be 4\n"}, 1, 5, MARK},
    // A disabled loop filter reads nothing more before the marker.
    {"loop_filter_disabled", 1, pps(1, 0, 0, 1, 1, 1), SVAC3D_OK, {}, 0, MARK, MARK},
    {"loop_filter_type_1", 1, pps(1, 0, 0, 0, 1, 1), SVAC3D_ERR_PPS, {"loop_fitler_type should be 0\n"}, 0, MARK,
     MARK},
    {"marker_0", 1, pps(1, 0, 0, 0, 0, 1, 0), SVAC3D_ERR_PPS, {"321 decode_pps_header error: ret = 0 \n"}, 0, MARK,
     1},
};

class PpsTest : public HeaderTest, public ::testing::WithParamInterface<PpsCase> {};

TEST_P(PpsTest, ParsesChecksAndKeepsUnreadFields)
{
    const PpsCase &c = GetParam();
    w_sqh.tools.delta_qp_enable_flag = c.delta_qp_enable;
    ASSERT_EQ(parse_sqh(w_sqh), SVAC3D_OK) << log_text();
    std::memset(&dec->pps, MARK, sizeof dec->pps);

    EXPECT_EQ(parse_pps(c.pps, w_sqh), c.ret);
    EXPECT_EQ(lines(), c.lines);
    EXPECT_EQ(dec->pps.valid, c.ret == SVAC3D_OK ? 1u : 0u);
    EXPECT_EQ(dec->pps.fixed_qp_flag, c.pps.fixed_qp_flag);
    EXPECT_EQ(dec->pps.pps_delta_qp_flag, c.pps_delta_qp_flag);
    EXPECT_EQ(dec->pps.log2_cu_qp_group, c.log2_cu_qp_group);
    EXPECT_EQ(dec->pps.loop_filter_param_flag, c.loop_filter_param_flag);
    if (c.ret == SVAC3D_OK) {
        EXPECT_EQ(bs.bits_read, written_bits);
        EXPECT_EQ(dec->pps.loop_filter_disable_flag, c.pps.loop_filter_disable_flag);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PpsTest, ::testing::ValuesIn(kPpsCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(HeaderTest, PpsWithoutSequenceHeaderReadsNothingAndKeepsTheOldOne)
{
    load();
    svac3_pps before;
    std::memcpy(&before, &dec->pps, sizeof before);
    dec->sqh.valid = 0;
    EXPECT_EQ(parse_pps(Pps{}, w_sqh), SVAC3D_ERR_PPS);
    EXPECT_EQ(lines(), std::vector<std::string>{"The sqh that current pps refered is not exist!\n"});
    EXPECT_EQ(bs.bits_read, 0u);
    EXPECT_EQ(std::memcmp(&dec->pps, &before, sizeof before), 0);
    EXPECT_EQ(dec->pps.valid, 1u);
}

} // namespace

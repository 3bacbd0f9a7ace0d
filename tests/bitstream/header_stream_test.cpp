// Headers written by the stream writer and fed through the access-unit call arrive in
// the records as written, also when their bytes need emulation prevention.
#include "bitstream/header_fixture.h"
#include "svac3w/nal.h"

namespace {

using namespace svac3w;
using test::HeaderTest;

// Five units go through one svac3d_decode_au call: sequence header, PPS, SEI, time extension and
// picture header, without any patch. The sequence header and PPS come before the picture header
// that is coded against them. 1280x720 is smaller than the 1920x1080 the fixture's decoder was
// created for.
TEST_F(HeaderTest, HeadersOfAnAccessUnitReachTheirRecords)
{
    SeqHeader s = SeqHeader::for_size(1280, 720);
    s.spare_u18a = 0;  // long zero runs: escaped bytes in the unit
    s.tools.delta_qp_enable_flag = 1;
    Pps p;
    p.fixed_qp_flag = 0;
    p.pps_delta_qp_flag = 1;
    p.loop_filter_param_flag = 1;
    PicHeader ph = PicHeader::intra(0);
    ph.lf_alpha_offset = -2;
    ph.lf_beta_offset = 3;
    ph.pic_qp = 0;
    // The data holds a start code, 00 00 00 01, and a 00 00 03. Without escaping, the first would
    // split the unit and the second would lose its 03.
    const std::vector<uint8_t> user = {0, 0, 0, 1, 0, 0, 3, 0, 0, 2, 9};

    auto unit = [](auto write) {
        BitWriter bw;
        write(bw);
        return bw;
    };
    NalStream st;
    st.nal_rbsp(7, unit([&](BitWriter &bw) { write_seq_header(bw, s); }));
    st.nal_rbsp(8, unit([&](BitWriter &bw) { write_pps(bw, p, s); }));
    st.nal_rbsp(6, unit([&](BitWriter &bw) { write_sei(bw, {sei_user_data(user), sei_version(3)}); }));
    st.nal_rbsp(5, unit([&](BitWriter &bw) { write_time_extension(bw, TimeExtension::with_date()); }));
    st.nal_rbsp(3, unit([&](BitWriter &bw) { write_pic_header(bw, ph, s, p); }));

    std::vector<uint8_t> bytes = st.data();
    SVAC3D_IN_ARGS in{};
    in.pStream = bytes.data();
    in.StreamLen = (uint32_t)bytes.size();
    SVAC3D_OUT_ARGS out{};
    EXPECT_EQ(svac3d_decode_au(dec, &in, &out), SVAC3D_OK) << log_text();
    // A refused SEI is only logged and does not count as an error, so the return code alone would
    // not show that it was accepted.
    EXPECT_TRUE(host.log.empty()) << log_text();

    EXPECT_EQ(dec->sqh.valid, 1u);
    EXPECT_EQ(dec->sqh.horizontal_size, 1280u);
    EXPECT_EQ(dec->sqh.pic_height_in_luma, 720u);
    EXPECT_EQ(dec->sqh.patch_num, 1u);
    EXPECT_EQ(dec->pps.valid, 1u);
    EXPECT_EQ(dec->pps.log2_cu_qp_group, 4u);
    EXPECT_EQ(dec->pic_header.valid, 1u);
    EXPECT_EQ(dec->pic_header.cu_qp_group_size, 256u);
    EXPECT_EQ(dec->pic_header.lf_alpha_offset, -2);
    EXPECT_EQ(dec->pic_header.lf_beta_offset, 3);
    ASSERT_EQ(dec->sei.user_data_len, user.size());
    EXPECT_EQ(std::vector<uint8_t>(dec->sei.user_data, dec->sei.user_data + user.size()), user);
}

} // namespace

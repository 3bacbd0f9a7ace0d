// Random and damaged headers: every parse ends with one of its codes and leaves the
// records consistent. Run under the sanitizers, this also shows that no parse reads
// or writes outside a buffer.
#include <algorithm>
#include <random>
#include <set>

#include "bitstream/header_fixture.h"

namespace {

using namespace svac3w;
using test::HeaderTest;

// The decoder is not rebuilt between rounds, so each parse starts from the records that earlier
// good and bad headers left behind. A parse is judged by its code and by bounds on the records,
// since the content of a damaged header cannot be predicted.
class HeaderFuzz : public HeaderTest {
protected:
    // The fixed seed repeats the same inputs on each run, so a failing round can be reproduced.
    // Adding or removing a draw changes the inputs after it.
    std::mt19937 rng{20241126};

    std::vector<uint8_t> random_bytes(size_t max_len)
    {
        std::vector<uint8_t> v(rng() % (max_len + 1));
        for (uint8_t &b : v) b = (uint8_t)rng();
        return v;
    }

    // A valid RBSP with a few bits flipped and possibly cut short.
    std::vector<uint8_t> damaged(std::vector<uint8_t> v)
    {
        // An empty input has no bit to flip, and rng() % 0 would be undefined.
        if (v.empty()) return v;
        const int flips = 1 + (int)(rng() % 3);
        // Two flips can land on the same bit and cancel, so an input may come out intact.
        for (int i = 0; i < flips; i++) v[rng() % v.size()] ^= (uint8_t)(1u << (rng() % 8));
        // The new length is 0 to size - 1, so a cut removes at least one byte and can leave
        // nothing.
        if (rng() % 4 == 0) v.resize(rng() % v.size());
        return v;
    }

    std::vector<uint8_t> input(const Rbsp &valid) { return rng() % 2 ? random_bytes(48) : damaged(valid.bytes); }

    void expect_code(u32 ret, std::set<u32> allowed) { EXPECT_TRUE(allowed.count(ret)) << std::hex << ret; }

    void check_sqh_if_valid()
    {
        const svac3_seq_header &s = dec->sqh;
        // The bounds are a promise of the valid flag, so a record without it is not checked.
        if (!s.valid) return;
        EXPECT_LT(s.rpls_l0_num, 64u);
        EXPECT_LT(s.rpls_l1_num, 64u);
        for (u32 i = 0; i < s.rpls_l0_num; i++) EXPECT_LE(s.rpls_l0[i].ref_pic_num, 16u);
        for (u32 i = 0; i < s.rpls_l1_num; i++) EXPECT_LE(s.rpls_l1[i].ref_pic_num, 16u);
        EXPECT_GT(s.patch_num, 0u);
        EXPECT_EQ(s.pic_width_in_luma % 32, 0u);
        EXPECT_LE(s.horizontal_size, dec->max_width);
    }

    void check_pic_header_if_valid()
    {
        const svac3_pic_header &p = dec->pic_header;
        if (!p.valid) return;
        EXPECT_LE(p.rpl_l0.ref_pic_num, 16u);
        EXPECT_LE(p.rpl_l1.ref_pic_num, 16u);
        EXPECT_LE(p.rpl_l0.ref_active_num, 16u);
        EXPECT_TRUE(p.picture_type == PIC_TYPE_I || p.picture_type == PIC_TYPE_P);
        EXPECT_LT(p.pic_qp, 128u);
    }

    // A valid sequence header with random list sets and library flags.
    SeqHeader random_sequence()
    {
        // Keep the ranges inside what the parser accepts: load() asserts SVAC3D_OK on this header,
        // undamaged. Each direction gets 0 to 3 sets of 0 to 3 entries, so missing and empty sets
        // occur too.
        SeqHeader s = SeqHeader::for_size(1920, 1080);
        s.libpic_enable_flag = rng() % 2;
        s.libpic_stream_flag = rng() % 4 == 0;
        s.rpl1_index_flag = rng() % 2;
        s.rpl1_same_flag = rng() % 2;
        s.tools.delta_qp_enable_flag = rng() % 2;
        auto sets = [&] {
            std::vector<Rpl> v(rng() % 4);
            for (Rpl &r : v) {
                r.reference_to_libpic_flag = rng() % 2;
                r.entries.resize(rng() % 4);
                for (RplEntry &e : r.entries) e = {(uint32_t)(rng() % 2), (uint32_t)(rng() % 5), (uint32_t)(rng() % 2)};
            }
            return v;
        };
        s.rpls_l0 = sets();
        s.rpls_l1 = sets();
        return s;
    }
};

constexpr int ROUNDS = 3000;

TEST_F(HeaderFuzz, SequenceHeaders)
{
    for (int i = 0; i < ROUNDS; i++) {
        const SeqHeader w = random_sequence();
        set_reader(input(make_rbsp([&](BitWriter &bw) { write_seq_header(bw, w); })));
        expect_code(decode_seq_header(dec, &bs, dec->pUserData, dec->LogFxn), {SVAC3D_OK, SVAC3D_ERR_SEQ_HEADER, (u32)-1});
        check_sqh_if_valid();
    }
}

// The library flags are passed in a local sequence header, so they can be mixed without parsing
// one first. The list length is checked only after SVAC3D_OK; a refused list carries no promise.
TEST_F(HeaderFuzz, ReferenceLists)
{
    for (int i = 0; i < ROUNDS; i++) {
        svac3_seq_header sqh{};
        sqh.libpic_enable_flag = (u8)(rng() % 2);
        sqh.libpic_stream_flag = (u8)(rng() % 2);
        set_reader(random_bytes(24));
        svac3_rpl rpl{};
        const u32 ret = dec_eco_rlp(dec, &bs, &rpl, &sqh);
        expect_code(ret, {SVAC3D_OK, SVAC3D_ERR_PIC_HEADER});
        if (ret == SVAC3D_OK) {
            EXPECT_LE(rpl.ref_pic_num, 16u);
        }
    }
}

TEST_F(HeaderFuzz, PpsPictureAndPatchHeaders)
{
    for (int i = 0; i < ROUNDS; i++) {
        w_sqh = random_sequence();
        w_pps.fixed_qp_flag = rng() % 2;
        w_pps.pps_delta_qp_flag = rng() % 2;
        w_pps.loop_filter_disable_flag = rng() % 2;
        w_pps.loop_filter_param_flag = rng() % 2;
        load();
        // Without an accepted pair, the headers below would be parsed against records of an
        // earlier round.
        if (HasFatalFailure()) return;

        set_reader(input(make_rbsp([&](BitWriter &bw) { write_pps(bw, w_pps, w_sqh); })));
        expect_code(decode_pps_header(dec, &bs, dec->pUserData, dec->LogFxn), {SVAC3D_OK, SVAC3D_ERR_PPS});
        // If the damaged PPS left the record invalid, the intact one is parsed again to give the
        // headers below a usable PPS. A damaged one that was accepted stays, so those headers may
        // be coded against a PPS that differs from the decoder's.
        if (!dec->pps.valid) parse_pps(w_pps, w_sqh);

        PicHeader p = rng() % 2 ? PicHeader::intra(rng() % 256) : PicHeader::inter(rng() % 256);
        p.rpl_l0_idx_present_flag = rng() % 2;
        p.rpl_l1_idx_present_flag = rng() % 2;
        p.rpl_l0 = Rpl::distances({1, 2});
        // In about one round in eight a current frame is already set. The parse must leave cur_frm
        // null whatever code it returns.
        if (rng() % 8 == 0) dec->rec_frame_status.cur_frm = &dec->pb_frm[0];
        set_reader(input(make_rbsp([&](BitWriter &bw) { write_pic_header(bw, p, w_sqh, w_pps); })));
        expect_code(decode_pic_header(dec, &bs, dec->pUserData, dec->LogFxn),
                    {SVAC3D_OK, SVAC3D_ERR_PIC_HEADER, SVAC3D_ERR_PATCH, (u32)-1});
        EXPECT_EQ(dec->rec_frame_status.cur_frm, nullptr);
        check_pic_header_if_valid();

        PatchHeader h;
        h.patch_idx = rng() % 256;
        set_reader(input(make_rbsp([&](BitWriter &bw) { write_patch_header(bw, h, w_sqh, w_pps); })));
        expect_code(decode_patch_header(dec, &bs), {SVAC3D_OK, SVAC3D_ERR_PATCH});
    }
}

TEST_F(HeaderFuzz, SeiAndTimeExtension)
{
    for (int i = 0; i < ROUNDS; i++) {
        std::vector<SeiMessage> m = {sei_user_data(std::vector<uint8_t>(rng() % 20, 7)), sei_rate_info({{1, 2, 3}}),
                                     sei_gmv(std::vector<uint8_t>(6, 1)), sei_raw(rng() % 600, {1, 2, 3}),
                                     sei_version(3)};
        // The order varies so that a message is parsed after different predecessors.
        std::shuffle(m.begin(), m.end(), rng);
        set_reader(input(make_rbsp([&](BitWriter &bw) { write_sei(bw, m); })));
        expect_code(decode_sei(dec, &bs), {SVAC3D_OK, SVAC3D_ERR_SEI, (u32)-1});
        // This must hold after a refused SEI as well, so the check does not depend on the code.
        EXPECT_LE(dec->sei.user_data_len, MAX_USER_DATA_LENS);

        TimeExtension t = rng() % 2 ? TimeExtension{} : TimeExtension::with_date();
        set_reader(input(make_rbsp([&](BitWriter &bw) { write_time_extension(bw, t); })));
        expect_code(decode_surveillance_extension(dec, &bs), {SVAC3D_OK, (u32)-1});
    }
}

} // namespace

// Header records of the test-stream writer and their bit-exact writers. Every field
// holds the coded value of its element, so any value of the element's width can be
// written, also those the decoder refuses. Elements the decoder reads past without
// using are named spare_*.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "svac3w/bitwriter.h"

namespace svac3w {

// One entry of a reference-picture list.
struct RplEntry {
    uint32_t lib = 0;       // libpic_index_flag; written when the list may name library pictures
    uint32_t value = 0;     // library index (library entry) or distance magnitude
    uint32_t negative = 0;  // distance sign; written when the magnitude is not 0
};

struct Rpl {
    uint32_t reference_to_libpic_flag = 0;  // written when library pictures are enabled outside a library stream
    std::vector<RplEntry> entries;          // ref_pic_num is their count

    // A list of distance entries; a negative delta is coded with its sign bit.
    static Rpl distances(std::initializer_list<int32_t> deltas);
};

// The coding-tool flags in stream order; all one bit except hmvp_cand_num (4 bits).
struct ToolFlags {
    uint32_t weight_quant_enable_flag = 0;
    uint32_t st_enable_flag = 0;
    uint32_t sao_enable_flag = 1;
    uint32_t alf_enable_flag = 0;
    uint32_t affine_enable_flag = 0;
    uint32_t smvd_enable_flag = 0;
    uint32_t spare_flag = 0;
    uint32_t amvr_enable_flag = 0;
    uint32_t hmvp_cand_num = 0;
    uint32_t umve_enable_flag = 0;
    uint32_t ipf_enable_flag = 0;
    uint32_t tscpm_enable_flag = 0;
    uint32_t dt_enable_flag = 0;
    uint32_t pbt_enable_flag = 0;
    uint32_t pmc_enable_flag = 0;
    uint32_t iip_enable_flag = 0;
    uint32_t sawp_enable_flag = 0;
    uint32_t mipf_enable_flag = 1;
    uint32_t awp_enable_flag = 0;
    uint32_t tmvp_enable_flag = 1;
    uint32_t sbtmvp_enable_flag = 0;
    uint32_t etmvp_enable_flag = 0;
    uint32_t dmvr_enable_flag = 0;
    uint32_t bio_enable_flag = 0;
    uint32_t bgc_enable_flag = 0;
    uint32_t inter_pf_enable_flag = 0;
    uint32_t inter_pc_enable_flag = 0;
    uint32_t obmc_enable_flag = 0;
    uint32_t sbt_enable_flag = 0;
    uint32_t ist_enable_flag = 0;
    uint32_t delta_qp_enable_flag = 0;
    uint32_t srcc_enable_flag = 1;
    uint32_t mcabac_enable_flag = 1;
    uint32_t dbr_enable_flag = 0;
    uint32_t esao_enable_flag = 0;
    uint32_t ccsao_enable_flag = 0;
};

struct SeqHeader {
    uint32_t profile_id = 0x30;
    uint32_t level_id = 0;
    uint32_t spare_flag0 = 0;
    uint32_t libpic_enable_flag = 0;
    uint32_t libpic_stream_flag = 0;
    uint32_t spare_flag1 = 0;  // with libpic_enable_flag
    uint32_t libpic_code = 0;  // 2 bits, with libpic_enable_flag
    uint32_t spare_flag2 = 0;
    uint32_t horizontal_size = 0;     // 14 bits each
    uint32_t vertical_size = 0;
    uint32_t pic_width_in_luma = 0;
    uint32_t pic_height_in_luma = 0;
    uint32_t chroma_format = 1;       // 2 bits
    uint32_t sample_precision = 1;    // 3 bits
    uint32_t spare_u4a = 0;
    uint32_t spare_u4b = 0;
    uint32_t spare_u18a = 0;
    uint32_t spare_u12 = 0;
    uint32_t spare_flag3 = 0;
    uint32_t spare_u18b = 0;
    uint32_t spare_u4c = 0;
    uint32_t rpl1_index_flag = 0;
    uint32_t rpl1_same_flag = 1;
    std::vector<Rpl> rpls_l0;  // rpls_l0_num is their count
    std::vector<Rpl> rpls_l1;  // written only when rpl1_same_flag is 0
    uint32_t num_ref_default_active_minus1[2] = {0, 0};
    uint32_t log2_max_cu_width_height_minus2 = 3;  // 3 bits
    uint32_t log2_min_cu_size_minus2 = 0;          // 2 bits
    uint32_t log2_max_part_ratio_minus2 = 1;       // 2 bits
    uint32_t max_split_times_minus6 = 0;           // 3 bits
    uint32_t min_qt_size_minus2 = 1;               // 3 bits
    uint32_t max_bt_size_minus2 = 3;               // 3 bits
    uint32_t log2_max_eqt_size_minus3 = 0;         // 2 bits
    ToolFlags tools;
    uint32_t cross_patch_filter_flag = 0;
    uint32_t ref_colocated_flag = 0;
    uint32_t stable_patch_flag = 1;
    uint32_t uniform_patch_flag = 1;
    uint32_t patch_width_minus1 = 0;   // ue
    uint32_t patch_height_minus1 = 0;  // ue
    uint32_t spare_u2 = 0;
    uint32_t marker = 1;

    // A valid header for a w x h picture: coded size rounded up to the CTU width and
    // to 16 rows, one patch per picture, one list set of distance 1 in both lists.
    static SeqHeader for_size(uint32_t w, uint32_t h);
    // Sets in use for list 1, as the decoder derives them.
    uint32_t rpls_l1_count() const;
};

struct Pps {
    uint32_t fixed_qp_flag = 1;
    uint32_t pps_delta_qp_flag = 0;        // when fixed_qp_flag is 0 and the sequence enables delta QP
    uint32_t log2_cu_qp_group_minus3 = 1;  // 2 bits, with pps_delta_qp_flag
    uint32_t loop_filter_disable_flag = 0;
    uint32_t loop_filter_type = 0;         // when the loop filter is enabled
    uint32_t loop_filter_param_flag = 0;   // when the loop filter is enabled
    uint32_t marker = 1;
};

struct PicHeader {
    uint32_t decode_order_index = 0;  // 8 bits
    uint32_t library_index = 0;       // ue, library streams
    uint32_t spare_library_u8 = 0;    // library streams
    uint32_t picture_type = 1;        // 2 bits: 1 I, 2 P; other codes get the P layout
    uint32_t spare_p_flag = 0;        // P
    uint32_t spare_u32 = 0;
    uint32_t spare_i_flag = 0;        // I
    uint32_t spare_i_u24 = 0;         // I, when spare_i_flag is 1
    uint32_t output_delay = 0;        // ue
    uint32_t rpl_l0_idx_present_flag = 1;
    uint32_t rpl_l0_idx = 0;          // ue, when chosen by index among 2 or more sets
    Rpl rpl_l0;                       // when not chosen by index
    uint32_t rpl_l1_idx_present_flag = 1;  // written only when the sequence sets rpl1_index_flag
    uint32_t rpl_l1_idx = 0;
    Rpl rpl_l1;
    uint32_t ref_active_override_flag = 0;  // P
    uint32_t num_ref_active_minus1 = 0;     // ue, P with the override
    uint32_t pic_qp = 32;                   // 7 bits
    uint32_t spare_p_bit = 0;               // P
    int32_t lf_alpha_offset = 0;            // se, with the loop-filter parameters
    int32_t lf_beta_offset = 0;
    uint32_t no_chroma_qp_offset_flag = 1;
    int32_t pic_cb_qp_offset = 0;  // se, when no_chroma_qp_offset_flag is 0
    int32_t pic_cr_qp_offset = 0;

    static PicHeader intra(uint32_t doi);
    static PicHeader inter(uint32_t doi);
};

struct PatchHeader {
    uint32_t patch_idx = 0;       // 8 bits
    uint32_t patch_fixed_qp = 1;  // when the PPS has no fixed QP
    uint32_t patch_qp = 32;       // 7 bits, when the PPS has no fixed QP
    uint32_t patch_sao_enable[3] = {1, 1, 1};  // when the sequence enables SAO
};

void write_rpl(BitWriter &bw, const Rpl &rpl, const SeqHeader &sqh);
void write_seq_header(BitWriter &bw, const SeqHeader &sqh);
void write_pps(BitWriter &bw, const Pps &pps, const SeqHeader &sqh);
void write_pic_header(BitWriter &bw, const PicHeader &ph, const SeqHeader &sqh, const Pps &pps);
void write_patch_header(BitWriter &bw, const PatchHeader &hdr, const SeqHeader &sqh, const Pps &pps);

// An RBSP: the syntax bits, then the stop bit and zero bits to the byte boundary.
struct Rbsp {
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;  // syntax bits, the stop bit excluded
};

template <class Write>
Rbsp make_rbsp(Write &&write)
{
    BitWriter bw;
    write(bw);
    Rbsp r;
    r.bits = bw.bit_count();
    bw.trailing_bits();
    r.bytes = bw.data();
    return r;
}

} // namespace svac3w

/*
 * Builds sequence, picture and patch headers and writes them field by field, in a fixed order,
 * through a BitWriter. The factories set the values that follow from picture size or type and
 * leave other fields at their defaults, to be adjusted before writing. Many fields are
 * conditional, so the later writers also take the sequence header, and some the Pps, to decide
 * which bits are present. These must match the ones written to the stream, or a reader loses its
 * bit position. Reference lists go through write_rpl whether they sit in the sequence header or
 * inline in a picture header.
 */
#include "svac3w/headers.h"

#include "field.h"

namespace svac3w {

// Splits each signed delta into a magnitude and a sign flag and keeps the given order, so {1, -2}
// becomes (1, 0) and (2, 1). An empty list gives an Rpl without entries.
Rpl Rpl::distances(std::initializer_list<int32_t> deltas)
{
    Rpl r;
    for (int32_t d : deltas) {
        RplEntry e;
        // Widening to 64 bits before negating keeps INT32_MIN defined: it becomes 2147483648,
        // which int32_t could not hold.
        e.value = d < 0 ? (uint32_t)(-(int64_t)d) : (uint32_t)d;
        e.negative = d < 0 ? 1 : 0;
        r.entries.push_back(e);
    }
    return r;
}

// Rounds the width up to a multiple of 32 and the height to a multiple of 16, while
// horizontal_size and vertical_size keep the exact input. 1920x1080 gives a luma size of
// 1920x1088. Both arguments must be non-zero, since the minus1 fields are unsigned and would wrap.
SeqHeader SeqHeader::for_size(uint32_t w, uint32_t h)
{
    SeqHeader s;
    s.horizontal_size = w;
    s.vertical_size = h;
    s.pic_width_in_luma = (w + 31) / 32 * 32;
    s.pic_height_in_luma = (h + 15) / 16 * 16;
    // Patch size is counted in units of 32 samples and spans the whole picture, giving a single
    // patch. For 1920x1080 the fields are 60 - 1 = 59 and 34 - 1 = 33.
    s.patch_width_minus1 = (w + 31) / 32 - 1;
    s.patch_height_minus1 = (s.pic_height_in_luma + 31) / 32 - 1;
    // With just one list here, a picture that refers to it by index writes no index at all,
    // because write_pic_header codes one only from two lists upward.
    s.rpls_l0 = {Rpl::distances({1})};
    return s;
}

// When rpl1_same_flag is set, list 1 reuses the list 0 sets and rpls_l1 is not written, so the
// count has to come from rpls_l0.
uint32_t SeqHeader::rpls_l1_count() const
{
    return (uint32_t)(rpl1_same_flag ? rpls_l0.size() : rpls_l1.size());
}

PicHeader PicHeader::intra(uint32_t doi)
{
    PicHeader p;
    p.decode_order_index = doi;
    p.picture_type = 1;
    return p;
}

PicHeader PicHeader::inter(uint32_t doi)
{
    PicHeader p;
    p.decode_order_index = doi;
    p.picture_type = 2;
    return p;
}

// Writes the entry count, then each entry as a magnitude and, where needed, a sign. Entries can be
// library indexes only if libpic_enable_flag is 1 and libpic_stream_flag is 0.
void write_rpl(BitWriter &bw, const Rpl &rpl, const SeqHeader &sqh)
{
    const bool lib_enable = sqh.libpic_enable_flag == 1;
    // Stays 0 when reference_to_libpic_flag is not written, so the entries below are then coded as
    // plain distances whatever their lib field holds.
    uint32_t ref_flag = 0;
    if (lib_enable && sqh.libpic_stream_flag == 0) {
        flag(bw, rpl.reference_to_libpic_flag, "reference_to_libpic_flag");
        ref_flag = rpl.reference_to_libpic_flag;
    }
    bw.ue((uint32_t)rpl.entries.size());
    for (const RplEntry &e : rpl.entries) {
        uint32_t lib = 0;
        if (lib_enable && ref_flag == 1) {
            flag(bw, e.lib, "libpic_index_flag");
            lib = e.lib;
        }
        bw.ue(e.value);
        // A library index has no sign, and neither does a zero distance. Distance -2 is written as
        // ue(2) and sign 1, distance 0 as ue(0) alone.
        if (!(lib_enable && lib == 1) && e.value != 0) flag(bw, e.negative, "distance sign");
    }
}

void write_seq_header(BitWriter &bw, const SeqHeader &s)
{
    field(bw, 8, s.profile_id, "profile_id");
    field(bw, 8, s.level_id, "level_id");
    flag(bw, s.spare_flag0, "spare_flag0");
    flag(bw, s.libpic_enable_flag, "libpic_enable_flag");
    flag(bw, s.libpic_stream_flag, "libpic_stream_flag");
    if (s.libpic_enable_flag) {
        flag(bw, s.spare_flag1, "spare_flag1");
        field(bw, 2, s.libpic_code, "libpic_code");
    }
    flag(bw, s.spare_flag2, "spare_flag2");
    // The 14-bit fields hold at most 16383. As the rounded sizes must fit too, for_size can take
    // widths up to 16352 and heights up to 16368.
    field(bw, 14, s.horizontal_size, "horizontal_size");
    field(bw, 14, s.vertical_size, "vertical_size");
    field(bw, 14, s.pic_width_in_luma, "pic_width_in_luma");
    field(bw, 14, s.pic_height_in_luma, "pic_height_in_luma");
    field(bw, 2, s.chroma_format, "chroma_format");
    field(bw, 3, s.sample_precision, "sample_precision");
    field(bw, 4, s.spare_u4a, "spare_u4a");
    field(bw, 4, s.spare_u4b, "spare_u4b");
    field(bw, 18, s.spare_u18a, "spare_u18a");
    field(bw, 12, s.spare_u12, "spare_u12");
    flag(bw, s.spare_flag3, "spare_flag3");
    field(bw, 18, s.spare_u18b, "spare_u18b");
    field(bw, 4, s.spare_u4c, "spare_u4c");
    flag(bw, s.rpl1_index_flag, "rpl1_index_flag");
    flag(bw, s.rpl1_same_flag, "rpl1_same_flag");
    // The list count comes before the lists, and a picture header later picks among them by index,
    // so their order in the vector matters.
    bw.ue((uint32_t)s.rpls_l0.size());
    for (const Rpl &r : s.rpls_l0) write_rpl(bw, r, s);
    // Equal lists are sent once: with the flag set, neither a count nor any list 1 data follows.
    if (!s.rpl1_same_flag) {
        bw.ue((uint32_t)s.rpls_l1.size());
        for (const Rpl &r : s.rpls_l1) write_rpl(bw, r, s);
    }
    bw.ue(s.num_ref_default_active_minus1[0]);
    bw.ue(s.num_ref_default_active_minus1[1]);
    field(bw, 3, s.log2_max_cu_width_height_minus2, "log2_max_cu_width_height_minus2");
    field(bw, 2, s.log2_min_cu_size_minus2, "log2_min_cu_size_minus2");
    field(bw, 2, s.log2_max_part_ratio_minus2, "log2_max_part_ratio_minus2");
    field(bw, 3, s.max_split_times_minus6, "max_split_times_minus6");
    field(bw, 3, s.min_qt_size_minus2, "min_qt_size_minus2");
    field(bw, 3, s.max_bt_size_minus2, "max_bt_size_minus2");
    field(bw, 2, s.log2_max_eqt_size_minus3, "log2_max_eqt_size_minus3");

    // The tool flags are one run of single bits, broken only by the 4-bit hmvp_cand_num. Adding,
    // dropping or swapping a line moves the bits that follow.
    const ToolFlags &t = s.tools;
    flag(bw, t.weight_quant_enable_flag, "weight_quant_enable_flag");
    flag(bw, t.st_enable_flag, "st_enable_flag");
    flag(bw, t.sao_enable_flag, "sao_enable_flag");
    flag(bw, t.alf_enable_flag, "alf_enable_flag");
    flag(bw, t.affine_enable_flag, "affine_enable_flag");
    flag(bw, t.smvd_enable_flag, "smvd_enable_flag");
    flag(bw, t.spare_flag, "tools.spare_flag");
    flag(bw, t.amvr_enable_flag, "amvr_enable_flag");
    field(bw, 4, t.hmvp_cand_num, "hmvp_cand_num");
    flag(bw, t.umve_enable_flag, "umve_enable_flag");
    flag(bw, t.ipf_enable_flag, "ipf_enable_flag");
    flag(bw, t.tscpm_enable_flag, "tscpm_enable_flag");
    flag(bw, t.dt_enable_flag, "dt_enable_flag");
    flag(bw, t.pbt_enable_flag, "pbt_enable_flag");
    flag(bw, t.pmc_enable_flag, "pmc_enable_flag");
    flag(bw, t.iip_enable_flag, "iip_enable_flag");
    flag(bw, t.sawp_enable_flag, "sawp_enable_flag");
    flag(bw, t.mipf_enable_flag, "mipf_enable_flag");
    flag(bw, t.awp_enable_flag, "awp_enable_flag");
    flag(bw, t.tmvp_enable_flag, "tmvp_enable_flag");
    flag(bw, t.sbtmvp_enable_flag, "sbtmvp_enable_flag");
    flag(bw, t.etmvp_enable_flag, "etmvp_enable_flag");
    flag(bw, t.dmvr_enable_flag, "dmvr_enable_flag");
    flag(bw, t.bio_enable_flag, "bio_enable_flag");
    flag(bw, t.bgc_enable_flag, "bgc_enable_flag");
    flag(bw, t.inter_pf_enable_flag, "inter_pf_enable_flag");
    flag(bw, t.inter_pc_enable_flag, "inter_pc_enable_flag");
    flag(bw, t.obmc_enable_flag, "obmc_enable_flag");
    flag(bw, t.sbt_enable_flag, "sbt_enable_flag");
    flag(bw, t.ist_enable_flag, "ist_enable_flag");
    flag(bw, t.delta_qp_enable_flag, "delta_qp_enable_flag");
    flag(bw, t.srcc_enable_flag, "srcc_enable_flag");
    flag(bw, t.mcabac_enable_flag, "mcabac_enable_flag");
    flag(bw, t.dbr_enable_flag, "dbr_enable_flag");
    flag(bw, t.esao_enable_flag, "esao_enable_flag");
    flag(bw, t.ccsao_enable_flag, "ccsao_enable_flag");

    flag(bw, s.cross_patch_filter_flag, "cross_patch_filter_flag");
    flag(bw, s.ref_colocated_flag, "ref_colocated_flag");
    flag(bw, s.stable_patch_flag, "stable_patch_flag");
    flag(bw, s.uniform_patch_flag, "uniform_patch_flag");
    bw.ue(s.patch_width_minus1);
    bw.ue(s.patch_height_minus1);
    field(bw, 2, s.spare_u2, "spare_u2");
    flag(bw, s.marker, "marker");
}

// Writes the picture parameters. The delta QP fields need both a non-fixed QP here and
// delta_qp_enable_flag in the sequence header, and the group size follows only if
// pps_delta_qp_flag is 1.
void write_pps(BitWriter &bw, const Pps &p, const SeqHeader &sqh)
{
    flag(bw, p.fixed_qp_flag, "fixed_qp_flag");
    if (p.fixed_qp_flag == 0 && sqh.tools.delta_qp_enable_flag == 1) {
        flag(bw, p.pps_delta_qp_flag, "pps_delta_qp_flag");
        if (p.pps_delta_qp_flag == 1) field(bw, 2, p.log2_cu_qp_group_minus3, "log2_cu_qp_group_minus3");
    }
    flag(bw, p.loop_filter_disable_flag, "loop_filter_disable_flag");
    if (p.loop_filter_disable_flag == 0) {
        flag(bw, p.loop_filter_type, "loop_filter_type");
        flag(bw, p.loop_filter_param_flag, "loop_filter_param_flag");
    }
    flag(bw, p.marker, "marker");
}

// Writes one picture header. picture_type 1 selects the intra fields and other values take the
// inter branch, but the reference lists are written for both kinds.
void write_pic_header(BitWriter &bw, const PicHeader &ph, const SeqHeader &sqh, const Pps &pps)
{
    const bool lib_stream = sqh.libpic_stream_flag == 1;
    const bool intra = ph.picture_type == 1;
    field(bw, 8, ph.decode_order_index, "decode_order_index");
    if (lib_stream) {
        bw.ue(ph.library_index);
        field(bw, 8, ph.spare_library_u8, "spare_library_u8");
    }
    field(bw, 2, ph.picture_type, "picture_type");
    if (!intra) flag(bw, ph.spare_p_flag, "spare_p_flag");
    field(bw, 32, ph.spare_u32, "spare_u32");
    if (intra) {
        flag(bw, ph.spare_i_flag, "spare_i_flag");
        if (ph.spare_i_flag) field(bw, 24, ph.spare_i_u24, "spare_i_u24");
    }
    bw.ue(ph.output_delay);

    flag(bw, ph.rpl_l0_idx_present_flag, "rpl_l0_idx_present_flag");
    if (!ph.rpl_l0_idx_present_flag)
        write_rpl(bw, ph.rpl_l0, sqh);
    else if (sqh.rpls_l0.size() >= 2)
        bw.ue(ph.rpl_l0_idx);

    // Without rpl1_index_flag, list 1 has no flag of its own and follows list 0: if list 0 was
    // chosen by index, nothing is written for list 1, otherwise an explicit list 1 follows.
    uint32_t l1_present = ph.rpl_l0_idx_present_flag;
    if (sqh.rpl1_index_flag) {
        flag(bw, ph.rpl_l1_idx_present_flag, "rpl_l1_idx_present_flag");
        l1_present = ph.rpl_l1_idx_present_flag;
    }
    if (!l1_present)
        write_rpl(bw, ph.rpl_l1, sqh);
    else if (sqh.rpl1_index_flag && sqh.rpls_l1_count() >= 2)
        bw.ue(ph.rpl_l1_idx);

    if (!intra) {
        flag(bw, ph.ref_active_override_flag, "ref_active_override_flag");
        if (ph.ref_active_override_flag) bw.ue(ph.num_ref_active_minus1);
    }
    field(bw, 7, ph.pic_qp, "pic_qp");
    if (!intra) flag(bw, ph.spare_p_bit, "spare_p_bit");
    // Both flags are tested because write_pps omits loop_filter_param_flag when the filter is
    // disabled. A leftover 1 in that field must not bring in offsets the reader does not expect.
    if (pps.loop_filter_disable_flag == 0 && pps.loop_filter_param_flag == 1) {
        bw.se(ph.lf_alpha_offset);
        bw.se(ph.lf_beta_offset);
    }
    flag(bw, ph.no_chroma_qp_offset_flag, "no_chroma_qp_offset_flag");
    if (!ph.no_chroma_qp_offset_flag) {
        bw.se(ph.pic_cb_qp_offset);
        bw.se(ph.pic_cr_qp_offset);
    }
}

// Writes the patch index, then a patch QP only if the Pps does not fix the QP, then one SAO bit
// per element of patch_sao_enable if the sequence enables SAO.
void write_patch_header(BitWriter &bw, const PatchHeader &h, const SeqHeader &sqh, const Pps &pps)
{
    field(bw, 8, h.patch_idx, "patch_idx");
    if (pps.fixed_qp_flag == 0) {
        flag(bw, h.patch_fixed_qp, "patch_fixed_qp");
        field(bw, 7, h.patch_qp, "patch_qp");
    }
    if (sqh.tools.sao_enable_flag == 1)
        for (uint32_t s : h.patch_sao_enable) flag(bw, s, "patch_sao_enable");
}

} // namespace svac3w

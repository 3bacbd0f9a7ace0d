// Sequence header: only one configuration of the coding tools is supported; every
// other value is refused with its own message.
#include "bitstream/header_msg.h"
#include "dec_obj.h"

namespace {

constexpr u8 SUPPORTED_PROFILE = 0x30;
// Equals 1 << 5, the only CTU size read_tree_limits accepts, so derive can divide by it directly.
constexpr u32 CTU_SIZE = 32;
constexpr u32 MAX_PATCHES = 256;

// Bundles the bit reader with the log target, so each parsing step can read a field and refuse it
// in one expression.
struct SqhReader {
    REZA3RarBitStream *bs;
    void *user;
    SVAC3D_LOG_FXN log;

    u32 u(i32 n) { return SVAC3DBsReadNBits(bs, n); }
    u32 flag() { return SVAC3DBsRead1Bits(bs); }
    // The cast turns a negative result, such as the -1 of an exhausted stream, into a huge number
    // that an upper-bound check refuses.
    u32 ue() { return (u32)REZA3RarUeV(bs); }
    // Logs the text and returns the error code for the caller to pass on; it does not touch the
    // header, whose valid flag is already 0 during parsing.
    u32 refuse(const char *msg)
    {
        svac3_hdr::text(log, user, msg);
        return SVAC3D_ERR_SEQ_HEADER;
    }
};

// A coding tool: its value must equal `required` unless `any` is set.
struct ToolFlag {
    i32 bits;
    bool any;
    u32 required;
    // May be null only where `any` is set, since read_tools passes it to refuse on a mismatch.
    const char *msg;
    // Header field that receives the value; null means the value is checked, if required, and then
    // dropped.
    u8 svac3_seq_header::*store;
};

// Rows stand in bitstream order and their widths advance the reader, so moving, dropping or
// resizing a row shifts each field read after it.
constexpr ToolFlag kTools[] = {
    {1, false, 0, "unsupport weight_quant", nullptr},
    {1, false, 0, "unsupport st", nullptr},
    {1, true, 0, nullptr, &svac3_seq_header::sao_enable_flag},
    {1, false, 0, "unsupport alf", nullptr},
    {1, false, 0, "unsupport affine", nullptr},
    {1, false, 0, "unsupport smvd", nullptr},
    {1, true, 0, nullptr, nullptr},
    {1, false, 0, "unsupport amvr", nullptr},
    {4, false, 0, "unsupport hmvp_cand", nullptr},
    {1, false, 0, "unsupport umve", nullptr},
    {1, false, 0, "unsupport ipf", nullptr},
    {1, false, 0, "unsupport tscpm", nullptr},
    {1, false, 0, "unsupport dt", nullptr},
    {1, false, 0, "unsupport pbt", nullptr},
    {1, false, 0, "unsupport pmc", &svac3_seq_header::pmc_enable_flag},
    {1, false, 0, "unsupport iip", nullptr},
    {1, false, 0, "unsupport sawp", nullptr},
    {1, false, 1, "mipf_enable_flag should be 1", nullptr},
    {1, false, 0, "unsupport awp", nullptr},
    {1, false, 1, "tmvp_enable_flag should be 1", nullptr},
    {1, false, 0, "unsupport sbtmvp", nullptr},
    {1, false, 0, "unsupport etmvp", nullptr},
    {1, false, 0, "unsupport dmvr", nullptr},
    {1, false, 0, "unsupport bio", nullptr},
    {1, false, 0, "unsupport bgc", nullptr},
    {1, false, 0, "unsupport inter_pf", nullptr},
    {1, false, 0, "unsupport inter_pc", nullptr},
    {1, false, 0, "unsupport obmc", nullptr},
    {1, false, 0, "unsupport sbt", nullptr},
    {1, false, 0, "unsupport ist", nullptr},
    {1, true, 0, nullptr, &svac3_seq_header::delta_qp_enable_flag},
    {1, false, 1, "srcc_enable_flag should be 1", nullptr},
    {1, false, 1, "mcabac_enable_flag should be 1", &svac3_seq_header::mcabac_enable_flag},
    {1, false, 0, "unsupport dbr", nullptr},
    {1, false, 0, "unsupport esao", nullptr},
    {1, false, 0, "unsupport ccsao", nullptr},
};

// Reads the visible size first, then the coded size, and checks each against the other. Later
// steps rely on the result: read_patches on the visible width, derive on the coded size.
u32 read_sizes(SqhReader &r, svac3d_dec_obj *dec, svac3_seq_header *sqh)
{
    sqh->horizontal_size = r.u(14);
    if (sqh->horizontal_size & 1) return r.refuse("horizontal_size should be 2-align");
    sqh->vertical_size = r.u(14);
    if (sqh->vertical_size & 1) return r.refuse("vertical_size should be 2-align");
    if (sqh->horizontal_size > dec->max_width || sqh->vertical_size > dec->max_height) {
        r.log(r.user, SVAC3D_LOG_ERROR, "width or height out of the maximum value\n");
        return SVAC3D_ERR_SEQ_HEADER;
    }
    // An empty picture has nothing to show, and the output would describe one anyway.
    if (sqh->horizontal_size == 0) return r.refuse("horizontal_size should not be 0");
    if (sqh->vertical_size == 0) return r.refuse("vertical_size should not be 0");
    // The coded size is checked against the maxima at picture start, not here.
    sqh->pic_width_in_luma = r.u(14);
    if (sqh->pic_width_in_luma % 32) return r.refuse("pic_width_in_luma should be 32-align");
    sqh->pic_height_in_luma = r.u(14);
    // A multiple of 16 is enough for the height, so the last CTU row may be half filled: 720 lines
    // are 22.5 rows of 32, which derive rounds up to 23.
    if (sqh->pic_height_in_luma % 16) return r.refuse("pic_height_in_luma should be 16-align");
    // Visible samples beyond the coded ones were never decoded: the output would
    // describe rows past the planes' lines.
    if (sqh->horizontal_size > sqh->pic_width_in_luma)
        return r.refuse("horizontal_size should not exceed pic_width_in_luma");
    // As the visible size is not 0 here, this pair of checks also keeps the coded size from being
    // 0.
    if (sqh->vertical_size > sqh->pic_height_in_luma)
        return r.refuse("vertical_size should not exceed pic_height_in_luma");
    return SVAC3D_OK;
}

// Fills the tables of list sets that picture headers later pick from by index. dec_eco_rlp
// consults the library flags in sqh, so those must be parsed before this runs.
u32 read_rpl_sets(SqhReader &r, svac3d_dec_obj *dec, svac3_seq_header *sqh)
{
    sqh->rpls_l0_num = r.ue();
    // The count is bounded before the loop because it indexes the fixed table of sets.
    if (sqh->rpls_l0_num >= (u32)MAX_NUM_RPLS) {
        svac3_hdr::assert_warning(r.log, r.user, "decode_seq_header", 374, "seq_head->rpls_l0_num < MAX_NUM_RPLS");
        return SVAC3D_ERR_SEQ_HEADER;
    }
    for (u32 i = 0; i < sqh->rpls_l0_num; i++) {
        if (dec_eco_rlp(dec, r.bs, &sqh->rpls_l0[i], sqh) != SVAC3D_OK) {
            svac3_hdr::assert_warning(r.log, r.user, "decode_seq_header", 378, "ret == SVAC3D_OK");
            return SVAC3D_ERR_SEQ_HEADER;
        }
    }
    if (sqh->rpl1_same_flag) {
        // Only the parsed part of each set is copied; the rest of a list-1 set stays.
        sqh->rpls_l1_num = sqh->rpls_l0_num;
        for (u32 i = 0; i < sqh->rpls_l1_num; i++) {
            const svac3_rpl &s = sqh->rpls_l0[i];
            svac3_rpl &d = sqh->rpls_l1[i];
            d.ref_pic_num = s.ref_pic_num;
            d.reference_to_libpic_flag = s.reference_to_libpic_flag;
            // Stays within the arrays because dec_eco_rlp has already refused a ref_pic_num of
            // MAX_NUM_REF_PICS or more.
            for (u32 j = 0; j < s.ref_pic_num; j++) {
                d.ref_pics[j] = s.ref_pics[j];
                d.libpic_index_flag[j] = s.libpic_index_flag[j];
            }
        }
        return SVAC3D_OK;
    }
    // Reached only when list 1 has sets of its own; they use the same syntax and limits as list 0.
    sqh->rpls_l1_num = r.ue();
    if (sqh->rpls_l1_num >= (u32)MAX_NUM_RPLS) {
        svac3_hdr::assert_warning(r.log, r.user, "decode_seq_header", 383, "seq_head->rpls_l1_num < MAX_NUM_RPLS");
        return SVAC3D_ERR_SEQ_HEADER;
    }
    for (u32 i = 0; i < sqh->rpls_l1_num; i++) {
        if (dec_eco_rlp(dec, r.bs, &sqh->rpls_l1[i], sqh) != SVAC3D_OK) {
            svac3_hdr::assert_warning(r.log, r.user, "decode_seq_header", 386, "ret == SVAC3D_OK");
            return SVAC3D_ERR_SEQ_HEADER;
        }
    }
    return SVAC3D_OK;
}

// Each field is a small code plus a fixed bias, and the checks apply to the biased value. A
// refused value stays stored, which is harmless only while valid is 0.
u32 read_tree_limits(SqhReader &r, svac3_seq_header *sqh)
{
    // The 3-bit code gives 2 to 9; only code 3 yields 5, a CTU side of 32.
    sqh->log2_max_cu_width_height = (u8)(r.u(3) + 2);
    if (sqh->log2_max_cu_width_height != 5) return r.refuse("log2_max_cu_width_height should be 5");
    sqh->log2_min_cu_size = (u8)(r.u(2) + 2);
    if (sqh->log2_min_cu_size != 2) return r.refuse("log2_min_cu_size should be 2");
    sqh->log2_max_part_ratio = (u8)(r.u(2) + 2);
    if (sqh->log2_max_part_ratio != 3) return r.refuse("log2_max_part_ratio should be 3");
    sqh->max_split_times = (u8)(r.u(3) + 6);
    if (sqh->max_split_times != 6) return r.refuse("max_split_times should be 6");
    sqh->min_qt_size = (u8)(r.u(3) + 2);
    if (sqh->min_qt_size > 7) {
        r.log(r.user, SVAC3D_LOG_ERROR, "min_qt_size is %d, should be in 3 ~ 7\n", sqh->min_qt_size);
        return SVAC3D_ERR_SEQ_HEADER;
    }
    sqh->max_bt_size = (u8)(r.u(3) + 2);
    if (sqh->max_bt_size > 7) {
        r.log(r.user, SVAC3D_LOG_ERROR, "max_bt_size is %d, should be in 2 ~ 7\n", sqh->max_bt_size);
        return SVAC3D_ERR_SEQ_HEADER;
    }
    // Together with the upper check this leaves 5 to 7, that is codes 3 to 5; code 2 gives 4 and
    // is refused here.
    if (sqh->max_bt_size < 5) return r.refuse("log2_max_bt_size should be greater than 4");
    sqh->log2_max_eqt_size = (u8)(r.u(2) + 3);
    if (sqh->log2_max_eqt_size != 3) return r.refuse("log2_max_eqt_size should be 3");
    return SVAC3D_OK;
}

// Walks kTools in order and stops at the first mismatch. The value is stored before it is checked,
// so a refused one can remain in the header.
u32 read_tools(SqhReader &r, svac3_seq_header *sqh)
{
    for (const ToolFlag &t : kTools) {
        const u32 v = r.u(t.bits);
        if (t.store) sqh->*t.store = (u8)v;
        if (!t.any && v != t.required) return r.refuse(t.msg);
    }
    return SVAC3D_OK;
}

u32 read_patches(SqhReader &r, svac3_seq_header *sqh)
{
    sqh->cross_patch_filter_flag = r.flag();
    if (r.flag() != 0) return r.refuse("unsupport ref_colocated");
    if (r.flag() != 1) return r.refuse("stable_patch_flag should be 1");
    if (r.flag() != 1) return r.refuse("uniform_patch_flag should be 1");
    // The modulo keeps both sides within 1 to 256, so derive never divides by 0. Code 255 gives
    // 256, and code 256 wraps round to 1.
    sqh->patch_width = r.ue() % 256 + 1;
    sqh->patch_height = r.ue() % 256 + 1;
    // One patch must span the visible width in CTUs: 1920 samples need (1920 + 31) / 32 = 60, sent
    // as code 59. With at most 256 CTUs to a patch, widths above 8192 cannot pass.
    if (sqh->patch_width != (sqh->horizontal_size + 31) / 32) return r.refuse("patch_width should equal to pic_width");
    (void)r.u(2);
    const u32 marker = r.flag();
    if (marker != 1) {
        r.log(r.user, SVAC3D_LOG_ERROR, "%d %s error: ret = %d \n", 657, "decode_seq_header", (int)marker);
        return SVAC3D_ERR_SEQ_HEADER;
    }
    return SVAC3D_OK;
}

// Turns the parsed sizes into the CTU and patch grids, rounding up so that partial rows and
// columns count. It must run after read_sizes, read_tree_limits and read_patches. A coded 1280x720
// picture with patches 40 CTUs wide and 8 high gives 40x23 CTUs, 3 patch rows, 1 column and 3
// patches.
u32 derive(svac3d_dec_obj *dec, svac3_seq_header *sqh, SqhReader &r)
{
    // Written to the decoder itself, not the header, and before the grid checks, so it changes
    // even if the header is then refused.
    dec->bit_depth_internal = sqh->encoding_precision == 2 ? 10 : 8;
    sqh->lcu_size = 1u << sqh->log2_max_cu_width_height;
    sqh->pic_width_in_lcu = (sqh->pic_width_in_luma + CTU_SIZE - 1) / CTU_SIZE;
    sqh->pic_height_in_lcu = (sqh->pic_height_in_luma + CTU_SIZE - 1) / CTU_SIZE;
    sqh->patch_rows = (sqh->pic_height_in_lcu + sqh->patch_height - 1) / sqh->patch_height;
    // Can exceed 1, because patch_width follows the visible width and this the coded one: 1920
    // visible in 1952 coded gives 61 CTUs against 60, so 2 columns.
    sqh->patch_cols = (sqh->pic_width_in_lcu + sqh->patch_width - 1) / sqh->patch_width;
    sqh->patch_num = sqh->patch_rows * sqh->patch_cols;
    if (sqh->patch_num == 0) {
        r.log(r.user, SVAC3D_LOG_ERROR, "seq_init error!\n");
        return (u32)-1;
    }
    // The 8-bit patch index cannot reach the last patch of a larger grid, so no
    // picture could ever be finished.
    if (sqh->patch_num > MAX_PATCHES) return r.refuse("patch_num should be at most 256");
    return SVAC3D_OK;
}

// Reads the fields in bitstream order straight into the decoder's header and returns at the first
// refusal, leaving a mix of new and old values. Reads whose result is discarded still have to
// happen, as they move the reader to the next field.
u32 parse(svac3d_dec_obj *dec, svac3_seq_header *sqh, SqhReader &r)
{
    sqh->profile_id = (u8)r.u(8);
    if (sqh->profile_id != SUPPORTED_PROFILE) return r.refuse("profile_id should be 0x30");
    (void)r.u(8);  // level
    (void)r.flag();
    // Both library flags are needed early: dec_eco_rlp uses them to decide which bits a reference
    // list contains.
    sqh->libpic_enable_flag = (u8)r.flag();
    sqh->libpic_stream_flag = (u8)r.flag();
    if (sqh->libpic_enable_flag) {
        (void)r.flag();
        (void)r.u(2);  // library-picture code, read by the library store from the raw bytes
    }
    (void)r.flag();
    u32 ret = read_sizes(r, dec, sqh);
    if (ret != SVAC3D_OK) return ret;
    if (r.u(2) != 1) return r.refuse("chroma_format should be 1");
    const u32 precision = r.u(3);
    if (precision != 1) {
        r.log(r.user, SVAC3D_LOG_ERROR, "sample_precision = %d error!\n", (int)precision);
        return SVAC3D_ERR_SEQ_HEADER;
    }
    sqh->encoding_precision = 1;
    (void)r.u(4);
    (void)r.u(4);
    (void)r.u(18);
    (void)r.u(12);
    sqh->low_delay = 1;
    (void)r.flag();
    (void)r.u(18);
    (void)r.u(4);
    // Kept for the picture header: when 1, list 1 is chosen with a flag and index of its own,
    // otherwise it follows list 0.
    sqh->rpl1_index_flag = r.flag();
    sqh->rpl1_same_flag = r.flag();
    ret = read_rpl_sets(r, dec, sqh);
    if (ret != SVAC3D_OK) return ret;
    sqh->num_ref_default_active_minus1[0] = r.ue();
    sqh->num_ref_default_active_minus1[1] = r.ue();
    // Keeps the default active count at 15 or less, below the 16 the picture header allows, and
    // also catches a failed read.
    if (sqh->num_ref_default_active_minus1[0] > 14 || sqh->num_ref_default_active_minus1[1] > 14) {
        r.log(r.user, SVAC3D_LOG_ERROR, "num_ref_default_active_minus1 is %d and %d, should be less 15\n",
              (int)sqh->num_ref_default_active_minus1[0], (int)sqh->num_ref_default_active_minus1[1]);
        return SVAC3D_ERR_SEQ_HEADER;
    }
    ret = read_tree_limits(r, sqh);
    if (ret != SVAC3D_OK) return ret;
    ret = read_tools(r, sqh);
    if (ret != SVAC3D_OK) return ret;
    // Subtracted when the picture header derives the display order; with 0, that order is the
    // decode index plus 256 for each wrap.
    sqh->output_reorder_delay = 0;
    ret = read_patches(r, sqh);
    if (ret != SVAC3D_OK) return ret;
    return derive(dec, sqh, r);
}

} // namespace

// The header is overwritten in place, so valid drops to 0 first and returns to 1 only after the
// whole parse succeeds. After a failure the previous sequence header is gone too, and PPS, picture
// and patch headers are refused until a new one parses.
u32 decode_seq_header(svac3d_dec_obj *dec, REZA3RarBitStream *bs, void *pUserData, SVAC3D_LOG_FXN LogFxn)
{
    svac3_seq_header *sqh = &dec->sqh;
    sqh->valid = 0;
    SqhReader r{bs, pUserData, LogFxn};
    const u32 ret = parse(dec, sqh, r);
    if (ret != SVAC3D_OK) return ret;
    sqh->valid = 1;
    return SVAC3D_OK;
}

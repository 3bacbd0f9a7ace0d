/*
 * Writes a series of intra pictures as NAL units and leaves in filter_ the loop filter's input for
 * the latest one. The first picture() call creates the CTU writer and emits the sequence and
 * picture parameter NALs. Each call then writes a picture header and codes the picture patch by
 * patch, taking one decision per CTU from the caller. The constructor fixes the headers that the
 * patch helpers and each later step rely on.
 */
#include "svac3w/intra_stream.h"

#include <algorithm>
#include <stdexcept>

namespace svac3w {

namespace {

constexpr uint32_t kNalSeqHeader = 7;
constexpr uint32_t kNalPps = 8;
constexpr uint32_t kNalPicHeader = 3;
constexpr uint32_t kNalPatch = 1;

CtuLayer layer_of(const IntraStreamConfig &c, const SeqHeader &sqh, uint32_t patches)
{
    CtuLayer l;
    l.width = c.width;
    l.height = c.height;
    l.sao = c.sao;
    l.fixed_qp = true;
    l.patch_qp = c.qp;
    l.min_qt_size = sqh.min_qt_size_minus2 + 2;
    l.max_bt_size = sqh.max_bt_size_minus2 + 2;
    l.patch_rows = patches;
    return l;
}

} // namespace

IntraStream::IntraStream(const IntraStreamConfig &c)
    : cfg_(c), sqh_(SeqHeader::for_size(c.width, c.height))
{
    // A height that is a multiple of 16 but not of 32 leaves the last CTU row half filled; the row
    // count is rounded up for it.
    if (c.width == 0 || c.width % 32 || c.height == 0 || c.height % 16 || c.qp > 63)
        throw std::invalid_argument("svac3w: intra stream geometry or QP");
    const uint32_t rows = (c.height + 31) / 32;
    if (c.patch_height > rows) throw std::invalid_argument("svac3w: patches higher than the picture");
    // Zero leaves the patch height that SeqHeader::for_size chose.
    if (c.patch_height) sqh_.patch_height_minus1 = c.patch_height - 1;
    sqh_.cross_patch_filter_flag = c.cross_patch_filter ? 1 : 0;
    // Separate patch QPs are possible only with this flag at 0, which is why picture() refuses a
    // patch_qp list when the configuration has them off.
    pps_.fixed_qp_flag = c.patch_qp ? 0 : 1;
    pps_.loop_filter_disable_flag = c.loop_filter ? 0 : 1;
    pps_.loop_filter_param_flag = c.loop_filter && c.loop_filter_params ? 1 : 0;
}

// The last patch may be shorter: 5 CTU rows in patches of 2 give (5 + 1) / 2 = 3 patches.
uint32_t IntraStream::patches() const
{
    const uint32_t rows = (cfg_.height + 31) / 32;
    const uint32_t h = sqh_.patch_height_minus1 + 1;
    return (rows + h - 1) / h;
}

uint32_t IntraStream::patch_of_row(uint32_t ry) const { return ry / (sqh_.patch_height_minus1 + 1); }

uint32_t IntraStream::first_row_of(uint32_t patch) const { return patch * (sqh_.patch_height_minus1 + 1); }

// An empty patch_qp or patch_sao list means the configured value for each patch; a list that is
// given must have exactly one entry per patch. These checks come before anything is written to the
// stream.
void IntraStream::picture(const std::function<CtuDecision(uint32_t rx, uint32_t ry)> &decide,
                          const IntraPictureParams &params)
{
    const uint32_t patch_num = patches();
    if ((!params.patch_qp.empty() && (params.patch_qp.size() != patch_num || !cfg_.patch_qp)) ||
        (!params.patch_sao.empty() && params.patch_sao.size() != patch_num))
        throw std::invalid_argument("svac3w: one QP and one set of SAO switches per patch");
    for (uint32_t q : params.patch_qp)
        if (q > 63) throw std::invalid_argument("svac3w: a patch QP above 63");
    if (count_ == 0) {
        ctu_ = std::make_unique<CtuWriter>(layer_of(cfg_, sqh_, patch_num));
        BitWriter s, p;
        write_seq_header(s, sqh_);
        write_pps(p, pps_, sqh_);
        nal_.nal_rbsp(kNalSeqHeader, s).nal_rbsp(kNalPps, p);
    }
    // The index occupies 8 bits, so the picture with count 256 starts again at 0.
    PicHeader ph = PicHeader::intra(count_ & 0xFF);
    ph.pic_qp = cfg_.qp;
    ph.lf_alpha_offset = params.alpha_offset;
    ph.lf_beta_offset = params.beta_offset;
    ph.no_chroma_qp_offset_flag = params.chroma_qp_offsets ? 0 : 1;
    ph.pic_cb_qp_offset = params.cb_qp_offset;
    ph.pic_cr_qp_offset = params.cr_qp_offset;
    BitWriter h;
    write_pic_header(h, ph, sqh_, pps_);
    nal_.nal_rbsp(kNalPicHeader, h);

    // Started afresh for each picture, so a caller that needs the input of an earlier one must
    // have copied it.
    filter_ = FilterInput::sized(cfg_.width, cfg_.height);
    filter_.cross_patch_filter = cfg_.cross_patch_filter;
    filter_.loop_filter = cfg_.loop_filter;
    // The offsets the decoder holds: read only with the parameter flag, else 0.
    filter_.alpha_offset = pps_.loop_filter_param_flag ? params.alpha_offset : 0;
    filter_.beta_offset = pps_.loop_filter_param_flag ? params.beta_offset : 0;
    // The CTU layers below copy these two values, which keeps the writer and the filter on the
    // same chroma offsets.
    filter_.cb_qp_offset = params.chroma_qp_offsets ? (int8_t)params.cb_qp_offset : 0;
    filter_.cr_qp_offset = params.chroma_qp_offsets ? (int8_t)params.cr_qp_offset : 0;

    ctu_->new_picture();
    const uint32_t cols = cfg_.width / 32;
    const uint32_t rows = (cfg_.height + 31) / 32;
    for (uint32_t k = 0; k < patch_num; k++) {
        PatchHeader patch;
        patch.patch_idx = k;
        const std::array<bool, 3> on = params.patch_sao.empty() ? cfg_.sao : params.patch_sao[k];
        for (int c = 0; c < 3; c++) patch.patch_sao_enable[c] = on[(size_t)c] ? 1 : 0;
        filter_.patch_sao[k] = on;
        // The layer has to be set before begin_patch and the CTUs, as the SAO switches and QP may
        // differ from the previous patch. The header gets the same QP as the layer.
        CtuLayer l = ctu_->layer();
        l.sao = on;
        l.patch_qp = params.patch_qp.empty() ? cfg_.qp : params.patch_qp[k];
        patch.patch_qp = l.patch_qp;
        l.cb_qp_offset = filter_.cb_qp_offset;
        l.cr_qp_offset = filter_.cr_qp_offset;
        ctu_->set_layer(l);
        ctu_->begin_patch(k);
        // The last patch would run past the picture without the limit: with 5 rows in patches of
        // 2, patch 2 covers row 4 only.
        const uint32_t r0 = first_row_of(k), r1 = std::min(first_row_of(k + 1), rows);
        for (uint32_t ry = r0; ry < r1; ry++)
            for (uint32_t rx = 0; rx < cols; rx++) {
                // decide runs first, then the CTU is written, and its record goes straight into
                // the filter input. The final argument is true only for the last CTU of the patch.
                add_ctu(filter_, ctu_->write_ctu(rx, ry, decide(rx, ry), rx + 1 == cols && ry + 1 == r1));
                if (ctu_->refused()) throw std::invalid_argument("svac3w: a CTU the decoder refuses");
            }
        BitWriter bw;
        write_patch_header(bw, patch, sqh_, pps_);
        bw.align_zero();
        bw.bytes(ctu_->patch_bytes());
        nal_.nal(kNalPatch, bw.data());
    }
    // The maps are taken after the last patch, when the writer has filled them for the whole
    // picture.
    take_maps(filter_, ctu_->maps());
    count_++;
}

} // namespace svac3w

#include "svac3w/intra_stream.h"

#include <stdexcept>

namespace svac3w {

namespace {

constexpr uint32_t kNalSeqHeader = 7;
constexpr uint32_t kNalPps = 8;
constexpr uint32_t kNalPicHeader = 3;
constexpr uint32_t kNalPatch = 1;

CtuLayer layer_of(const IntraStreamConfig &c, const SeqHeader &sqh)
{
    CtuLayer l;
    l.width = c.width;
    l.height = c.height;
    l.sao = c.sao;
    l.fixed_qp = true;
    l.patch_qp = c.qp;
    l.min_qt_size = sqh.min_qt_size_minus2 + 2;
    l.max_bt_size = sqh.max_bt_size_minus2 + 2;
    return l;
}

} // namespace

IntraStream::IntraStream(const IntraStreamConfig &c)
    : cfg_(c), sqh_(SeqHeader::for_size(c.width, c.height))
{
    if (c.width == 0 || c.width % 32 || c.height == 0 || c.height % 16 || c.qp > 63)
        throw std::invalid_argument("svac3w: intra stream geometry or QP");
    pps_.fixed_qp_flag = 1;
    pps_.loop_filter_disable_flag = c.loop_filter ? 0 : 1;
}

void IntraStream::picture(const std::function<CtuDecision(uint32_t rx, uint32_t ry)> &decide)
{
    if (count_ == 0) {
        ctu_ = std::make_unique<CtuWriter>(layer_of(cfg_, sqh_));
        BitWriter s, p;
        write_seq_header(s, sqh_);
        write_pps(p, pps_, sqh_);
        nal_.nal_rbsp(kNalSeqHeader, s).nal_rbsp(kNalPps, p);
    }
    PicHeader ph = PicHeader::intra(count_ & 0xFF);
    ph.pic_qp = cfg_.qp;
    BitWriter h;
    write_pic_header(h, ph, sqh_, pps_);
    nal_.nal_rbsp(kNalPicHeader, h);

    PatchHeader patch;
    for (int c = 0; c < 3; c++) patch.patch_sao_enable[c] = cfg_.sao[(size_t)c] ? 1 : 0;
    ctu_->new_picture();
    ctu_->begin_patch(0);
    const uint32_t cols = cfg_.width / 32;
    const uint32_t rows = (cfg_.height + 31) / 32;
    for (uint32_t ry = 0; ry < rows; ry++)
        for (uint32_t rx = 0; rx < cols; rx++) {
            ctu_->write_ctu(rx, ry, decide(rx, ry), rx + 1 == cols && ry + 1 == rows);
            if (ctu_->refused()) throw std::invalid_argument("svac3w: a CTU the decoder refuses");
        }
    BitWriter bw;
    write_patch_header(bw, patch, sqh_, pps_);
    bw.align_zero();
    bw.bytes(ctu_->patch_bytes());
    nal_.nal(kNalPatch, bw.data());
    count_++;
}

} // namespace svac3w

/*
 * Encodes one picture per call. The picture is padded to the coded size, the analyser decides its
 * CTUs in raster order, SAO is chosen on the deblocked result, and only then does the stream
 * writer produce the bits. The writer's unfiltered picture must equal the analyser's. Afterwards
 * the output becomes the newest reference, and the motion, rate model and rate control are updated
 * for the next call, so pictures have to be given in order.
 */
#include "encoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace svac3enc {

namespace {

constexpr uint32_t kCtu = 32;
constexpr int32_t kSearchMargin = 48;

svac3w::InterStreamConfig stream_config(const EncoderConfig &c, uint32_t cw, uint32_t ch)
{
    svac3w::InterStreamConfig s;
    s.width = cw;
    s.height = ch;
    s.qp = c.qp;
    s.patch_height = c.patch_rows;
    s.loop_filter = true;
    s.records = false;
    s.sao = true;
    s.history = false;
    return s;
}

// The picture at the coded size, its right and bottom edges repeated.
svac3w::Yuv padded(const svac3w::Yuv &p, uint32_t cw, uint32_t ch)
{
    svac3w::Yuv o = svac3w::Yuv::filled(cw, ch, 0, 0, 0);
    for (uint32_t c = 0; c < 3; c++)
        for (uint32_t y = 0; y < o.h(c); y++) {
            // Rows below the picture reuse its last one: at 1080 lines coded as 1088, luma rows
            // 1080 to 1087 copy row 1079.
            const uint8_t *src = &p.plane[c][(size_t)std::min(y, p.h(c) - 1) * p.w(c)];
            uint8_t *dst = &o.plane[c][(size_t)y * o.w(c)];
            std::copy_n(src, p.w(c), dst);
            std::fill(dst + p.w(c), dst + o.w(c), src[p.w(c) - 1]);
        }
    return o;
}

// Keeps the top-left part, row by row because the two widths may differ; p must be at least w by
// h.
svac3w::Yuv cropped(const svac3w::Yuv &p, uint32_t w, uint32_t h)
{
    svac3w::Yuv o = svac3w::Yuv::filled(w, h, 0, 0, 0);
    for (uint32_t c = 0; c < 3; c++)
        for (uint32_t y = 0; y < o.h(c); y++)
            std::copy_n(&p.plane[c][(size_t)y * p.w(c)], o.w(c), &o.plane[c][(size_t)y * o.w(c)]);
    return o;
}

} // namespace

// n is the number of samples, so sse / n is the mean squared error; an error of 1 gives about
// 48.13 dB. Identical pictures get 100, which avoids dividing by zero.
double psnr(double sse, double n)
{
    if (sse <= 0) return 100.0;
    return 10.0 * std::log10(255.0 * 255.0 * n / sse);
}

// The coded width is a multiple of 32 but the height only of 16: 1920x1080 becomes 1920x1088, and
// a height of 1072 ends in half a CTU row. With patch_rows 0 the analysis takes all CTU rows as
// one patch, 34 for 1088 lines.
Encoder::Encoder(const EncoderConfig &c)
    : cfg_(c), cw_((c.width + kCtu - 1) / kCtu * kCtu), ch_((c.height + 15) / 16 * 16),
      patch_height_(c.patch_rows ? c.patch_rows : (ch_ + kCtu - 1) / kCtu),
      stream_(stream_config(c, cw_, ch_)), analyser_(cw_, ch_, Tuning::of(c.preset)), rc_(c.qp, c.bitrate, c.fps)
{
    if (c.width < 2 || c.height < 2 || c.width % 2 || c.height % 2) throw std::invalid_argument("svac3enc: picture size");
    if (c.refs < 1 || c.refs > 4 || c.keyint < 1 || c.qp > 63) throw std::invalid_argument("svac3enc: settings");
    // The header carries the visible size, while the stream was set up with the coded one.
    stream_.seq_header().horizontal_size = c.width;
    stream_.seq_header().vertical_size = c.height;
}

PictureReport Encoder::encode(const svac3w::Yuv &picture)
{
    if (picture.width != cfg_.width || picture.height != cfg_.height)
        throw std::invalid_argument("svac3enc: a picture of another size");
    const auto start = std::chrono::steady_clock::now();
    PictureReport rep;
    rep.index = count_;
    rep.intra = count_ % cfg_.keyint == 0;
    rep.qp = rc_.qp(rep.intra);
    const svac3w::Yuv src = padded(picture, cw_, ch_);
    // Dropping the references here keeps later P pictures from reaching back past an intra
    // picture.
    if (rep.intra) refs_.clear();

    PictureSetup s;
    s.p_picture = !rep.intra;
    s.qp = rep.qp;
    s.poi = (int32_t)count_;
    s.patch_height = patch_height_;
    s.source = &src;
    // Newest first, as in refs_. These are plain pointers, so refs_ must stay unchanged until the
    // analysis is done.
    for (const auto &r : refs_) s.refs.push_back({&r->picture, &r->planes, r->poi, r->frame});
    // Null for the first P picture after an intra one, which leaves no motion behind.
    if (!rep.intra && !previous_motion_.empty()) s.previous_motion = &previous_motion_;
    s.rate = rep.intra ? rate_i_ : rate_p_;
    analyser_.begin_picture(s);
    const uint32_t cols = cw_ / kCtu, rows = (ch_ + kCtu - 1) / kCtu;
    std::vector<CtuPlan> plans;
    plans.reserve((size_t)cols * rows);
    for (uint32_t ry = 0; ry < rows; ry++)
        for (uint32_t rx = 0; rx < cols; rx++) plans.push_back(analyser_.analyse_ctu(rx, ry));

    auto since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    };
    rep.analysis_seconds = since(start);
    const auto sao_start = std::chrono::steady_clock::now();
    // SAO is decided on the deblocked picture; its syntax goes before each CTU's tree,
    // so the CTUs are written once every decision is taken.
    svac3w::FilterInput fin = analyser_.filter_input();
    fin.alpha_offset = cfg_.alpha_offset;
    fin.beta_offset = cfg_.beta_offset;
    // A copy, because the unfiltered picture is still needed for the comparison with the writer
    // below.
    svac3w::Yuv deblocked = analyser_.recon();
    svac3w::deblock(fin, svac3w::boundary_strengths(fin), deblocked);
    const std::vector<svac3w::SaoDecision> sao = decide_sao(src, deblocked, fin, analyser_.lambda(), &rep.sao);
    for (size_t k = 0; k < plans.size(); k++) plans[k].decision.sao = sao[k];

    svac3w::PicturePlan plan;
    plan.p_picture = !rep.intra;
    // Entry k stands for refs_[k - 1], the picture encoded k before this one: at picture 7 with
    // two references, 6 and 5.
    for (uint32_t k = 1; k <= refs_.size(); k++) plan.refs.push_back(k);
    plan.active = (uint32_t)refs_.size();
    // The offsets must be those given to the deblocking above, or SAO would have been decided on a
    // different picture.
    plan.lf_alpha_offset = cfg_.alpha_offset;
    plan.lf_beta_offset = cfg_.beta_offset;
    plan.qp = (int32_t)rep.qp;
    rep.sao_seconds = since(sao_start);
    const auto write_start = std::chrono::steady_clock::now();
    const size_t before = stream_.bytes().size();
    const svac3w::Yuv &out = stream_.picture(plan, [&](uint32_t rx, uint32_t ry) {
        // Same raster index as the order in which the plans were pushed.
        const CtuPlan &p = plans[(size_t)ry * cols + rx];
        for (const CtuPlan::Target &t : p.targets) stream_.to_vector(t.x, t.y, t.target);
        return p.decision;
    });
    rep.bits = (stream_.bytes().size() - before) * 8;
    rep.write_seconds = since(write_start);
    // The writer's model rebuilt the picture from the syntax alone; the analysis must
    // have built the same one.
    if (!(stream_.unfiltered().back() == analyser_.recon()))
        throw std::logic_error("svac3enc: the analysis and the writer's model reconstruct different pictures");

    auto ref = std::make_unique<Ref>();
    ref->picture = out;
    // Built once per reference and reused by each later picture that searches it.
    ref->planes.build(out, kSearchMargin);
    ref->poi = (int32_t)count_;
    ref->frame = count_;
    refs_.push_front(std::move(ref));
    while (refs_.size() > cfg_.refs) refs_.pop_back();
    previous_motion_ = rep.intra ? std::vector<svac3w::Mv>{} : analyser_.unit_motion();
    (rep.intra ? rate_i_ : rate_p_) = analyser_.rate().aged();
    rep.counts = analyser_.counts();
    const auto &stat = stream_.expectation().pictures.back().cu_stat;
    rep.written_skips = (uint64_t)stat[14] + stat[15] + stat[16] + stat[17];
    visible_ = cropped(out, cfg_.width, cfg_.height);
    // Measured on the visible area against the caller's picture, so the padding does not affect
    // the PSNR.
    for (uint32_t c = 0; c < 3; c++) {
        double e = 0;
        for (size_t i = 0; i < picture.plane[c].size(); i++) {
            const double d = (double)picture.plane[c][i] - visible_.plane[c][i];
            e += d * d;
        }
        rep.sse[c] = e;
        rep.psnr[c] = psnr(e, (double)picture.plane[c].size());
    }
    rc_.update(rep.intra, rep.qp, rep.bits);
    // Advanced last, since the intra choice, the poi and the frame number above all use the
    // current value.
    count_++;
    rep.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rep;
}

} // namespace svac3enc

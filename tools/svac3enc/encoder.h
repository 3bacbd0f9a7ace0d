// The picture loop of the test encoder: picture types (an I picture every keyint
// pictures, P pictures between), QPs, the reference pictures, the analysis of every
// CTU, the SAO decisions on the deblocked picture, and the stream written through the
// stream writer, whose models give the pictures the decoder will output. Those pictures
// are the references of later pictures: the loop is closed on the decoder's output.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "analysis.h"
#include "rate_control.h"
#include "sao_decision.h"
#include "svac3w/inter_stream.h"
#include "svac3w/yuv.h"

namespace svac3enc {

struct EncoderConfig {
    uint32_t width = 0;   // visible size, even
    uint32_t height = 0;
    uint32_t qp = 32;
    uint32_t keyint = 50;      // 1: I pictures only
    uint32_t refs = 1;         // references of a P picture, 1 to 4
    uint32_t patch_rows = 0;   // CTU rows per patch; 0: one patch a picture
    Preset preset = Preset::kMedium;
    uint32_t bitrate = 0;      // kbit/s; 0: every picture at qp
    double fps = 25;
    int32_t alpha_offset = 0;  // deblocking offsets of every picture
    int32_t beta_offset = 0;
};

struct PictureReport {
    uint32_t index = 0;
    bool intra = true;
    uint32_t qp = 0;
    uint64_t bits = 0;
    std::array<double, 3> psnr{};
    std::array<double, 3> sse{};
    double seconds = 0;
    // Of which: mode decisions, the deblocking and SAO decisions, and the writing with
    // the writer's reconstruction and filters.
    double analysis_seconds = 0, sao_seconds = 0, write_seconds = 0;
    AnalysisCounts counts;
    uint64_t written_skips = 0;  // skipped CUs as written: the analysis's merges were the writer's
    SaoCounts sao;
};

class Encoder {
public:
    explicit Encoder(const EncoderConfig &c);

    // Codes the next picture (of the visible size).
    PictureReport encode(const svac3w::Yuv &picture);
    // The stream written since the last call.
    std::vector<uint8_t> take_bytes() { return stream_.take_bytes(); }
    // The last picture as the decoder outputs it, visible size.
    const svac3w::Yuv &reconstruction() const { return visible_; }

    uint32_t coded_width() const { return cw_; }
    uint32_t coded_height() const { return ch_; }
    // Reference pictures the decoder must be able to hold.
    uint32_t max_refs() const { return stream_.max_refs(); }

private:
    struct Ref {
        svac3w::Yuv picture;
        SearchPlanes planes;
        int32_t poi = 0;
        uint32_t frame = 0;
    };

    EncoderConfig cfg_;
    uint32_t cw_, ch_, patch_height_;
    svac3w::InterStream stream_;
    Analyser analyser_;
    RateControl rc_;
    std::deque<std::unique_ptr<Ref>> refs_;  // the most recent first
    std::vector<svac3w::Mv> previous_motion_;
    RateModel rate_i_, rate_p_;
    svac3w::Yuv visible_;
    uint32_t count_ = 0;
};

// PSNR of a squared error over n samples; 100 for no error.
double psnr(double sse, double n);

} // namespace svac3enc

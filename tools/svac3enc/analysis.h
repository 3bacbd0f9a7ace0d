// Mode decision of one CTU by rate-distortion cost: the coding tree from 32x32 CUs down
// to 8x8 CUs and 8x8 CUs of four 4x4 luma parts, intra modes (a pre-selection by SATD
// over the 66 modes, then a full check of the best few), inter CUs by motion search
// over the references, skip and direct CUs from the merge candidates. Every candidate
// is reconstructed the way the decoder reconstructs it (through the writer's models), so
// the picture the decisions build up is the decoder's picture before the loop filters.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "rate.h"
#include "svac3w/ctu_writer.h"
#include "svac3w/filter_model.h"
#include "svac3w/inter_stream.h"
#include "svac3w/intra_model.h"
#include "svac3w/yuv.h"

namespace svac3enc {

enum class Preset { kFast, kMedium };

// Search effort, from the preset.
struct Tuning {
    uint32_t intra_step = 4;      // pre-selection: every n-th direction, then its neighbours
    uint32_t intra_refine = 2;    // neighbours either side of the best directions
    uint32_t intra_full = 3;      // modes given a full check
    uint32_t intra_step_p = 8;    // the same for intra CUs of P pictures
    uint32_t intra_refine_p = 1;
    uint32_t intra_full_p = 2;
    bool four_part = true;        // 8x8 CUs of 4x4 parts in I pictures
    bool four_part_p = false;     // ... and in P pictures
    bool intra_in_p = true;       // intra CUs in P pictures
    uint32_t search_range = 32;   // integer samples around the predictor, 32x32 CUs
    bool split_p_8 = true;        // 8x8 CUs in P pictures

    static Tuning of(Preset p);
};

// A luma plane with a margin of edge samples and its half-sample planes, for motion search.
struct SearchPlanes {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t margin = 0;
    size_t stride = 0;
    // At (x, y): the sample, and the half-sample positions right of it, below it and
    // below-right, by the decoder's interpolation.
    std::array<std::vector<uint8_t>, 4> plane;

    void build(const svac3w::Yuv &pic, int32_t margin);
    const uint8_t *at(uint32_t k, int32_t x, int32_t y) const
    {
        return plane[k].data() + (size_t)(y + margin) * stride + (size_t)(x + margin);
    }
};

struct Reference {
    const svac3w::Yuv *picture = nullptr;  // as the decoder outputs it
    const SearchPlanes *planes = nullptr;
    int32_t poi = 0;
    uint32_t frame = 0;  // its number in the stream, as the writer names it
};

struct PictureSetup {
    bool p_picture = false;
    uint32_t qp = 32;
    int32_t poi = 0;
    uint32_t patch_height = 1;  // CTU rows per patch
    const svac3w::Yuv *source = nullptr;  // the coded size
    std::vector<Reference> refs;          // list 0
    const std::vector<svac3w::Mv> *previous_motion = nullptr;  // per 4x4 unit of the picture before
    RateModel rate;
};

// The decisions of one CTU for the writer; inter leaves are given by their vectors.
struct CtuPlan {
    svac3w::CtuDecision decision;
    struct Target {
        uint32_t x = 0, y = 0;
        svac3w::MotionTarget target;
    };
    std::vector<Target> targets;
};

struct AnalysisCounts {
    uint64_t intra = 0, inter = 0, skip = 0, four_part = 0;
    std::array<uint64_t, 3> size{};  // CUs of 32, 16, 8
};

class Analyser {
public:
    Analyser(uint32_t width, uint32_t height, const Tuning &t);

    void begin_picture(const PictureSetup &s);
    CtuPlan analyse_ctu(uint32_t rx, uint32_t ry);

    // The picture before the loop filters, as far as it is analysed.
    const svac3w::Yuv &recon() const { return recon_; }
    // What the loop filters read of the decisions so far; SAO and header values apart.
    const svac3w::FilterInput &filter_input() const { return filter_; }
    // Motion per 4x4 unit, for the next picture's search.
    std::vector<svac3w::Mv> unit_motion() const;
    const RateModel &rate() const { return rate_; }
    const AnalysisCounts &counts() const { return counts_; }
    double lambda() const { return lambda_; }

private:
    struct Unit {
        int8_t ipm = -1;  // -1: not intra
        uint8_t skip = 0;
        int8_t ref = 0;
        svac3w::Mv mv;
    };
    struct Node {
        uint32_t x = 0, y = 0, n = 0;  // square: luma position and side
        uint32_t bet = 0;              // binary splits above it
        uint32_t order = 0;
    };
    // One candidate for a leaf: its decision, cost and prediction (rows of its own width),
    // to which the levels of the decision add its reconstruction once it is chosen.
    struct Leaf {
        double cost = 0;
        svac3w::LeafDecision d;
        bool inter = false;
        svac3w::MotionTarget target;
        std::array<uint8_t, 1024> y{};
        std::array<uint8_t, 256> cb{}, cr{};
    };
    struct Merge {
        svac3w::Mv mv;
        uint32_t ref = 0;
        bool any = false;  // a neighbour gave it
    };
    struct Search;

    double search(const Node &n, svac3w::TreeDecision *out, uint32_t depth, const svac3w::Mv *parent_mv);
    void evaluate_leaf(const Node &n, Leaf &best, Leaf &scratch, const svac3w::Mv *parent_mv, svac3w::Mv *found);
    void intra_leaf(const Node &n, Leaf &out);
    double quick_intra(const Node &n) const;
    double four_part(const Node &n, svac3w::TreeDecision *out);
    void inter_leaves(const Node &n, Leaf &best, Leaf &scratch, const svac3w::Mv *parent_mv, svac3w::Mv *found);
    void commit(const Node &n, const Leaf &l);

    // Intra decisions.
    std::array<uint8_t, 2> mpm(uint32_t x, uint32_t y) const;
    svac3w::IntraAvail avail(uint32_t x, uint32_t y, uint32_t size) const;
    uint32_t best_luma_mode(uint32_t x, uint32_t y, uint32_t n, const svac3w::IntraRefs &r,
                            const std::array<uint8_t, 2> &mpm, uint8_t *pred, svac3w::Levels *levels, double *cost);
    double chroma_choice(uint32_t x, uint32_t y, uint32_t n, uint32_t luma_mode, const svac3w::IntraAvail &a,
                         uint32_t *mode, svac3w::Levels *cb, svac3w::Levels *cr, uint8_t *pred_cb, uint8_t *pred_cr);
    // The cost of the block's residual at its best (levels, or none); levels empty when
    // nothing pays.
    double residual_rd(uint32_t c, const uint8_t *src, size_t ss, const uint8_t *pred, uint32_t n, bool intra,
                       svac3w::Levels *levels);
    // The decoder's reconstruction of a block: prediction plus the residual of the levels.
    void rebuild(uint32_t c, const uint8_t *pred, uint32_t n, const svac3w::Levels &levels, uint8_t *rec,
                 size_t rs) const;

    // Inter decisions.
    svac3w::Mv predictor(uint32_t x, uint32_t y, uint32_t w, uint32_t ref) const;
    Merge merge_candidate(uint32_t x, uint32_t y, uint32_t w) const;
    void predict_luma(uint32_t x, uint32_t y, uint32_t n, svac3w::Mv mv, uint32_t ref, uint8_t *py) const;
    void predict_chroma(uint32_t x, uint32_t y, uint32_t n, svac3w::Mv mv, uint32_t ref, uint8_t *pcb,
                        uint8_t *pcr) const;
    svac3w::Mv motion_search(uint32_t x, uint32_t y, uint32_t n, uint32_t ref, svac3w::Mv mvp,
                             const std::vector<svac3w::Mv> &cands, double *cost) const;

    const Unit &unit(uint32_t x, uint32_t y) const { return units_[(size_t)(y / 4) * w4_ + x / 4]; }
    Unit &unit(uint32_t x, uint32_t y) { return units_[(size_t)(y / 4) * w4_ + x / 4]; }
    uint32_t order(uint32_t x, uint32_t y) const { return orders_[(size_t)(y / 4) * w4_ + x / 4]; }
    void set_order(uint32_t x, uint32_t y, uint32_t n, uint32_t order);
    bool left_side(uint32_t x) const { return x % 32 != 0 || ctu_.left; }
    bool up_side(uint32_t y) const { return y % 32 != 0 || ctu_.up; }
    void gather(const svac3w::TreeDecision &t, uint32_t x, uint32_t y, uint32_t w, uint32_t h, bool quad_node);

    uint32_t width_, height_, w4_;
    Tuning tune_;
    PictureSetup pic_;
    double lambda_ = 0, sqrt_lambda_ = 0;
    svac3w::Yuv recon_;
    std::vector<Unit> units_;
    std::vector<uint32_t> orders_;  // decode order per 4x4 unit, 0xFFFFFFFF: not decoded
    svac3w::FilterInput filter_;
    svac3w::CtuPlace ctu_;
    CtuPlan *plan_ = nullptr;
    std::vector<Leaf> leaves_;  // per depth: the best leaf and a scratch one
    RateModel rate_;
    AnalysisCounts counts_;
    double inter_satd_ = 0;  // SATD cost of the leaf's best motion-searched prediction
    bool early_skip_ = false;  // the leaf's best merge needs no residual
};

} // namespace svac3enc

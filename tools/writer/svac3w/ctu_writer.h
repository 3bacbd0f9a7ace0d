// CTU layer of the stream writer: a model of one picture's CTUs driven by explicit
// decisions ("quad split, then an intra leaf with mode 5 and these levels"). It keeps the
// per-4x4 maps, the QP predictor and the CU and TU records the way the decoder keeps
// them, decides which syntax elements are present and on which contexts, writes them
// through the binarisers, and gives the records it expects the decoder to produce.
// Decisions that the syntax cannot express throw std::invalid_argument.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "svac3w/arith_encoder.h"
#include "svac3w/binarise.h"

namespace svac3w {

// What the CTU layer reads of the headers. Split limits beyond these are the fixed values
// every accepted stream has: smallest side 4, aspect ratio 8, six splits, no
// extended-quad splits.
struct CtuLayer {
    uint32_t width = 64;            // luma samples, a multiple of 32
    uint32_t height = 64;           // a multiple of 16
    bool p_picture = false;
    uint32_t min_qt_size = 2;       // log2: quad splits only for nodes wider than this
    uint32_t max_bt_size = 5;       // log2
    uint32_t ref_active_num = 1;    // list 0
    std::array<bool, 3> sao{};      // the patch's SAO switches, Y, Cb, Cr
    bool fixed_qp = false;          // the patch's fixed-QP flag
    uint32_t patch_qp = 32;
    bool delta_qp = false;          // the PPS's CU delta-QP flag
    uint32_t cu_qp_group_size = 0;  // luma samples
    int8_t cb_qp_offset = 0;
    int8_t cr_qp_offset = 0;
    uint32_t patch_rows = 1;        // patch rows of the picture's grid
};

// Levels of one transform block, n x n row-major. Empty or all zero: nothing coded.
using Levels = std::vector<int32_t>;

inline constexpr uint32_t kModePcm = 33;
// Chroma mode equal to the luma mode.
inline constexpr uint32_t kChromaDm = 0xFFFFFFFFu;

enum class Pred : uint8_t { kIntra, kInter, kSkip, kDirect };

struct LeafDecision {
    Pred pred = Pred::kIntra;
    uint32_t merge_idx = 0;          // skip and direct: 0 or 3
    uint32_t ref_idx = 0;
    std::array<int32_t, 2> mvd{};    // quarter samples
    uint32_t luma_mode = 0;          // kModePcm: PCM samples
    uint32_t chroma_mode = kChromaDm;
    Levels y, cb, cr;                // luma n = leaf width, chroma n / 2
    int32_t delta_qp = 0;            // coded when the leaf codes any residual
    std::vector<uint8_t> pcm_y, pcm_cb, pcm_cr;  // missing samples are 0
    uint32_t pcm_flag_bin = 1;       // raw: the terminating bin before PCM samples
};

// The chroma of an 8x8 area whose luma is coded as 4x4 parts, coded after the parts.
struct ChromaPassDecision {
    uint32_t chroma_mode = kChromaDm;  // relative to the luma mode of the CU's last TU
    Levels cb, cr;                     // 4 x 4
    std::vector<uint8_t> pcm_cb, pcm_cr;
};

struct TreeDecision {
    enum Split : uint8_t { kLeaf, kQuad, kHor, kVer };
    Split split = kLeaf;
    std::vector<TreeDecision> children;  // in coding order; those outside the picture may be left out
    uint32_t cons_mode = 0;              // P pictures, split 64-sample nodes: 1 intra only, 2 inter only
    LeafDecision leaf;
    ChromaPassDecision chroma;           // split nodes whose children are 4 wide or high

    static TreeDecision leaf_of(LeafDecision l);
    static TreeDecision split_of(Split s, std::vector<TreeDecision> children);
};

struct SaoComponent {
    uint32_t mode = kSaoOff;
    std::array<int, 4> offsets{};
    uint32_t eo_class = 0;
    uint32_t band = 0;
    uint32_t second_band = 0;  // raw: the band value coded after the first, 0 when conforming
};

struct SaoDecision {
    uint32_t merge = kMergeNone;
    std::array<SaoComponent, 3> comp;
};

struct CtuDecision {
    SaoDecision sao;
    TreeDecision tree;
};

// Records as the decoder keeps them, field for field.
struct PuRecord {
    uint32_t mrg_flag = 0;
    uint32_t mrg_idx = 0;
    uint32_t inter_dir = 0;
    std::array<uint32_t, 2> ref_idx{};
    std::array<std::array<int32_t, 2>, 2> mvd{};
    bool operator==(const PuRecord &) const = default;
};

struct CuRecord {
    uint32_t x0 = 0;
    uint32_t y0 = 0;
    uint8_t log2_size = 0;
    uint8_t cu_flag = 0;
    uint8_t skip_flag = 0;
    uint32_t pred_mode = 0;  // 0 intra, 1 inter, 2 skip
    uint32_t part_mode = 0;  // 3: four 4x4 luma parts
    std::array<uint32_t, 4> luma_ipm{};
    uint32_t chroma_ipm = 0;
    uint8_t pcm_flag = 0;
    int8_t qp_luma = 0;
    int8_t qp_cb = 0;
    int8_t qp_cr = 0;
    uint32_t tu_count = 0;
    std::array<PuRecord, 4> pu{};
    uint8_t pcm_cbf_cb = 0;  // chroma flags of a CU with PCM luma and coded chroma
    uint8_t pcm_cbf_cr = 0;
    bool operator==(const CuRecord &) const = default;
};

struct TuRecord {
    uint32_t x = 0;
    uint32_t y = 0;
    std::array<uint32_t, 3> scan_region_x{};
    std::array<uint32_t, 3> scan_region_y{};
    uint8_t log2_size = 0;
    uint8_t cbf_cb = 0;
    uint8_t cbf_cr = 0;
    uint8_t cbf_y = 0;
    std::array<uint8_t, 3> tu_flag{};
    bool operator==(const TuRecord &) const = default;
};

struct SaoRecord {
    std::array<uint8_t, 3> mode{};
    std::array<uint8_t, 3> eo_class{};
    std::array<uint8_t, 3> bo_start{};
    std::array<std::array<int8_t, 5>, 3> offset{};
    bool operator==(const SaoRecord &) const = default;
};

// One CTU as the decoder's CTU record holds it after parsing. Records past the counts
// keep what earlier CTUs left, as in the decoder.
struct CtuRecord {
    uint32_t cu_count = 0;
    uint32_t tu_count = 0;
    uint32_t patch_end = 0;
    std::array<CuRecord, 64> cus{};
    std::array<TuRecord, 256> tus{};
    std::array<int16_t, 1024> coef_y{};
    std::array<int16_t, 256> coef_cb{};
    std::array<int16_t, 256> coef_cr{};
};

// The per-picture maps the CTU layer writes, per 4x4 unit (stride units a row) and per CTU.
struct PictureMaps {
    uint32_t stride = 0;
    std::vector<uint32_t> decode_order;  // 0xFFFFFFFF: not decoded in this picture
    std::vector<uint8_t> log2w, log2h, skip;
    std::vector<int8_t> ipm;             // -1: not intra
    std::vector<int8_t> qp;
    std::vector<uint8_t> patch;          // per CTU
    std::vector<SaoRecord> sao;          // per CTU
};

inline constexpr int kCuStatNum = 18;

// A leaf about to be written: luma position and size, its part index (4x4 parts), and
// its decode-order number.
struct LeafPlace {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    uint32_t part = 0;
    uint32_t order = 0;
};
// Called just before a leaf's prediction syntax, when the maps and records hold every
// leaf before it; it may change the leaf's decision (a motion difference that depends
// on the CUs before it).
using LeafHook = std::function<void(const LeafPlace &, LeafDecision &)>;

class CtuWriter {
public:
    explicit CtuWriter(const CtuLayer &layer);

    const CtuLayer &layer() const { return layer_; }
    // Header values of the patches that follow. Maps, records and statistics carry over
    // as the decoder's do: each map stays one array, addressed with the new picture
    // width, that grows when the picture does.
    void set_layer(const CtuLayer &layer);
    // A new picture: decode order and intra modes read as not yet decoded, the statistics
    // start at 0; every other map keeps its entries, as in the decoder.
    void new_picture();
    // Fresh contexts, the patch QP as predictor, a new codeword.
    void begin_patch(uint32_t patch_idx);
    // Writes CTU (rx, ry) of the current patch; last: the end-of-patch flag is 1.
    const CtuRecord &write_ctu(uint32_t rx, uint32_t ry, const CtuDecision &d, bool last);
    // The patch's data; its codeword is closed by the last CTU.
    const std::vector<uint8_t> &patch_bytes() const { return enc_->bytes(); }
    // Bins of the current patch.
    uint64_t patch_bins() const { return enc_->bins(); }
    // The decoder refuses the CTU written last: a non-square leaf (other than the upper
    // half of a CTU cut by the picture's bottom), or 4-sample parts of a node other
    // than 8x8. Its syntax is written as it stands; its records are not to be compared.
    bool refused() const { return refused_; }

    const CtuRecord &record() const { return rec_; }
    const PictureMaps &maps() const { return maps_; }
    const std::array<uint32_t, kCuStatNum> &cu_stat() const { return stat_; }
    // The context words as the decoder should hold them after the CTUs written so far.
    std::array<uint32_t, kNumContexts> context_words() const;
    // Every syntax-element bin written from now on is appended here (coefficient bins,
    // PCM samples and terminating bins are not).
    void set_trace(std::vector<Bin> *trace);
    void set_leaf_hook(LeafHook hook) { hook_ = std::move(hook); }

private:
    struct Node;
    struct Residual;
    void write_sao(uint32_t a, bool left, bool up, const SaoDecision &d);
    void write_node(Node &n, const TreeDecision &d);
    TreeDecision::Split write_split(const Node &n, const TreeDecision &d);
    void write_leaf(Node &n, const LeafDecision &d);
    void write_prediction(const Node &n, CuRecord &cu, const LeafDecision &d);
    void write_chroma_pass(Node &n, const ChromaPassDecision &d);
    void write_residual(const Node &n, CuRecord &cu, const Residual &r);
    void write_block(TuRecord &tu, uint32_t comp, uint32_t n, bool intra, const Levels &levels, uint32_t offset);
    void write_pcm(uint32_t comp, uint32_t w, uint32_t h, const std::vector<uint8_t> &samples, uint32_t offset);
    void update_maps(const Node &n, const CuRecord &cu);
    void count(const CuRecord &cu);
    Node child_of(const Node &n, TreeDecision::Split s, uint32_t i) const;

    CtuLayer layer_;
    PictureMaps maps_;
    CtuRecord rec_;
    std::array<uint32_t, kCuStatNum> stat_{};
    std::unique_ptr<ArithEncoder> enc_;
    std::unique_ptr<Binariser> bin_;
    uint32_t patch_idx_ = 0;
    int32_t pred_qp_ = 0;
    uint32_t dqp_cnt_ = 0;
    bool refused_ = false;
    std::vector<Bin> *trace_ = nullptr;
    LeafHook hook_;
    uint32_t ctu_x_ = 0;
    uint32_t ctu_y_ = 0;
};

} // namespace svac3w

// Binarisers of the CTU-layer syntax elements: each turns one element value into its
// bins and picks their contexts from the same inputs the decoder sees (node shape, side
// flags, the neighbours' per-4x4 map entries). Values that no element can express throw
// std::invalid_argument.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "svac3w/arith_encoder.h"

namespace svac3w {

inline constexpr int kNumContexts = 212;

// Where each element's contexts sit among the 212.
namespace ctx {
inline constexpr int kSkipFlag = 0;        // + skipped neighbours, or 3 for parts of fewer than 64 samples
inline constexpr int kSkipIdx = 4;
inline constexpr int kDirectFlag = 7;      // 8 for small or very large blocks
inline constexpr int kRefIdx = 9;          // + bin index up to 2
inline constexpr int kMvdX = 12;           // + bin index 0..2
inline constexpr int kMvdY = 15;
inline constexpr int kMpmFlag = 18;
inline constexpr int kIntraRem16 = 19;     // weights 16, 8, 4, 2, 1 on 19..23
inline constexpr int kMpmIdx = 24;
inline constexpr int kChromaDm = 25;
inline constexpr int kChromaCand = 26;
inline constexpr int kIntraRem32 = 28;
inline constexpr int kPredMode = 32;       // 32..36
inline constexpr int kConsMode = 38;
inline constexpr int kCtpZero = 39;        // 40 for sides above 64
inline constexpr int kCbf = 41;            // Y, Cb, Cr
inline constexpr int kDqpFirst = 44;       // + min(count of deltas in the QP group, 2)
inline constexpr int kDqpRest = 47;
inline constexpr int kSplitFlag = 186;
inline constexpr int kBtSplitFlag = 190;
inline constexpr int kSplitDir = 199;
inline constexpr int kSplitMode = 204;
inline constexpr int kSaoMerge = 207;      // 207 one neighbour; 208, 209 both
inline constexpr int kSaoMode = 210;
inline constexpr int kSaoBandZero = 211;
} // namespace ctx

// One bin as written: its context, or kBypass.
inline constexpr int kBypass = -1;
struct Bin {
    int ctx;
    uint32_t value;
    bool operator==(const Bin &) const = default;
};

// The per-4x4 maps left by blocks already coded in the picture, one entry per unit,
// stride units per row. A unit whose decode order is not below the node's is not a
// neighbour yet.
struct NeighbourMaps {
    const uint32_t *decode_order = nullptr;
    const uint8_t *log2w = nullptr;
    const uint8_t *log2h = nullptr;
    const uint8_t *skip = nullptr;
    const int8_t *ipm = nullptr;  // negative: not intra
    uint32_t stride = 0;
};

// What context selection needs of a coding-tree node.
struct Node {
    uint32_t log2_width = 0;
    uint32_t log2_height = 0;
    uint32_t unit = 0;           // top-left 4x4 unit
    uint32_t decode_order = 0;
    bool left_avail = false;     // side flags; the decode order decides as well
    bool up_avail = false;
};

// SAO modes and merge choices as the decoder numbers them.
inline constexpr uint32_t kSaoOff = 0;
inline constexpr uint32_t kSaoBand = 1;
inline constexpr uint32_t kSaoEdge = 2;
inline constexpr uint32_t kMergeNone = 0;
inline constexpr uint32_t kMergeUp = 1;
inline constexpr uint32_t kMergeLeft = 2;

class Binariser {
public:
    explicit Binariser(ArithEncoder &enc) : enc_(enc) {}

    // Every written bin is appended here when set.
    void set_trace(std::vector<Bin> *trace) { trace_ = trace; }
    std::array<Context, kNumContexts> &contexts() { return ctx_; }
    uint32_t word(int i) const { return ctx_[i].pack(); }

    void sao_merge_mode(bool left, bool up, uint32_t merge);
    void sao_mode(uint32_t mode);
    // Entries 1..4 of the component's offsets; mode kSaoBand or kSaoEdge.
    void sao_offset(uint32_t mode, const std::array<int, 4> &offsets);
    void sao_eo_class(uint32_t cls);
    // second is the band value coded after the first band: 0 in a conforming stream, up to 14.
    void sao_bo_position(uint32_t band, uint32_t second = 0);

    void split_flag(const Node &n, const NeighbourMaps &m, uint32_t bin);
    void bt_split_flag(const Node &n, const NeighbourMaps &m, uint32_t bin);
    void split_mode(const Node &n, const NeighbourMaps &m, uint32_t bin);
    void split_dir(const Node &n, uint32_t vertical);
    void cons_mode(uint32_t mode);  // 1 intra only, 2 inter only
    void skip_flag(const Node &n, const NeighbourMaps &m, uint32_t bin);
    void direct_flag(const Node &n, uint32_t bin);
    void pred_mode(const Node &n, const NeighbourMaps &m, uint32_t mode);  // 0 intra, 1 inter
    void skip_idx(uint32_t merge_idx);                                     // 0 or 3
    void refidx(uint32_t active_refs, uint32_t idx);
    void abs_mvd(bool horizontal, uint32_t magnitude);
    void sign_mvd(uint32_t negative);

    // mpm: two distinct modes, ascending.
    void intra_dir(const std::array<uint8_t, 2> &mpm, uint32_t mode);
    void intra_dir_c(uint32_t luma, uint32_t chroma);

    void ctp_zero_flag(const Node &n, uint32_t bin);
    void cbf(uint32_t comp, uint32_t bin);
    // deltas_in_group: CU delta QPs already coded in the current QP group.
    void cu_delta_qp(uint32_t deltas_in_group, int32_t delta);

private:
    void regular(int c, uint32_t bin);
    void bypass(uint32_t bin);
    void zero_run_regular(int c, uint32_t value, uint32_t limit);
    void zero_run_bypass(uint32_t value, uint32_t limit);
    void eg0_bypass(uint64_t value);
    uint32_t smaller_neighbours(const Node &n, const NeighbourMaps &m) const;

    ArithEncoder &enc_;
    std::array<Context, kNumContexts> ctx_{};
    std::vector<Bin> *trace_ = nullptr;
};

} // namespace svac3w

/*
 * Turns syntax element values into bins and feeds them to the arithmetic encoder. The methods
 * check or map a value, choose a context index from the node's size, its neighbours or earlier
 * counts, and send the bins through regular or bypass, which also append to the trace when one is
 * set. Both paths share one encoder, and regular bins adapt their context, so the order of calls
 * shapes the stream. Values without a code throw std::invalid_argument, in a few methods only
 * after some bins are out.
 */
#include "svac3w/binarise.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace svac3w {

namespace {

void require(bool ok, const char *what)
{
    if (!ok) throw std::invalid_argument(std::string("svac3w: ") + what);
}

// A neighbour unit counts when its side is open and it was coded before the node.
bool left_of(const Node &n, const NeighbourMaps &m) { return n.left_avail && m.decode_order[n.unit - 1] < n.decode_order; }
// The flag is tested first, so the map is not read one row up when the upper side is closed.
bool above(const Node &n, const NeighbourMaps &m)
{
    return n.up_avail && m.decode_order[n.unit - m.stride] < n.decode_order;
}

// Candidate modes of chroma in candidate order; the one equal to the luma mode is left out.
constexpr uint32_t kChromaModes[4] = {0, 24, 12, 2};

} // namespace

// The trace entry follows the encoder call, so a bin the encoder refuses by throwing is not
// recorded.
void Binariser::regular(int c, uint32_t bin)
{
    enc_.encode_bin(ctx_.at(c), bin);
    if (trace_) trace_->push_back({c, bin});
}

// No context adapts here; the trace holds kBypass where a regular bin has its context index.
void Binariser::bypass(uint32_t bin)
{
    enc_.encode_bypass(bin);
    if (trace_) trace_->push_back({kBypass, bin});
}

// value zeros, then a one unless value reached the limit.
void Binariser::zero_run_regular(int c, uint32_t value, uint32_t limit)
{
    for (uint32_t i = 0; i < value; i++) regular(c, 0);
    if (value < limit) regular(c, 1);
}

// With limit 3, values 0 to 3 give 1, 01, 001 and 000. A value above the limit would get no
// closing one, so callers must check the range first.
void Binariser::zero_run_bypass(uint32_t value, uint32_t limit)
{
    for (uint32_t i = 0; i < value; i++) bypass(0);
    if (value < limit) bypass(1);
}

// Order 0 Exp-Golomb built from single bypass calls, so that the trace sees each bin. Value 4 has
// value + 1 = 5 and k = 2: 00, 1, then the rest 01.
void Binariser::eg0_bypass(uint64_t value)
{
    int k = 0;
    while ((value + 1) >> (k + 1)) k++;
    for (int i = 0; i < k; i++) bypass(0);
    bypass(1);
    const uint64_t rest = value + 1 - (uint64_t{1} << k);
    for (int i = k - 1; i >= 0; i--) bypass((uint32_t)(rest >> i) & 1);
}

// Gives 0 to 2, added to a context base by the split methods. The left unit is compared by height
// and the upper one by width, the sides that run along the shared edge.
uint32_t Binariser::smaller_neighbours(const Node &n, const NeighbourMaps &m) const
{
    uint32_t c = 0;
    if (left_of(n, m) && m.log2h[n.unit - 1] < n.log2_height) c++;
    if (above(n, m) && m.log2w[n.unit - m.stride] < n.log2_width) c++;
    return c;
}

// With both sides open, left is 1, up is 01 and none is 00. With one side open a single bin in
// another context is enough, and with neither nothing is written.
void Binariser::sao_merge_mode(bool left, bool up, uint32_t merge)
{
    require(merge <= kMergeLeft, "SAO merge mode");
    require(merge != kMergeLeft || left, "SAO merge with a missing left CTU");
    require(merge != kMergeUp || up, "SAO merge with a missing upper CTU");
    if (left && up) {
        regular(ctx::kSaoMerge + 1, merge == kMergeLeft);
        if (merge != kMergeLeft) regular(ctx::kSaoMerge + 2, merge == kMergeUp);
    } else if (left || up) {
        regular(ctx::kSaoMerge, merge != kMergeNone);
    }
}

// Off is the single bin 1; band is 0 then 1, edge 0 then 0.
void Binariser::sao_mode(uint32_t mode)
{
    require(mode <= kSaoEdge, "SAO mode");
    regular(ctx::kSaoMode, mode == kSaoOff);
    if (mode != kSaoOff) bypass(mode == kSaoBand);
}

void Binariser::sao_offset(uint32_t mode, const std::array<int, 4> &off)
{
    require(mode == kSaoBand || mode == kSaoEdge, "SAO offsets without a mode");
    if (mode == kSaoBand) {
        for (int o : off) {
            require(o >= -7 && o <= 7, "band offset");
            regular(ctx::kSaoBandZero, o == 0);
            if (o == 0) continue;
            // Offset -3 becomes 0 for nonzero, 001 for magnitude minus one, then sign 1. Magnitude
            // 7 reaches the limit and is six zeros without a one.
            zero_run_bypass((uint32_t)std::abs(o) - 1, 6);
            bypass(o < 0);
        }
        return;
    }
    // Categories 1 and 4 share a run value table, 4 with the sign turned.
    static constexpr int kCat1[8] = {1, 0, 2, -1, 3, 4, 5, 6};
    // The index in the table is the length of the zero run: 1 has run 0, -1 has run 3, and values
    // outside -1 to 6 throw.
    auto run_of = [](int v) {
        for (uint32_t i = 0; i < 8; i++)
            if (kCat1[i] == v) return i;
        throw std::invalid_argument("svac3w: edge offset of category 1 or 4");
    };
    require(off[1] == 0 || off[1] == 1, "edge offset of category 2");
    require(off[2] == 0 || off[2] == -1, "edge offset of category 3");
    // The four categories go out in order. Categories 2 and 3 have one bin each, 1 for offset 0
    // and 0 for the nonzero offset.
    zero_run_bypass(run_of(off[0]), 7);
    zero_run_bypass((uint32_t)off[1], 1);
    zero_run_bypass((uint32_t)-off[2], 1);
    zero_run_bypass(run_of(-off[3]), 7);
}

// Low bit first, so class 2 is written as 0, 1.
void Binariser::sao_eo_class(uint32_t cls)
{
    require(cls < 4, "edge class");
    bypass(cls & 1);
    bypass(cls >> 1);
}

void Binariser::sao_bo_position(uint32_t band, uint32_t second)
{
    require(band < 32 && second <= 14, "band position");
    for (int i = 0; i < 5; i++) bypass((band >> i) & 1);
    // second = 2^L - 2 + f with L = 1..4 and f of L mod 4 bits.
    uint32_t len = 1;
    while (len < 4 && second >= (1u << (len + 1)) - 2) len++;
    // Example: second = 9 gives len 3, written 001, and f = 9 - 6 = 3, written 011. For 14, len is
    // 4 and len % 4 leaves no suffix bits.
    zero_run_bypass(len - 1, 3);
    const uint32_t f = second - ((1u << len) - 2);
    for (int i = (int)(len % 4) - 1; i >= 0; i--) bypass((f >> i) & 1);
}

void Binariser::split_flag(const Node &n, const NeighbourMaps &m, uint32_t bin)
{
    regular(ctx::kSplitFlag + (int)smaller_neighbours(n, m), bin);
}

// Nine contexts: three neighbour counts for each of three area classes. 16x16 and smaller use 6 to
// 8, areas up to 32x32 use 3 to 5, larger ones 0 to 2.
void Binariser::bt_split_flag(const Node &n, const NeighbourMaps &m, uint32_t bin)
{
    const uint32_t area_log2 = n.log2_width + n.log2_height;
    int c = ctx::kBtSplitFlag + (int)smaller_neighbours(n, m);
    if (area_log2 <= 8)
        c += 6;
    else if (area_log2 <= 10)
        c += 3;
    regular(c, bin);
}

void Binariser::split_mode(const Node &n, const NeighbourMaps &m, uint32_t bin)
{
    regular(ctx::kSplitMode + (int)smaller_neighbours(n, m), bin);
}

void Binariser::split_dir(const Node &n, uint32_t vertical)
{
    // The two exact sizes must be tested before the general comparisons, which would otherwise
    // give 64x128 index 2 and 128x64 index 1.
    int k = 0;
    if (n.log2_width == 6 && n.log2_height == 7)
        k = 3;
    else if (n.log2_width == 7 && n.log2_height == 6)
        k = 4;
    else if (n.log2_width > n.log2_height)
        k = 1;
    else if (n.log2_width < n.log2_height)
        k = 2;
    regular(ctx::kSplitDir + k, vertical);
}

void Binariser::cons_mode(uint32_t mode)
{
    require(mode == 1 || mode == 2, "constraint mode");
    regular(ctx::kConsMode, mode == 1);
}

// Nodes under 64 samples have context 3 to themselves and ignore neighbours. Larger ones add the
// neighbours' skip entries, which must be 0 or 1 for the sum to stay within 0 to 2.
void Binariser::skip_flag(const Node &n, const NeighbourMaps &m, uint32_t bin)
{
    int c = 3;
    if (n.log2_width + n.log2_height >= 6) {
        c = 0;
        if (left_of(n, m)) c += m.skip[n.unit - 1];
        if (above(n, m)) c += m.skip[n.unit - m.stride];
    }
    regular(ctx::kSkipFlag + c, bin);
}

void Binariser::direct_flag(const Node &n, uint32_t bin)
{
    const bool other = n.log2_width + n.log2_height < 6 || n.log2_width > 6 || n.log2_height > 6;
    regular(other ? ctx::kDirectFlag + 1 : ctx::kDirectFlag, bin);
}

// Neighbours with a mode of 0 or more in ipm take priority and give context 1 or 2. Only without
// them does area decide: up to 64 samples 4, up to 256 samples 3, else 0. Mode 0 is sent as bin 1.
void Binariser::pred_mode(const Node &n, const NeighbourMaps &m, uint32_t mode)
{
    require(mode <= 1, "prediction mode");
    int intra = 0;
    if (left_of(n, m) && m.ipm[n.unit - 1] >= 0) intra++;
    if (above(n, m) && m.ipm[n.unit - m.stride] >= 0) intra++;
    int c;
    if (intra)
        c = intra;
    else {
        const uint32_t s = n.log2_width + n.log2_height;
        c = s <= 6 ? 4 : s <= 8 ? 3 : 0;
    }
    regular(ctx::kPredMode + c, mode == 0);
}

void Binariser::skip_idx(uint32_t merge_idx)
{
    require(merge_idx == 0 || merge_idx == 3, "merge index");
    regular(ctx::kSkipIdx, merge_idx == 0);
}

// Zeros up to the index, then a one unless it is the last reference. With four references, 2 is
// 001 and 3 is 000; bins from the third on share one context. A single reference needs no bin.
void Binariser::refidx(uint32_t active_refs, uint32_t idx)
{
    if (active_refs <= 1) {
        require(idx == 0, "reference index");
        return;
    }
    require(idx < active_refs, "reference index");
    for (uint32_t i = 0; i < idx; i++) regular(ctx::kRefIdx + (int)std::min(i, 2u), 0);
    if (idx < active_refs - 1) regular(ctx::kRefIdx + (int)std::min(idx, 2u), 1);
}

// Magnitudes 0, 1 and 2 are 0, 10 and 110. From 3 on, 111 is followed by the low bit of magnitude
// - 3 and the remaining bits in Exp-Golomb form: 8 leaves 5, so 1, then 2 as 011.
void Binariser::abs_mvd(bool horizontal, uint32_t magnitude)
{
    const int c = horizontal ? ctx::kMvdX : ctx::kMvdY;
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t more = magnitude > i;
        regular(c + (int)i, more);
        if (!more) return;
    }
    bypass((magnitude - 3) & 1);
    eg0_bypass((magnitude - 3) >> 1);
}

void Binariser::sign_mvd(uint32_t negative) { bypass(negative != 0); }

void Binariser::intra_dir(const std::array<uint8_t, 2> &mpm, uint32_t mode)
{
    require(mpm[0] < mpm[1] && mpm[1] < 66 && mode < 66, "intra mode or most probable modes");
    if (mode == mpm[0] || mode == mpm[1]) {
        regular(ctx::kMpmFlag, 1);
        regular(ctx::kMpmIdx, mode == mpm[1]);
        return;
    }
    regular(ctx::kMpmFlag, 0);
    // Dropping the two probable modes closes the gaps and leaves 0 to 63. With modes 5 and 10,
    // mode 50 becomes 48: the low five bits 10000 go first, then the top bit 1.
    const uint32_t rem = mode - (mode > mpm[0]) - (mode > mpm[1]);
    for (int i = 0; i < 5; i++) regular(ctx::kIntraRem16 + i, (rem >> (4 - i)) & 1);
    regular(ctx::kIntraRem32, rem >> 5);
}

void Binariser::intra_dir_c(uint32_t luma, uint32_t chroma)
{
    if (chroma == luma) {
        regular(ctx::kChromaDm, 1);
        return;
    }
    regular(ctx::kChromaDm, 0);
    // The start value 4 is never below k, so a chroma mode outside the list fails the check after
    // the loop.
    uint32_t pos = 4;  // position among the candidates that remain
    uint32_t k = 0;
    for (uint32_t mode : kChromaModes) {
        if (mode == luma) continue;
        if (mode == chroma) pos = k;
        k++;
    }
    require(pos < k, "chroma mode");
    // With luma 24 the candidates are 0, 12 and 2, so 12 is 01. The limit stays 3 even then, and
    // position 2 keeps its closing one.
    zero_run_regular(ctx::kChromaCand, pos, 3);
}

void Binariser::ctp_zero_flag(const Node &n, uint32_t bin)
{
    regular(n.log2_width >= 7 || n.log2_height >= 7 ? ctx::kCtpZero + 1 : ctx::kCtpZero, bin);
}

void Binariser::cbf(uint32_t comp, uint32_t bin)
{
    require(comp < 3, "component");
    regular(ctx::kCbf + (int)comp, bin);
}

// Delta -3 is 0, then 001 for magnitude minus one, then sign 1. Magnitude 66 reaches the limit of
// 65 zeros and has no closing one.
void Binariser::cu_delta_qp(uint32_t deltas_in_group, int32_t delta)
{
    require(delta >= -66 && delta <= 66, "delta QP");
    regular(ctx::kDqpFirst + (int)std::min(deltas_in_group, 2u), delta == 0);
    if (delta == 0) return;
    zero_run_regular(ctx::kDqpRest, (uint32_t)std::abs(delta) - 1, 65);
    bypass(delta < 0);
}

} // namespace svac3w

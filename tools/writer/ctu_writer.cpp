/*
 * Turns a caller's decisions for one 32x32 coding tree unit into arithmetic-coded syntax and fills
 * a record of the CUs, TUs and coefficients behind it. write_ctu codes the SAO part, then
 * write_node walks the split tree down to write_leaf, which codes prediction and residual. The
 * maps in maps_ carry coded state forward to later neighbours, so CTUs are expected in raster
 * order, after begin_patch has built a fresh coder. A decision the syntax cannot express throws,
 * while a shape the decoder would refuse is still written and sets refused_.
 */
#include "svac3w/ctu_writer.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "svac3w/coeff_binarise.h"

namespace svac3w {

namespace {

// The checks are interleaved with coding, so a throw can leave the encoder, the record and the
// maps holding part of a CTU.
void require(bool ok, const char *what)
{
    if (!ok) throw std::invalid_argument(std::string("svac3w: ") + what);
}

constexpr uint32_t kCtuSize = 32;
constexpr uint32_t kCtuLog2 = 5;
constexpr uint32_t kMinSide = 4;
constexpr uint32_t kPartRatioLog2 = 3;
constexpr uint32_t kMaxSplits = 6;

constexpr uint32_t kTreeLC = 0;  // luma and chroma
constexpr uint32_t kTreeL = 1;   // luma only
constexpr uint32_t kTreeC = 2;   // chroma only

constexpr uint32_t kModeIntra = 0;
constexpr uint32_t kModeInter = 1;
constexpr uint32_t kModeSkip = 2;

constexpr int8_t kChromaQp[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                  16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                  32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 42, 43, 43, 44, 44,
                                  45, 45, 46, 46, 47, 47, 48, 48, 48, 49, 49, 49, 50, 50, 50, 51};

// The sum wraps to 8 bits before the clip: luma 60 with offset 100 gives 160, which becomes -96
// and then 0, not 63.
int8_t chroma_qp(int32_t luma, int8_t offset)
{
    const int32_t c = std::clamp<int32_t>((int8_t)(luma + offset), 0, 63);
    return kChromaQp[c];
}

// An empty list counts as no residual, so callers need not supply a block of zeros.
bool any_level(const Levels &l)
{
    return std::any_of(l.begin(), l.end(), [](int32_t v) { return v != 0; });
}

} // namespace

// What one residual syntax structure codes.
struct CtuWriter::Residual {
    // The pointers borrow from the decision and live no longer than the write_residual call. A
    // chroma pass leaves pcm_y null, because the luma PCM path is closed to it.
    const Levels *y = nullptr;
    const Levels *cb = nullptr;
    const Levels *cr = nullptr;
    int32_t delta_qp = 0;
    const std::vector<uint8_t> *pcm_y = nullptr;
    const std::vector<uint8_t> *pcm_cb = nullptr;
    const std::vector<uint8_t> *pcm_cr = nullptr;
    // Value of the terminating bin sent before PCM samples. With anything but 1 the writer has to
    // close the arithmetic coder itself.
    uint32_t pcm_flag_bin = 1;
};

// One tree node, with position and size in luma samples. child_of derives every field but cons
// from the parent, so a change to one field usually needs its match there.
struct CtuWriter::Node {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    uint32_t log2w = 0, log2h = 0;
    uint32_t qt = 0, bet = 0;
    // Index of the top-left 4x4 unit in maps_; unit - 1 is the left neighbour and unit - stride
    // the one above.
    uint32_t unit = 0;
    uint32_t tree = kTreeLC;
    // 0 leaves the prediction type free, 1 allows intra only, other values allow inter only.
    uint32_t cons = 0;
    uint32_t part = 0;
    // Coding position in 4x4 units, counted over the whole picture. A neighbour is usable when its
    // entry in decode_order is smaller than this.
    uint32_t order = 0;
    // Luma samples coded earlier in this CTU, which is also where the block starts in coef_y.
    // Chroma starts at a quarter of it.
    uint32_t coef = 0;
    bool left = false;
    bool up = false;

    svac3w::Node syntax() const { return {log2w, log2h, unit, order, left, up}; }
};

TreeDecision TreeDecision::leaf_of(LeafDecision l)
{
    TreeDecision t;
    t.leaf = std::move(l);
    return t;
}

TreeDecision TreeDecision::split_of(Split s, std::vector<TreeDecision> children)
{
    TreeDecision t;
    t.split = s;
    t.children = std::move(children);
    return t;
}

CtuWriter::CtuWriter(const CtuLayer &layer) : layer_(layer)
{
    // Width must fill whole CTUs, but height may end halfway through one, which is the case
    // write_split handles as a forced split.
    require(layer.width % kCtuSize == 0 && layer.height % 16 == 0 && layer.width && layer.height, "picture size");
    const uint32_t w4 = layer.width / 4;
    const uint32_t n4 = w4 * (layer.height / 4);
    // Rows round up, so a height of 48 gives (48 + 31) / 32 = 2 rows of CTUs.
    const uint32_t ctus = (layer.width / kCtuSize) * ((layer.height + kCtuSize - 1) / kCtuSize);
    maps_.stride = w4;
    // The largest value marks a unit as not yet coded, since no order compares greater than it.
    maps_.decode_order.assign(n4, 0xFFFFFFFFu);
    maps_.log2w.assign(n4, 0);
    maps_.log2h.assign(n4, 0);
    maps_.skip.assign(n4, 0);
    maps_.ipm.assign(n4, -1);
    maps_.qp.assign(n4, 0);
    maps_.patch.assign(ctus, 0);
    maps_.sao.assign(ctus, SaoRecord{});
    // Creates enc_ and bin_, which the other methods use without a null test.
    begin_patch(0);
}

// Maps grow but do not shrink, and old entries stay, now read with the new stride. new_picture
// clears those that decide availability, and begin_patch is needed before the coder and the QP
// predictor follow the new layer.
void CtuWriter::set_layer(const CtuLayer &layer)
{
    require(layer.width % kCtuSize == 0 && layer.height % 16 == 0 && layer.width && layer.height, "picture size");
    const uint32_t w4 = layer.width / 4;
    const size_t n4 = (size_t)w4 * (layer.height / 4);
    const size_t ctus = (size_t)(layer.width / kCtuSize) * ((layer.height + kCtuSize - 1) / kCtuSize);
    maps_.stride = w4;
    if (maps_.decode_order.size() < n4) {
        maps_.decode_order.resize(n4, 0xFFFFFFFFu);
        maps_.log2w.resize(n4, 0);
        maps_.log2h.resize(n4, 0);
        maps_.skip.resize(n4, 0);
        maps_.ipm.resize(n4, -1);
        maps_.qp.resize(n4, 0);
    }
    if (maps_.patch.size() < ctus) {
        maps_.patch.resize(ctus, 0);
        maps_.sao.resize(ctus, SaoRecord{});
    }
    layer_ = layer;
}

// Clearing decode_order is enough to hide the old QPs, because they are read after a test of the
// order. The adaptive coder is left as it is.
void CtuWriter::new_picture()
{
    std::fill(maps_.decode_order.begin(), maps_.decode_order.end(), 0xFFFFFFFFu);
    std::fill(maps_.ipm.begin(), maps_.ipm.end(), -1);
    stat_.fill(0);
}

// Replaces the encoder, so anything still needed from the old one has to be read before this call.
// The layer is consulted here for the adaptation rate and the starting QP.
void CtuWriter::begin_patch(uint32_t patch_idx)
{
    patch_idx_ = patch_idx;
    enc_ = std::make_unique<ArithEncoder>(layer_.p_picture ? kAdaptP : kAdaptI);
    bin_ = std::make_unique<Binariser>(*enc_);
    // The binariser is new, so the trace set earlier has to be attached again.
    bin_->set_trace(trace_);
    pred_qp_ = (int32_t)layer_.patch_qp;
}

std::array<uint32_t, kNumContexts> CtuWriter::context_words() const
{
    std::array<uint32_t, kNumContexts> w;
    for (int i = 0; i < kNumContexts; i++) w[i] = bin_->word(i);
    return w;
}

void CtuWriter::set_trace(std::vector<Bin> *trace)
{
    trace_ = trace;
    bin_->set_trace(trace);
}

// The returned reference points at rec_, which the next call overwrites.
const CtuRecord &CtuWriter::write_ctu(uint32_t rx, uint32_t ry, const CtuDecision &d, bool last)
{
    const uint32_t w_lcu = layer_.width / kCtuSize;
    require(rx < w_lcu && ry * kCtuSize < layer_.height, "CTU position");
    // Once a CTU has been written with last set, begin_patch must supply a new encoder.
    require(enc_->is_open(), "a CTU after the last one of its patch");
    ctu_x_ = rx * kCtuSize;
    ctu_y_ = ry * kCtuSize;
    const uint32_t a = ry * w_lcu + rx;
    maps_.patch[a] = (uint8_t)patch_idx_;
    // SAO may merge only within the same patch. The tree's own availability, set on the root
    // below, ignores patches to the left and checks them above only when there are several patch
    // rows.
    const bool left = rx > 0 && maps_.patch[a - 1] == patch_idx_;
    const bool up = ry > 0 && maps_.patch[a - w_lcu] == patch_idx_;
    const bool up_edge = layer_.patch_rows > 1 && ry > 0 && maps_.patch[a - w_lcu] != patch_idx_;
    write_sao(a, left, up, d.sao);

    refused_ = false;
    rec_.cu_count = 0;
    rec_.tu_count = 0;
    // write_block stores just the scanned region of a block, so the rest must already be zero.
    rec_.coef_y.fill(0);
    rec_.coef_cb.fill(0);
    rec_.coef_cr.fill(0);

    Node root;
    root.x = ctu_x_;
    root.y = ctu_y_;
    root.w = root.h = kCtuSize;
    root.log2w = root.log2h = kCtuLog2;
    root.unit = (ctu_y_ / 4) * maps_.stride + ctu_x_ / 4;
    // Each CTU owns 64 order values, one per 4x4 unit: CTU 3 starts at 192, above everything in
    // CTUs 0 to 2.
    root.order = a * (kCtuSize * kCtuSize / 16);
    root.left = rx > 0;
    root.up = ry > 0 && !up_edge;
    write_node(root, d.tree);

    // The end bin follows every CTU; 1 closes the patch.
    enc_->encode_terminating(last ? 1 : 0);
    rec_.patch_end = last ? 1 : 0;
    return rec_;
}

void CtuWriter::write_sao(uint32_t a, bool left, bool up, const SaoDecision &d)
{
    const auto &on = layer_.sao;
    // The record stays in the map because later CTUs can merge with it. Where a mode is off, the
    // offsets, band and class keep older values, so test the mode first.
    SaoRecord &r = maps_.sao[a];
    if (!on[0] && !on[1] && !on[2]) {
        require(d.merge == kMergeNone, "an SAO merge where SAO is off");
        r.mode = {kSaoOff, kSaoOff, kSaoOff};
        return;
    }
    if (left || up)
        bin_->sao_merge_mode(left, up, d.merge);
    else
        require(d.merge == kMergeNone, "an SAO merge without a neighbour");
    if (d.merge == kMergeLeft) {
        // The whole record is copied, so a CTU that merges with this one gets the resolved
        // parameters without following a chain.
        r = maps_.sao[a - 1];
        return;
    }
    if (d.merge == kMergeUp) {
        r = maps_.sao[a - layer_.width / kCtuSize];
        return;
    }
    for (uint32_t c = 0; c < 3; c++) {
        const SaoComponent &s = d.comp[c];
        if (!on[c]) {
            require(s.mode == kSaoOff, "an SAO mode for a component SAO leaves off");
            r.mode[c] = kSaoOff;
            continue;
        }
        bin_->sao_mode(s.mode);
        r.mode[c] = (uint8_t)s.mode;
        if (s.mode == kSaoOff) continue;
        bin_->sao_offset(s.mode, s.offsets);
        // Slot 0 is fixed at zero and the four coded offsets take slots 1 to 4.
        r.offset[c] = {0, (int8_t)s.offsets[0], (int8_t)s.offsets[1], (int8_t)s.offsets[2], (int8_t)s.offsets[3]};
        if (s.mode == kSaoBand) {
            bin_->sao_bo_position(s.band, s.second_band);
            r.bo_start[c] = (uint8_t)s.band;
        } else {
            bin_->sao_eo_class(s.eo_class);
            r.eo_class[c] = (uint8_t)s.eo_class;
        }
    }
}

// Derives a child from its parent by adding what the earlier siblings cover. Quad child 2 of a
// 32x32 node is 16x16 in column 0, row 1; 2 * 16 * 16 = 512 samples precede it, so coef grows by
// 512 and order by 32.
CtuWriter::Node CtuWriter::child_of(const Node &n, TreeDecision::Split s, uint32_t i) const
{
    Node c = n;
    uint32_t col = 0;
    uint32_t row = 0;
    if (s == TreeDecision::kQuad) {
        c.w = n.w / 2;
        c.h = n.h / 2;
        c.log2w = n.log2w - 1;
        c.log2h = n.log2h - 1;
        c.qt = n.qt + 1;
        col = i % 2;
        row = i / 2;
    } else {
        if (s == TreeDecision::kVer) {
            c.w = n.w / 2;
            c.log2w = n.log2w - 1;
            col = i;
        } else {
            c.h = n.h / 2;
            c.log2h = n.log2h - 1;
            row = i;
        }
        c.bet = n.bet + 1;
    }
    c.x = n.x + col * c.w;
    c.y = n.y + row * c.h;
    c.unit = (c.y / 4) * maps_.stride + c.x / 4;
    const uint32_t before = i * c.w * c.h;
    c.order = n.order + before / 16;
    c.coef = n.coef + before;
    // A child in the second column has its sibling on the left, whatever the parent had there.
    // Others inherit the parent's answer.
    c.left = col ? true : n.left;
    c.up = row ? true : n.up;
    // A side of 4 would leave chroma only 2 wide or high, so such blocks carry luma alone and
    // chroma follows for the whole group.
    if (c.w == 4 || c.h == 4) {
        c.tree = kTreeL;
        // Bit 0 means the right half of an 8x8 cell and bit 1 the lower half: a 4x4 block at x 12,
        // y 8 is part 1.
        c.part = (c.x % 8 ? 1 : 0) + (c.y % 8 ? 2 : 0);
    }
    return c;
}

// Returns the split after coding only the bins a decoder cannot work out from position, size and
// depth. Where a single outcome is possible, no bin is sent and the decision must agree with it.
TreeDecision::Split CtuWriter::write_split(const Node &n, const TreeDecision &d)
{
    using S = TreeDecision::Split;
    const bool past_right = n.x + n.w > layer_.width;
    const bool past_bottom = n.y + n.h > layer_.height;
    // With height 48, the CTU at y 32 reaches 64, past the bottom but not the right edge, so a
    // horizontal split is implied.
    if (past_right || past_bottom) {
        const S forced = past_right && past_bottom ? S::kQuad : past_right ? S::kVer : S::kHor;
        require(d.split == forced, "the split the picture edge forces");
        return forced;
    }
    if (n.qt + n.bet >= kMaxSplits) {
        require(d.split == S::kLeaf, "a split past the depth limit");
        return S::kLeaf;
    }
    // The long side may be at most eight times the short one: 32x4 just passes, since 32 <= 4 <<
    // 3.
    const bool leaf_ok = n.w <= n.h << kPartRatioLog2 && n.h <= n.w << kPartRatioLog2;
    // bet == 0 keeps quad splits from appearing below a binary one.
    const bool quad_ok = n.w > 1u << layer_.min_qt_size && n.bet == 0;
    bool hor_ok = false;
    bool ver_ok = false;
    if (std::max(n.w, n.h) <= 1u << layer_.max_bt_size) {
        // The strict comparison keeps the halves within the ratio: 32x8 passes because 32 < 64,
        // and its halves are 32x4.
        hor_ok = n.h > kMinSide && n.w < n.h << kPartRatioLog2;
        ver_ok = n.w > kMinSide && n.h < n.w << kPartRatioLog2;
    }
    const svac3w::Node sn = n.syntax();
    const NeighbourMaps nm{maps_.decode_order.data(), maps_.log2w.data(), maps_.log2h.data(),
                           maps_.skip.data(), maps_.ipm.data(), maps_.stride};
    if (quad_ok) {
        if (!hor_ok && !ver_ok) {
            require(d.split == S::kQuad || (leaf_ok && d.split == S::kLeaf), "a binary split where none is allowed");
            // Quad is the only split open here, so this one flag settles the choice and no binary
            // flag follows.
            if (leaf_ok) bin_->split_flag(sn, nm, d.split == S::kQuad);
            return d.split;
        }
        bin_->split_flag(sn, nm, d.split == S::kQuad);
        if (d.split == S::kQuad) return S::kQuad;
    } else if (!hor_ok && !ver_ok) {
        require(d.split == S::kLeaf, "a split of a node that allows none");
        return S::kLeaf;
    }
    require(d.split != S::kQuad, "a quad split where none is allowed");
    if (leaf_ok) {
        bin_->bt_split_flag(sn, nm, d.split != S::kLeaf);
        if (d.split == S::kLeaf) return S::kLeaf;
    }
    require(d.split != S::kLeaf, "a leaf where the shape forces a split");
    require(d.split == S::kHor ? hor_ok : ver_ok, "a binary split in a direction not allowed");
    // The direction is sent only when both are open; otherwise it is implied.
    if (hor_ok && ver_ok) bin_->split_dir(sn, d.split == S::kVer);
    return d.split;
}

// Codes a node and its children depth first. The constraint and QP predictor must be settled
// before any child is coded.
void CtuWriter::write_node(Node &n, const TreeDecision &d)
{
    // Starts a QP group: the predictor comes from the coded unit on the left, or else the patch
    // QP. Nodes smaller than the group skip this and share pred_qp_, which moves with each coded
    // delta.
    if (!layer_.fixed_qp && n.w * n.h >= layer_.cu_qp_group_size) {
        dqp_cnt_ = 0;
        const bool left = n.left && maps_.decode_order[n.unit - 1] < n.order;
        pred_qp_ = left ? maps_.qp[n.unit - 1] : (int32_t)layer_.patch_qp;
    }
    TreeDecision::Split s = TreeDecision::kLeaf;
    if (n.w > 4 || n.h > 4)
        s = write_split(n, d);
    else
        require(d.split == TreeDecision::kLeaf, "a split of a 4x4 node");
    if (s == TreeDecision::kLeaf) {
        // The upper 32x16 half of a CTU cut by the bottom edge is the one non-square leaf that
        // does not set refused_.
        const bool bottom_half =
            n.w == kCtuSize && 2 * n.h == kCtuSize && n.y == ctu_y_ && ctu_y_ + kCtuSize > layer_.height;
        if (n.w != n.h && !bottom_half) refused_ = true;
        write_leaf(n, d.leaf);
        return;
    }
    // True at the node where chroma stops being split. Deeper nodes already have a luma-only tree,
    // so the chroma pass runs once per group.
    const bool luma_only = n.tree == kTreeLC && child_of(n, s, 0).tree == kTreeL;
    if (luma_only && (n.w != 8 || n.h != 8)) refused_ = true;
    uint32_t cons = n.cons;
    // The sum 6 means 64 luma samples: 8x8, 16x4 or 4x16. Everything below inherits the mode.
    if (layer_.p_picture && n.log2w + n.log2h == 6) {
        bin_->cons_mode(d.cons_mode);
        cons = d.cons_mode;
    } else {
        require(d.cons_mode == 0, "a constraint where none is coded");
    }
    const uint32_t count = s == TreeDecision::kQuad ? 4 : 2;
    for (uint32_t i = 0; i < count; i++) {
        Node c = child_of(n, s, i);
        c.cons = cons;
        // Children outside the picture have no syntax, so a cut CTU may come with a decision for
        // its upper half alone.
        if (c.x >= layer_.width || c.y >= layer_.height) break;
        require(i < d.children.size(), "a decision for every coded child");
        write_node(c, d.children[i]);
    }
    if (luma_only) write_chroma_pass(n, d.chroma);
}

// Codes the prediction type from the most to the least inferred form: skip, direct, then intra or
// inter. Each bin is sent only if the earlier ones leave the question open, and intra modes are
// left to write_leaf.
void CtuWriter::write_prediction(const Node &n, CuRecord &cu, const LeafDecision &d)
{
    const svac3w::Node sn = n.syntax();
    const NeighbourMaps nm{maps_.decode_order.data(), maps_.log2w.data(), maps_.log2h.data(),
                           maps_.skip.data(), maps_.ipm.data(), maps_.stride};
    // Small blocks of a group share one CU, and part picks the slot of each.
    PuRecord &pu = cu.pu[n.part];
    if (!layer_.p_picture || n.cons == 1) {
        require(d.pred == Pred::kIntra, "inter prediction where only intra is coded");
        cu.skip_flag = 0;
        cu.pred_mode = kModeIntra;
    } else {
        const bool skip = d.pred == Pred::kSkip;
        bin_->skip_flag(sn, nm, skip);
        cu.skip_flag = skip;
        if (skip) {
            cu.pred_mode = kModeSkip;
            pu.mrg_flag = 1;
            bin_->skip_idx(d.merge_idx);
            pu.mrg_idx = d.merge_idx;
            return;
        }
        const bool direct = d.pred == Pred::kDirect;
        bin_->direct_flag(sn, direct);
        if (direct) {
            cu.pred_mode = kModeInter;
            pu.mrg_flag = 1;
            bin_->skip_idx(d.merge_idx);
            pu.mrg_idx = d.merge_idx;
        } else {
            if (n.cons == 0) {
                bin_->pred_mode(sn, nm, d.pred == Pred::kIntra ? 0 : 1);
            } else {
                require(d.pred == Pred::kInter, "intra prediction where only inter is coded");
            }
            cu.pred_mode = d.pred == Pred::kIntra ? kModeIntra : kModeInter;
            pu.mrg_flag = 0;
            if (cu.pred_mode == kModeInter) {
                bin_->refidx(layer_.ref_active_num, d.ref_idx);
                pu.ref_idx[0] = layer_.ref_active_num >= 2 ? d.ref_idx : 0;
                for (int c = 0; c < 2; c++) {
                    const int32_t v = d.mvd[c];
                    // Magnitude comes first and the sign only when it is not zero: -3 sends 3 and
                    // then a negative sign, 0 sends just the magnitude.
                    bin_->abs_mvd(c == 0, (uint32_t)std::abs(v));
                    if (v != 0) bin_->sign_mvd(v < 0);
                    pu.mvd[0][c] = v;
                }
            }
        }
    }
}

// Codes one leaf. Blocks of a luma-only group add to the same CU record, which is finished by
// write_chroma_pass; an ordinary leaf finishes its own.
void CtuWriter::write_leaf(Node &n, const LeafDecision &given)
{
    LeafDecision hooked;
    // The hook edits a copy, at the moment the place and order are known, so the caller's tree
    // stays unchanged.
    if (hook_) {
        hooked = given;
        hook_(LeafPlace{n.x, n.y, n.w, n.h, n.part, n.order}, hooked);
    }
    const LeafDecision &d = hook_ ? hooked : given;
    CuRecord &cu = rec_.cus.at(rec_.cu_count);
    const uint32_t p = n.part;
    // The first block of a group sets up the shared record; later parts must not reset the TU
    // count or position.
    if (p == 0) {
        cu.x0 = n.x;
        cu.y0 = n.y;
        cu.tu_count = 0;
        cu.cu_flag = 0;
        cu.part_mode = n.w == 4 ? 3 : 0;
        cu.log2_size = (uint8_t)(n.w == 4 ? 3 : n.log2w);
        cu.pcm_flag = 0;
        cu.pcm_cbf_cb = cu.pcm_cbf_cr = 0;
        // Holds the predicted QP unless write_residual codes a delta.
        cu.qp_luma = (int8_t)pred_qp_;
        cu.qp_cb = chroma_qp(cu.qp_luma, layer_.cb_qp_offset);
        cu.qp_cr = chroma_qp(cu.qp_luma, layer_.cr_qp_offset);
    }
    write_prediction(n, cu, d);
    if (cu.pred_mode == kModeIntra) {
        auto neighbour_mode = [&](bool open, uint32_t u) {
            // A neighbour that is unavailable, not yet coded or not intra (-1 in the map) counts
            // as mode 0.
            return open && maps_.decode_order[u] < n.order && maps_.ipm[u] >= 0 ? (uint32_t)maps_.ipm[u] : 0u;
        };
        const uint32_t a = neighbour_mode(n.left, n.unit - 1);
        const uint32_t b = neighbour_mode(n.up, n.unit - maps_.stride);
        std::array<uint8_t, 2> mpm;
        // The two candidates must differ. Modes 5 and 3 give {3, 5}, 12 twice gives {0, 12}, and 0
        // twice gives {0, 2}.
        if (a == b)
            mpm = {0, (uint8_t)(a == 0 ? 2 : a)};
        else
            mpm = {(uint8_t)std::min(a, b), (uint8_t)std::max(a, b)};
        bin_->intra_dir(mpm, d.luma_mode);
        cu.luma_ipm[p] = d.luma_mode;
        if (n.tree != kTreeL) {
            const uint32_t chroma = d.chroma_mode == kChromaDm ? d.luma_mode : d.chroma_mode;
            bin_->intra_dir_c(d.luma_mode, chroma);
            cu.chroma_ipm = chroma;
        }
        cu.pcm_flag = d.luma_mode == kModePcm;
    }
    if (cu.pred_mode != kModeSkip) {
        Residual r;
        r.y = &d.y;
        r.cb = &d.cb;
        r.cr = &d.cr;
        r.delta_qp = d.delta_qp;
        r.pcm_y = &d.pcm_y;
        r.pcm_cb = &d.pcm_cb;
        r.pcm_cr = &d.pcm_cr;
        r.pcm_flag_bin = d.pcm_flag_bin;
        write_residual(n, cu, r);
    } else {
        require(!any_level(d.y) && !any_level(d.cb) && !any_level(d.cr) && d.delta_qp == 0,
                "residual of a skipped CU");
    }
    if (p == 0) count(cu);
    // Comes after all coding of the leaf, so its own bins see the neighbours' state and not its
    // own. The stored QP includes any delta.
    update_maps(n, cu);
    if (n.tree == kTreeLC) rec_.cu_count++;
}

// Codes the chroma of a group whose luma blocks have just been written. It attaches to the last
// luma TU and then closes the CU record.
void CtuWriter::write_chroma_pass(Node &n, const ChromaPassDecision &d)
{
    n.tree = kTreeC;
    CuRecord &cu = rec_.cus.at(rec_.cu_count);
    const uint32_t k = cu.tu_count;
    if (k < 1 || k > 4) {
        // The decoder stops here: no TU record holds the chroma of the group.
        refused_ = true;
        n.tree = kTreeLC;
        return;
    }
    // The last luma block supplies the mode chroma can copy: with four 4x4 blocks, k is 4 and
    // luma_ipm[3] is used.
    const uint32_t luma = (uint8_t)cu.luma_ipm[k - 1];
    const uint32_t chroma = d.chroma_mode == kChromaDm ? luma : d.chroma_mode;
    bin_->intra_dir_c(luma, chroma);
    cu.chroma_ipm = chroma;
    const Levels none;
    Residual r;
    r.y = &none;
    r.cb = &d.cb;
    r.cr = &d.cr;
    r.pcm_cb = &d.pcm_cb;
    r.pcm_cr = &d.pcm_cr;
    write_residual(n, cu, r);
    n.tree = kTreeLC;
    rec_.cu_count++;
}

// Codes the block flags, then the delta QP, then PCM samples or coefficients. Flags are also kept
// in the TU record, and the later steps read them there.
void CtuWriter::write_residual(const Node &n, CuRecord &cu, const Residual &r)
{
    const bool pass = n.tree == kTreeC;
    TuRecord *tu;
    if (pass) {
        tu = &rec_.tus.at(rec_.tu_count - 1);
    } else {
        tu = &rec_.tus.at(rec_.tu_count);
        *tu = TuRecord{};
        tu->x = n.x;
        tu->y = n.y;
        tu->log2_size = (uint8_t)n.log2w;
    }
    const uint32_t off = n.coef;
    const uint32_t off_c = off / 4;
    const bool intra = cu.pred_mode == kModeIntra;
    const bool pcm_luma = intra && cu.luma_ipm[n.part] == kModePcm;
    // In a luma-only block chroma_ipm may be left over from another CU, so each use below also
    // depends on the tree type.
    const bool pcm_chroma = intra && cu.chroma_ipm == kModePcm;
    const bool has_y = any_level(*r.y);
    const bool has_cb = any_level(*r.cb);
    const bool has_cr = any_level(*r.cr);
    auto chroma_flags = [&] {
        bin_->cbf(1, has_cb);
        bin_->cbf(2, has_cr);
        tu->cbf_cb = has_cb;
        tu->cbf_cr = has_cr;
    };
    auto no_chroma = [&] { require(!has_cb && !has_cr, "chroma residual where none is coded"); };

    if (pass) {
        chroma_flags();
    } else if (intra) {
        if (pcm_luma) {
            require(!has_y, "luma levels of a PCM block");
            if (n.tree == kTreeLC && !pcm_chroma)
                chroma_flags();
            else
                no_chroma();
        } else {
            bin_->cbf(0, has_y);
            tu->cbf_y = has_y;
            if (n.tree == kTreeLC)
                chroma_flags();
            else
                no_chroma();
        }
    } else if (n.tree == kTreeL) {
        no_chroma();
        bin_->cbf(0, has_y);
        tu->cbf_y = has_y;
    } else {
        const bool zero = !has_y && !has_cb && !has_cr;
        // A merged CU sends no zero flag. With no residual at all it ends in the exception below,
        // so such a block has to be chosen as skip.
        if (!cu.pu[0].mrg_flag) bin_->ctp_zero_flag(n.syntax(), zero);
        if (cu.pu[0].mrg_flag || !zero) {
            chroma_flags();
            // With both chroma flags 0, luma must be nonzero and its flag is implied.
            if (has_cb || has_cr)
                bin_->cbf(0, has_y);
            else
                require(has_y, "an inter CU whose coded residual has neither chroma nor luma");
            tu->cbf_y = has_y;
        }
    }

    const bool any_flag = tu->cbf_y || tu->cbf_cb || tu->cbf_cr;
    if (!pass && !layer_.fixed_qp && layer_.delta_qp && any_flag) {
        bin_->cu_delta_qp(dqp_cnt_, r.delta_qp);
        // The QP wraps within 0 to 63: predictor 60 with delta 10 gives 134 % 64 = 6, and 2 with
        // delta -5 gives 61.
        const int32_t qp = (pred_qp_ + (int8_t)r.delta_qp + 64) % 64;
        cu.qp_luma = (int8_t)qp;
        cu.qp_cb = chroma_qp(qp, layer_.cb_qp_offset);
        cu.qp_cr = chroma_qp(qp, layer_.cr_qp_offset);
        pred_qp_ = qp;
        dqp_cnt_++;
    } else {
        require(r.delta_qp == 0, "a delta QP where none is coded");
    }

    // In a chroma pass the TU is a luma block of the group, so a 4x4 one goes with the 4x4 chroma
    // of the 8x8 area. Otherwise chroma has half the side: 16 gives 8.
    const uint32_t nc = pass ? 1u << tu->log2_size : 1u << (tu->log2_size - 1);
    auto chroma_blocks = [&] {
        if (tu->cbf_cb) write_block(*tu, 1, nc, intra, *r.cb, off_c);
        if (tu->cbf_cr) write_block(*tu, 2, nc, intra, *r.cr, off_c);
    };
    auto chroma_pcm = [&] {
        write_pcm(1, n.w / 2, n.h / 2, *r.pcm_cb, off_c);
        write_pcm(2, n.w / 2, n.h / 2, *r.pcm_cr, off_c);
    };

    // Raw samples cannot sit inside arithmetic-coded data, so the coder is ended before them and
    // restarted after. All returns in this branch skip the TU counters, so the next block reuses
    // this TU record.
    if (!pass && pcm_luma) {
        enc_->encode_terminating(r.pcm_flag_bin);
        if (r.pcm_flag_bin != 1) enc_->close_without_terminating();
        write_pcm(0, n.w, n.h, *r.pcm_y, off);
        if (n.tree == kTreeL) {
            enc_->restart();
            return;
        }
        // Kept in the CU, because the TU record is not counted and will be overwritten.
        cu.pcm_cbf_cb = tu->cbf_cb;
        cu.pcm_cbf_cr = tu->cbf_cr;
        if (pcm_chroma) {
            chroma_pcm();
            enc_->restart();
            return;
        }
        enc_->restart();
        chroma_blocks();
        return;
    }
    if (!pass && tu->cbf_y) write_block(*tu, 0, 1u << tu->log2_size, intra, *r.y, off);
    if (n.tree != kTreeL) {
        if (pcm_chroma) {
            // Only a chroma pass gets here: its samples follow without a terminating bin.
            enc_->close_without_terminating();
            chroma_pcm();
            enc_->restart();
        } else {
            chroma_blocks();
        }
    }
    if (!pass) {
        cu.tu_count++;
        rec_.tu_count++;
    }
}

void CtuWriter::write_block(TuRecord &tu, uint32_t comp, uint32_t n, bool intra, const Levels &levels,
                            uint32_t offset)
{
    // Coding also reports how far the nonzero area reaches, which bounds the copy below.
    const ScanRegion region = write_coeff_block(*enc_, bin_->contexts(), n, comp == 0, intra, levels);
    tu.scan_region_x[comp] = region.word_x;
    tu.scan_region_y[comp] = region.word_y;
    int16_t *buf = comp == 0 ? rec_.coef_y.data() : comp == 1 ? rec_.coef_cb.data() : rec_.coef_cr.data();
    const size_t size = comp == 0 ? rec_.coef_y.size() : rec_.coef_cb.size();
    // A block that does not fit belongs to a CTU the decoder refuses.
    for (uint32_t row = 0; row <= region.last_row; row++)
        for (uint32_t col = 0; col <= region.last_col; col++) {
            const size_t i = offset + row * n + col;
            // Keeps the low 16 bits, so a level of 40000 is recorded as -25536.
            if (i < size) buf[i] = (int16_t)(uint16_t)(uint32_t)levels[row * n + col];
        }
}

void CtuWriter::write_pcm(uint32_t comp, uint32_t w, uint32_t h, const std::vector<uint8_t> &samples,
                          uint32_t offset)
{
    // Too many samples are refused, while too few are padded with zeros to the full block.
    require(samples.size() <= (size_t)w * h, "more PCM samples than the block holds");
    std::vector<uint8_t> bytes(samples);
    bytes.resize((size_t)w * h, 0);
    enc_->raw_bytes(bytes);
    int16_t *buf = comp == 0 ? rec_.coef_y.data() : comp == 1 ? rec_.coef_cb.data() : rec_.coef_cr.data();
    const size_t size = comp == 0 ? rec_.coef_y.size() : rec_.coef_cb.size();
    for (size_t i = 0; i < bytes.size(); i++)
        if (offset + i < size) buf[offset + i] = bytes[i];
}

// Publishes a finished leaf to every 4x4 unit it covers; a 16x8 leaf fills 4 columns and 2 rows.
// All its units get the order of the first, which also marks them as coded.
void CtuWriter::update_maps(const Node &n, const CuRecord &cu)
{
    const int8_t mode = cu.pred_mode == kModeIntra ? (int8_t)cu.luma_ipm[n.part] : -1;
    for (uint32_t r = 0; r < n.h / 4; r++)
        for (uint32_t c = 0; c < n.w / 4; c++) {
            const uint32_t u = n.unit + r * maps_.stride + c;
            if (layer_.p_picture) maps_.skip.at(u) = cu.skip_flag;
            maps_.ipm.at(u) = mode;
            maps_.log2w.at(u) = (uint8_t)n.log2w;
            maps_.log2h.at(u) = (uint8_t)n.log2h;
            maps_.qp.at(u) = cu.qp_luma;
            maps_.decode_order.at(u) = n.order;
        }
}

void CtuWriter::count(const CuRecord &cu)
{
    // Sides 8, 16 and 32 give 0, 1 and 2. A log2 size below 3 wraps to a huge value and is dropped
    // by the next test.
    const uint32_t size = cu.log2_size - 3u;
    if (size > 3) return;
    if (cu.pred_mode == kModeIntra) {
        // Small intra blocks count as four at once, since write_leaf calls this for part 0 alone.
        // A 16x16 PCM block lands in slot 6 + 1 = 7.
        if (cu.part_mode == 3)
            stat_[cu.pcm_flag ? 5 : 0] += 4;
        else
            stat_[(cu.pcm_flag ? 6 : 1) + size]++;
    } else {
        stat_[(cu.pred_mode == kModeSkip ? 14 : 10) + size]++;
    }
}

} // namespace svac3w

/*
 * Builds a random stream from a seed, along with the results expected from decoding it and a tally
 * of the choices drawn. The builder loops over pictures, sending sequence headers where needed,
 * then a picture header and its patches. For each CTU the chooser draws a decision within the
 * limits of the current layer, the writer codes it, and the returned record joins the expected
 * picture. Layer settings build up in order: the sequence sets them, then the picture and the
 * patch read them back from the writer and change their own fields. Most draws share one
 * generator, so adding, dropping or moving a draw changes what a given seed produces from there
 * on.
 */
#include "svac3w/random_stream.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <stdexcept>

#include "svac3w/headers.h"
#include "svac3w/nal.h"

namespace svac3w {

namespace {

constexpr uint32_t kCtu = 32;
// Budget for quad and binary splits together on one path from the CTU down, including the two that
// cut an 8x8 node into parts.
constexpr uint32_t kMaxSplits = 6;
constexpr uint32_t kMaxDistance = 3;  // reference distances drawn: 1..3
constexpr uint32_t kPatchTypes[] = {1, 2, 4, 14};
// Chroma modes that can be drawn explicitly; chroma_mode() replaces one that equals the luma mode.
constexpr uint32_t kChromaCandidates[] = {0, 24, 12, 2};

// Wraps one Mersenne Twister, whose output is fixed by the standard. The mapping done by
// uniform_int_distribution is not, so a seed repeats its stream only with the same standard
// library.
class Rng {
public:
    explicit Rng(uint64_t seed) : rng_(seed) {}
    // Returns 0 to n - 1. For n of 0 or 1 it returns 0 without advancing the engine, which also
    // keeps n - 1 from wrapping.
    uint32_t pick(uint32_t n) { return n <= 1 ? 0 : std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
    // Both ends are included, and lo must not exceed hi.
    uint32_t range(uint32_t lo, uint32_t hi) { return lo + pick(hi - lo + 1); }
    bool chance(uint32_t percent) { return pick(100) < percent; }
    int32_t sign() { return chance(50) ? -1 : 1; }

private:
    std::mt19937_64 rng_;
};

// Rounds down: 32 gives 5 and 48 also gives 5. Both 0 and 1 give 0.
uint32_t log2_of(uint32_t v)
{
    uint32_t l = 0;
    while ((1u << (l + 1)) <= v) l++;
    return l;
}

// Splits a w x h node still needs before every leaf below it is square.
uint32_t splits_to_square(uint32_t w, uint32_t h)
{
    const uint32_t a = log2_of(w), b = log2_of(h);
    // The larger goes first because the values are unsigned. A 32x8 node has 5 and 3, so it needs
    // two splits: 32x8, 16x8, 8x8.
    return a > b ? a - b : b - a;
}

// One sequence: its headers, as written, and the CTU layer they give.
struct Sequence {
    SeqHeader sqh;
    Pps pps;
    uint32_t width = 0, height = 0;  // coded
    // CTU columns and rows; rows round up, so a height of 48 counts as 2.
    uint32_t w_lcu = 0, h_lcu = 0;
    uint32_t patch_height = 0;       // CTU rows
    // Rounds up as well: 5 CTU rows in patches of 2 rows make 3 patches, the last one row high.
    uint32_t patch_num = 0;
};

// Draws the CTU decisions of one picture and writes them through the CTU writer.
class CtuChooser {
public:
    CtuChooser(Rng &rng, RandomStream &out) : rng_(rng), out_(out) {}

    // Must be called before the first CTU of a patch, since the layer decides which predictions,
    // SAO components and delta QPs may be drawn.
    void set_layer(const CtuLayer &l) { l_ = l; }

    // left and up say whether that neighbour CTU belongs to the same patch, and so whether SAO may
    // merge with it.
    CtuDecision ctu(uint32_t ry, bool left, bool up)
    {
        CtuDecision d;
        d.sao = sao(left, up);
        // With a height of 48, row 1 would end at 64, so it takes the forced split.
        if (ry * kCtu + kCtu > l_.height) {
            // Only the upper 32x16 half lies inside the picture; the split is forced.
            note("tree.bottom_half");
            // This split has a single child, as nothing is coded for the half below the picture.
            // Code that walks a tree must not assume two children.
            d.tree = TreeDecision::split_of(TreeDecision::kHor, {bottom_half()});
        } else {
            d.tree = square(kCtu, 0, 0, 0);
        }
        return d;
    }

    void note(const std::string &name) { out_.choices[name]++; }

    // Notes the CU delta QPs that wrapped past 63 or below 0: a CU of one leaf whose delta
    // d gave the QP q had the predictor q - d, which lies outside 0..63 after a wrap.
    void note_wraps(const TreeDecision &tree, const CtuRecord &rec)
    {
        std::vector<const LeafDecision *> cus;  // null for a CU of four parts
        collect(tree, kCtu, kCtu, cus);
        // Entry i here pairs with record i of the writer, so collect() has to yield exactly one
        // entry per CU, in coding order.
        for (size_t i = 0; i < cus.size() && i < rec.cu_count; i++) {
            // A CU of four parts has no single leaf delta to subtract, and a zero delta cannot
            // wrap.
            if (!cus[i] || cus[i]->delta_qp == 0) continue;
            // A predictor of 61 with delta 5 gives 66, which wraps to 2; here 2 - 5 = -3 shows the
            // upward wrap. A predictor of 2 with delta -5 wraps to 61, and 61 + 5 = 66 shows the
            // downward one.
            const int32_t pred = rec.cus[i].qp_luma - cus[i]->delta_qp;
            if (pred < 0) note("dqp.wrap_up");
            if (pred > 63) note("dqp.wrap_down");
        }
    }

private:
    // The CUs of a w x h node in coding order: its leaves, and one CU per 8x8 area of parts.
    static void collect(const TreeDecision &t, uint32_t w, uint32_t h, std::vector<const LeafDecision *> &cus)
    {
        if (t.split == TreeDecision::kLeaf) {
            cus.push_back(&t.leaf);
            return;
        }
        // A split 8x8 node is one CU whatever the shape of its split, so the walk stops before
        // reaching the parts.
        if (w == 8 && h == 8) {
            cus.push_back(nullptr);
            return;
        }
        // A horizontal split keeps the width, a vertical one keeps the height, and a quad split
        // halves both.
        const uint32_t cw = t.split == TreeDecision::kHor ? w : w / 2;
        const uint32_t ch = t.split == TreeDecision::kVer ? h : h / 2;
        for (const TreeDecision &c : t.children) collect(c, cw, ch, cus);
    }

    // A node whose leaves all come out square. qt, bet: its quad and binary depths.
    TreeDecision square(uint32_t s, uint32_t qt, uint32_t bet, uint32_t cons)
    {
        const uint32_t depth = qt + bet;
        // min_qt_size is a log2: 2 lets even an 8x8 node split in four, while 5 or more rules out
        // quad splits from 32 down. Once a binary split has been taken, no quad split may follow.
        const bool quad_ok = s > (1u << l_.min_qt_size) && bet == 0 && depth < kMaxSplits;
        // A binary route needs one split for the halves and one more to square them.
        const bool bt_ok = depth + 2 <= kMaxSplits;
        // Route 0, a leaf, is always open, so the list is never empty and the recursion can end
        // within the budget.
        std::vector<int> routes = {0};
        if (quad_ok) routes.push_back(1);
        if (bt_ok) {
            routes.push_back(2);
            routes.push_back(3);
        }
        // Whole 32x32 leaves would otherwise be rare.
        int route = routes[rng_.pick((uint32_t)routes.size())];
        // With all four routes open, the share of whole leaves rises from 25 to 32.5 percent: 0.25
        // + 0.75 * 0.10.
        if (route != 0 && s == kCtu && rng_.chance(10)) route = 0;
        if (route == 0) {
            note("leaf.size" + std::to_string(s));
            return leaf(leaf_choice(s, s, false, cons, false));
        }
        // s never gets below 8 here: splits of an 8x8 node are handed over whole, because their
        // 4x4 parts share one chroma pass.
        if (s == 8) return four_parts(route, cons);
        if (route == 1) {
            note("split.quad" + std::to_string(s));
            std::vector<TreeDecision> c;
            for (int i = 0; i < 4; i++) c.push_back(square(s / 2, qt + 1, bet, cons));
            return TreeDecision::split_of(TreeDecision::kQuad, std::move(c));
        }
        const bool ver = route == 2;
        note(std::string(ver ? "split.ver" : "split.hor") + std::to_string(s));
        const uint32_t w = ver ? s / 2 : s, h = ver ? s : s / 2;
        // The calls inside a braced list run left to right, so the first half takes its draws
        // before the second. As plain function arguments their order would be unspecified.
        return TreeDecision::split_of(ver ? TreeDecision::kVer : TreeDecision::kHor,
                                      {rect(w, h, qt, bet + 1, cons), rect(w, h, qt, bet + 1, cons)});
    }

    // A node that is not square: it must split until its leaves are.
    TreeDecision rect(uint32_t w, uint32_t h, uint32_t qt, uint32_t bet, uint32_t cons)
    {
        // Back to square() with the depths used so far, so the new square may become a leaf or
        // split again within the same budget.
        if (w == h) return square(w, qt, bet, cons);
        const uint32_t depth = qt + bet;
        const bool wide = w > h;
        const uint32_t lw = wide ? w : h, sh = wide ? h : w;
        // Halving the long side gets closer to square; halving the short one goes further
        // away, which the ratio limit, the 8-sample floor outside 8x8 nodes and the
        // depth budget allow only sometimes.
        const bool away_ok = lw < sh * 8 && sh / 2 >= 8 && depth + 1 + splits_to_square(lw, sh / 2) <= kMaxSplits;
        const bool away = away_ok && rng_.chance(30);
        if (away) note("split.away");
        // Vertical when halving the width is what was chosen. 32x16 gives two 16x16 nodes normally
        // and two 32x8 nodes when going away; for 16x32 the directions swap.
        const bool ver = wide != away;
        const uint32_t cw = ver ? w / 2 : w, ch = ver ? h : h / 2;
        return TreeDecision::split_of(ver ? TreeDecision::kVer : TreeDecision::kHor,
                                      {rect(cw, ch, qt, bet + 1, cons), rect(cw, ch, qt, bet + 1, cons)});
    }

    // The upper half of a CTU on the bottom edge: a leaf recorded as a 32x32 CU, or
    // split down to squares.
    TreeDecision bottom_half()
    {
        if (rng_.chance(35)) {
            note("leaf.bottom_half");
            return leaf(leaf_choice(kCtu, kCtu / 2, false, 0, false));
        }
        note("split.bottom_half");
        // The binary depth starts at 1 to count the forced split, which also rules out quad splits
        // anywhere below it.
        return rect(kCtu, kCtu / 2, 0, 1, 0);
    }

    // An 8x8 area coded as four 4x4 luma parts and a chroma pass. route 1: quad split;
    // 2: vertical then horizontal; 3: horizontal then vertical.
    TreeDecision four_parts(int route, uint32_t cons)
    {
        uint32_t child_cons = cons;
        if (l_.p_picture) {
            // 1 restricts the four parts to intra and 2 to inter or direct, so a P picture never
            // mixes the two within one 8x8 area.
            child_cons = 1 + rng_.pick(2);
            note(child_cons == 1 ? "cons.intra" : "cons.inter");
        }
        std::vector<TreeDecision> p;
        // Drawn before the route is looked at, in coding order, so the tree shape does not change
        // how the parts are drawn.
        for (int i = 0; i < 4; i++) p.push_back(leaf(leaf_choice(4, 4, true, child_cons, true)));
        TreeDecision t;
        switch (route) {
        case 1:
            note("parts.quad");
            t = TreeDecision::split_of(TreeDecision::kQuad, std::move(p));
            break;
        case 2:
            note("parts.ver_hor");
            // Columns come first here: p[0] and p[1] are the upper and lower left parts. In the
            // horizontal route they are the two upper parts.
            t = TreeDecision::split_of(TreeDecision::kVer,
                                       {TreeDecision::split_of(TreeDecision::kHor, {p[0], p[1]}),
                                        TreeDecision::split_of(TreeDecision::kHor, {p[2], p[3]})});
            break;
        default:
            note("parts.hor_ver");
            t = TreeDecision::split_of(TreeDecision::kHor,
                                       {TreeDecision::split_of(TreeDecision::kVer, {p[0], p[1]}),
                                        TreeDecision::split_of(TreeDecision::kVer, {p[2], p[3]})});
            break;
        }
        t.cons_mode = l_.p_picture ? child_cons : 0;
        // The chroma pair follows the luma mode of the last part.
        ChromaPassDecision &c = t.chroma;
        // The fourth child of a quad split, or the second child of the second half in a binary
        // route.
        const TreeDecision &last = route == 1 ? t.children[3] : t.children[1].children[1];
        const bool intra = last.leaf.pred == Pred::kIntra;
        // A last part that is not intra counts as luma mode 0, so for it a drawn candidate 0 turns
        // into kChromaDm.
        c.chroma_mode = chroma_mode(intra ? last.leaf.luma_mode : 0);
        note(c.chroma_mode == kChromaDm ? "chroma.pass_dm" : "chroma.pass_candidate");
        // Empty levels mean an uncoded block, so each plane is coded about half the time.
        if (rng_.chance(50)) c.cb = levels(4, "chroma");
        if (rng_.chance(50)) c.cr = levels(4, "chroma");
        note(std::string("cbf.pass") + (c.cb.empty() ? "0" : "1") + (c.cr.empty() ? "0" : "1"));
        return t;
    }

    static TreeDecision leaf(LeafDecision d) { return TreeDecision::leaf_of(std::move(d)); }

    // Draws a luma mode: 20 percent from 0 to 2, 20 percent the previous mode again, 10 percent
    // PCM (for a part, a mode from 0 to 32), and otherwise a mode from 0 to 65.
    uint32_t luma_mode(bool part)
    {
        uint32_t m;
        switch (rng_.pick(10)) {
        case 0: case 1: m = rng_.pick(3); break;      // the most probable modes of empty neighbourhoods
        case 2: case 3: m = last_mode_; break;         // a neighbour's mode
        case 4: m = part ? rng_.pick(33) : kModePcm; break;
        default: m = rng_.pick(66); break;
        }
        // A part can still arrive at PCM, by repeating a larger leaf's mode or through the wide
        // draw, so that result is swapped for a mode from 34 to 65. The swap precedes the store,
        // so last_mode_ holds the mode really used.
        if (part && m == kModePcm) m = 34 + rng_.pick(32);
        last_mode_ = m;
        return m;
    }

    uint32_t chroma_mode(uint32_t luma)
    {
        if (rng_.chance(40)) return kChromaDm;
        const uint32_t c = kChromaCandidates[rng_.pick(4)];
        // The luma mode already has its own code, kChromaDm: with luma 24, a drawn 24 returns that
        // instead.
        return c == luma ? kChromaDm : c;
    }

    // Draws one vector component. Each magnitude class has the same chance, so small values turn
    // up far more often than in an even draw over 0 to 16384.
    int32_t mvd()
    {
        uint32_t m;
        switch (rng_.pick(5)) {
        case 0: m = 0; break;
        case 1: m = rng_.range(1, 5); break;
        case 2: m = rng_.range(6, 64); break;
        case 3: m = rng_.range(65, 1024); break;
        default: m = rng_.range(1025, 1u << 14); break;
        }
        note(m == 0 ? "mvd.zero" : m <= 3 ? "mvd.small" : m <= 64 ? "mvd.mid" : "mvd.large");
        const int32_t v = (int32_t)m * rng_.sign();
        if (v < 0) note("mvd.negative");
        return v;
    }

    // Levels of an n x n block, at least one of them non-zero.
    Levels levels(uint32_t n, const char *what)
    {
        Levels l((size_t)n * n, 0);
        // x and y are the last column and row of the region that may hold levels. Positions
        // outside it stay zero.
        uint32_t x = 0, y = 0;
        switch (rng_.pick(5)) {
        case 0: note("region.dc"); break;
        // The lower bound of 1 keeps this apart from the DC case and needs n of at least 2; the
        // callers pass 4 or more.
        case 1: y = rng_.range(1, n - 1); note("region.column"); break;
        case 2: x = rng_.range(1, n - 1); note("region.row"); break;
        case 3: x = rng_.pick(std::min(n, 4u)); y = rng_.pick(std::min(n, 4u)); note("region.small"); break;
        default: x = rng_.pick(n); y = rng_.pick(n); note("region.any"); break;
        }
        const uint32_t area = (x + 1) * (y + 1);
        note(std::string("region.area") + (area <= 4 ? "4" : area <= 16 ? "16" : "more"));
        // Percentage of positions given a level: sparse, medium or nearly full.
        const uint32_t density = std::array<uint32_t, 3>{8, 35, 90}[rng_.pick(3)];
        // Never returns zero, and the magnitude stays within 32767. About 60 percent of the draws
        // are 1, 5 percent are above 100. The notes count draws, so a level that is later
        // overwritten is still counted.
        auto value = [&] {
            int32_t v;
            switch (rng_.pick(20)) {
            case 0: v = (int32_t)rng_.range(101, 32767); note("level.huge"); break;
            case 1: case 2: v = (int32_t)rng_.range(4, 100); note("level.escape"); break;
            case 3: case 4: v = 3; break;
            case 5: case 6: case 7: v = 2; break;
            default: v = 1; break;
            }
            return v * rng_.sign();
        };
        for (uint32_t r = 0; r <= y; r++)
            for (uint32_t c = 0; c <= x; c++)
                if (rng_.chance(density)) l[r * n + c] = value();
        // The region is as wide and high as drawn: its last row and column are coded.
        l[y * n + rng_.pick(x + 1)] = value();
        // When the region is the DC position alone, both writes hit the same cell and the second
        // replaces the first; the block still ends up non-zero.
        l[rng_.pick(y + 1) * n + x] = value();
        note(std::string(what) + ".n" + std::to_string(n));
        return l;
    }

    std::vector<uint8_t> samples(size_t count)
    {
        std::vector<uint8_t> s(count);
        for (uint8_t &v : s) v = (uint8_t)rng_.pick(256);
        return s;
    }

    // w: the leaf's width, which is its TU size; h: its rows. part: a 4x4 luma part,
    // which must give a TU record (no skip, no PCM) so that the CU's parts cover it.
    LeafDecision leaf_choice(uint32_t w, uint32_t h, bool luma_only, uint32_t cons, bool part)
    {
        LeafDecision d;
        // cons matters only in P pictures: 0 leaves the choice open, 1 forbids inter and 2 forbids
        // intra. In either case at least one kind remains to pick from.
        const bool may_intra = !l_.p_picture || cons != 2;
        const bool may_inter = l_.p_picture && cons != 1;
        enum { kSkipK, kDirectK, kInterK, kIntraK };
        std::vector<int> kinds;
        if (may_inter) {
            if (!part) kinds.push_back(kSkipK);
            kinds.push_back(kDirectK);
            kinds.push_back(kInterK);
        }
        if (may_intra) kinds.push_back(kIntraK);
        const int kind = kinds[rng_.pick((uint32_t)kinds.size())];
        if (kind == kIntraK) {
            d.pred = Pred::kIntra;
            d.luma_mode = luma_mode(part);
            // A luma-only part takes no chroma mode here; four_parts() draws one for the whole 8x8
            // area.
            if (!luma_only) d.chroma_mode = chroma_mode(d.luma_mode);
            note(l_.p_picture ? "pred.intra_in_p" : "pred.intra");
            if (!luma_only) note(d.chroma_mode == kChromaDm ? "chroma.dm" : "chroma.candidate");
        } else {
            d.pred = kind == kSkipK ? Pred::kSkip : kind == kDirectK ? Pred::kDirect : Pred::kInter;
            if (d.pred != Pred::kInter) {
                d.merge_idx = rng_.chance(50) ? 0 : 3;
                note(std::string(d.pred == Pred::kSkip ? "pred.skip" : "pred.direct") + std::to_string(d.merge_idx));
            } else {
                d.ref_idx = rng_.pick(std::max(1u, l_.ref_active_num));
                note(d.ref_idx == 0 ? "pred.inter_ref0" : "pred.inter_ref_more");
                d.mvd = {mvd(), mvd()};
            }
        }
        // A skipped CU carries neither residual nor delta QP, so nothing more is drawn for it.
        if (d.pred == Pred::kSkip) return d;

        const bool pcm = d.pred == Pred::kIntra && d.luma_mode == kModePcm;
        // Chroma is sent as raw samples only if it follows the luma mode. With an explicit chroma
        // mode, a PCM leaf can still get chroma levels below.
        const bool pcm_chroma = pcm && !luma_only && d.chroma_mode == kChromaDm;
        if (pcm) {
            note(pcm_chroma ? "pcm.with_chroma" : "pcm.luma_only");
            note("pcm.size" + std::to_string(w) + "x" + std::to_string(h));
            d.pcm_y = samples((size_t)w * h);
            if (pcm_chroma) {
                // Each chroma plane has half the width and half the rows: a 32x16 leaf has 512
                // luma samples and 128 per chroma plane.
                d.pcm_cb = samples((size_t)w * h / 4);
                d.pcm_cr = samples((size_t)w * h / 4);
            }
        } else if (rng_.chance(60)) {
            // Levels always form a w x w block, so the 32x16 leaf on the bottom edge gets 32x32 of
            // them.
            d.y = levels(w, d.pred == Pred::kIntra ? "luma_intra" : "luma_inter");
        }
        if (!luma_only && !pcm_chroma) {
            if (rng_.chance(45)) d.cb = levels(w / 2, "chroma");
            if (rng_.chance(45)) d.cr = levels(w / 2, "chroma");
        }
        // A merge CU always codes residual, and without chroma that is luma; an inter CU
        // without any codes the zero flag instead.
        if (d.pred == Pred::kDirect && !luma_only && d.y.empty() && d.cb.empty() && d.cr.empty())
            d.y = levels(w, "luma_inter");
        if (d.pred == Pred::kInter && !luma_only && d.y.empty() && d.cb.empty() && d.cr.empty()) note("ctp.zero");
        if (!pcm)
            note(std::string("cbf.") + (d.y.empty() ? "0" : "1") + (d.cb.empty() ? "0" : "1") +
                 (d.cr.empty() ? "0" : "1"));
        // PCM samples do not count as coded residual. A PCM leaf can have a delta QP only through
        // chroma levels.
        const bool coded = !d.y.empty() || !d.cb.empty() || !d.cr.empty();
        if (coded && l_.delta_qp && !l_.fixed_qp && rng_.chance(70)) {
            // The delta stays within -32 to 32, and both limits get a case of their own so that QP
            // wraps are common.
            switch (rng_.pick(4)) {
            case 0: d.delta_qp = 0; break;
            case 1: d.delta_qp = (int32_t)rng_.range(1, 3) * rng_.sign(); break;
            case 2: d.delta_qp = 32 * rng_.sign(); break;
            default: d.delta_qp = (int32_t)rng_.range(1, 32) * rng_.sign(); break;
            }
            note(d.delta_qp == 0 ? "dqp.zero" : d.delta_qp > 0 ? "dqp.positive" : "dqp.negative");
        }
        return d;
    }

    SaoDecision sao(bool left, bool up)
    {
        SaoDecision d;
        // With SAO off for all three components nothing is drawn, so the patch flags affect the
        // draws that follow.
        if (!l_.sao[0] && !l_.sao[1] && !l_.sao[2]) return d;
        const uint32_t m = rng_.pick(4);
        // A merge drawn without its neighbour falls through to explicit parameters, as do draws 0
        // and 3.
        if (m == 1 && left) {
            d.merge = kMergeLeft;
            note("sao.merge_left");
            return d;
        }
        if (m == 2 && up) {
            d.merge = kMergeUp;
            note("sao.merge_up");
            return d;
        }
        static constexpr int kCat1[8] = {1, 0, 2, -1, 3, 4, 5, 6};
        for (int c = 0; c < 3; c++) {
            if (!l_.sao[c]) continue;
            SaoComponent &s = d.comp[c];
            s.mode = rng_.pick(3);
            if (s.mode == kSaoEdge) {
                // The first offset lies in -1 to 6 and the last in -6 to 1, its mirror. The second
                // is 0 or 1, the third 0 or -1.
                s.offsets = {kCat1[rng_.pick(8)], (int)rng_.pick(2), -(int)rng_.pick(2), -kCat1[rng_.pick(8)]};
                s.eo_class = rng_.pick(4);
                note("sao.edge_class" + std::to_string(s.eo_class));
            } else if (s.mode == kSaoBand) {
                for (int &o : s.offsets) o = rng_.chance(15) ? 7 * rng_.sign() : (int)rng_.pick(15) - 7;
                // A fifth of the draws go to the end positions 0 and 31; the rest are spread over
                // the full range.
                s.band = rng_.chance(20) ? (rng_.chance(50) ? 0 : 31) : rng_.pick(32);
                note("sao.band");
            } else {
                note("sao.off");
            }
        }
        return d;
    }

    Rng &rng_;
    RandomStream &out_;
    CtuLayer l_;
    // Last mode drawn by luma_mode(). It is not reset between CTUs, patches or pictures, so it
    // need not belong to a real neighbour.
    uint32_t last_mode_ = 0;
};

class StreamBuilder {
public:
    StreamBuilder(uint64_t seed, const RandomStreamOptions &o)
        : rng_(seed), filter_rng_(seed ^ 0xF1u), opt_(o), chooser_(rng_, out_)
    {
    }

    // Runs once per builder, since the result is moved out at the end.
    RandomStream build()
    {
        out_.max_refs = kMaxDistance + 1;
        // A fifth of the streams start at 250 to 255, so that the index wraps within a few
        // pictures: 254, 255, 0, 1.
        doi_ = rng_.chance(20) ? 250 + rng_.pick(6) : rng_.pick(8);
        for (uint32_t i = 0; i < opt_.pictures; i++) {
            // The first picture must open a sequence, because that is where writer_ is created and
            // seq_ filled, and picture() relies on both.
            if (i == 0 || (opt_.new_sequences && rng_.chance(15))) new_sequence();
            else if (rng_.chance(10)) resend_headers();
            picture(i);
        }
        out_.bytes = nal_.data();
        return std::move(out_);
    }

private:
    void new_sequence()
    {
        Sequence s;
        // A multiple of 32 up to the maximum: max_width 100 gives 32, 64 or 96. A fixed size skips
        // the draw, which shifts the ones after it.
        s.width = opt_.width ? opt_.width : kCtu * (1 + rng_.pick(opt_.max_width / kCtu));
        // Steps of 16 let the last CTU row be half inside the picture, as with a height of 48.
        s.height = opt_.height ? opt_.height : 16 * (1 + rng_.pick(opt_.max_height / 16));
        if (s.height % kCtu) chooser_.note("picture.height_32k16");
        else chooser_.note("picture.height_32k");
        // The visible size lies within the last CTU column and row: one patch column.
        const uint32_t hs = s.width - 2 * rng_.pick(16);
        const uint32_t vs = s.height - 2 * rng_.pick(8);
        SeqHeader &q = s.sqh;
        // Replaces the whole header, so it has to come before the coded size and the other fields
        // are set.
        q = SeqHeader::for_size(hs, vs);
        q.pic_width_in_luma = s.width;
        q.pic_height_in_luma = s.height;
        q.min_qt_size_minus2 = rng_.pick(6);
        // square() and rect() do not consult this limit when they take binary splits, so lowering
        // the range would need a test there.
        q.max_bt_size_minus2 = 3 + rng_.pick(3);
        q.tools.sao_enable_flag = rng_.chance(75);
        q.tools.delta_qp_enable_flag = rng_.chance(75);
        q.rpls_l0.clear();
        const uint32_t sets = 1 + rng_.pick(3);
        for (uint32_t k = 0; k < sets; k++) q.rpls_l0.push_back(random_list());
        q.num_ref_default_active_minus1[0] = rng_.pick(kMaxDistance);
        s.w_lcu = s.width / kCtu;
        s.h_lcu = (s.height + kCtu - 1) / kCtu;
        s.patch_height = rng_.chance(40) ? s.h_lcu : 1 + rng_.pick(s.h_lcu);
        // Applied after the draw, so fixing the patch height leaves the later draws of the
        // sequence in place. A value above the CTU rows gives one patch, and patch() clamps its
        // end.
        if (opt_.patch_height) s.patch_height = opt_.patch_height;
        q.patch_width_minus1 = s.w_lcu - 1;
        q.patch_height_minus1 = s.patch_height - 1;
        s.patch_num = (s.h_lcu + s.patch_height - 1) / s.patch_height;
        if (s.patch_num > 1) chooser_.note("picture.patches_several");
        else chooser_.note("picture.patches_one");

        Pps &p = s.pps;
        p.fixed_qp_flag = rng_.chance(25);
        p.pps_delta_qp_flag = p.fixed_qp_flag == 0 && q.tools.delta_qp_enable_flag ? rng_.chance(80) : 0;
        p.log2_cu_qp_group_minus3 = 1;
        p.loop_filter_disable_flag = rng_.chance(25);
        p.loop_filter_param_flag = p.loop_filter_disable_flag ? 0 : rng_.chance(50);
        q.cross_patch_filter_flag = filter_rng_.chance(50);
        chooser_.note(q.cross_patch_filter_flag ? "sequence.cross_patch_open" : "sequence.cross_patch_closed");

        // p and q refer to the local s, so the copy is made once both headers are complete;
        // resend_headers() below then writes from seq_.
        seq_ = s;
        out_.max_width = std::max(out_.max_width, s.width);
        out_.max_height = std::max(out_.max_height, s.height);
        CtuLayer l;
        l.width = s.width;
        l.height = s.height;
        l.min_qt_size = q.min_qt_size_minus2 + 2;
        l.max_bt_size = q.max_bt_size_minus2 + 2;
        l.patch_rows = s.patch_num;
        // One writer for the whole stream: its CU and TU records carry over as the
        // decoder's do.
        if (writer_)
            writer_->set_layer(l);
        else
            writer_ = std::make_unique<CtuWriter>(l);
        resend_headers();
    }

    // Sends the current headers again unchanged. A change of parameters goes through
    // new_sequence() instead.
    void resend_headers()
    {
        BitWriter sq;
        write_seq_header(sq, seq_.sqh);
        nal_.nal_rbsp(7, sq);
        BitWriter pp;
        write_pps(pp, seq_.pps, seq_.sqh);
        nal_.nal_rbsp(8, pp);
    }

    // One to three distances from 1 to 3, drawn independently, so a list such as 2, 2, 1 with a
    // repeat is possible.
    Rpl random_list()
    {
        std::vector<int32_t> d;
        const uint32_t n = 1 + rng_.pick(kMaxDistance);
        for (uint32_t k = 0; k < n; k++) d.push_back((int32_t)rng_.range(1, kMaxDistance));
        Rpl r;
        for (int32_t v : d) r.entries.push_back({0, (uint32_t)v, 0});
        return r;
    }

    void picture(uint32_t index)
    {
        const SeqHeader &q = seq_.sqh;
        const bool p = opt_.p_pictures && index > 0 && rng_.chance(65);
        PicHeader ph = p ? PicHeader::inter(doi_) : PicHeader::intra(doi_);
        chooser_.note(p ? "picture.p" : "picture.i");
        uint32_t ref_pic_num;
        ph.rpl_l0_idx_present_flag = rng_.chance(60);
        if (ph.rpl_l0_idx_present_flag) {
            ph.rpl_l0_idx = rng_.pick((uint32_t)q.rpls_l0.size());
            ref_pic_num = (uint32_t)q.rpls_l0[ph.rpl_l0_idx].entries.size();
        } else {
            ph.rpl_l0 = random_list();
            ph.rpl_l1 = random_list();
            ref_pic_num = (uint32_t)ph.rpl_l0.entries.size();
        }
        // The default count is capped by the chosen list: a default of 3 with a one-entry list
        // gives 1. The override below replaces it with 1 to 16.
        uint32_t active = std::min(q.num_ref_default_active_minus1[0] + 1, ref_pic_num);
        if (p && rng_.chance(40)) {
            ph.ref_active_override_flag = 1;
            ph.num_ref_active_minus1 = rng_.pick(16);
            active = ph.num_ref_active_minus1 + 1;
            chooser_.note("picture.active_override");
        }
        // A fifth of the pictures take a QP near an end, 0 to 2 or 61 to 63, where wraps are most
        // likely.
        ph.pic_qp = rng_.chance(20) ? (rng_.chance(50) ? rng_.pick(3) : 61 + rng_.pick(3)) : rng_.pick(64);
        if (rng_.chance(50)) {
            ph.no_chroma_qp_offset_flag = 0;
            ph.pic_cb_qp_offset = (int32_t)rng_.pick(33) - 16;
            ph.pic_cr_qp_offset = (int32_t)rng_.pick(33) - 16;
        }
        if (seq_.pps.loop_filter_param_flag) {
            ph.lf_alpha_offset = (int32_t)rng_.pick(17) - 8;
            ph.lf_beta_offset = (int32_t)rng_.pick(17) - 8;
            // Offsets that reach past the tables' ends, by the longest codes too.
            static constexpr int32_t kFar[] = {63, -64, 1000, -1000, INT32_MAX, -INT32_MAX};
            if (filter_rng_.chance(20)) {
                ph.lf_alpha_offset = kFar[filter_rng_.pick(6)];
                ph.lf_beta_offset = kFar[filter_rng_.pick(6)];
                chooser_.note("picture.lf_offsets_far");
            }
        }
        // Chroma offsets beyond 8 bits: the decoder keeps the low byte.
        if (ph.no_chroma_qp_offset_flag == 0 && filter_rng_.chance(15)) {
            static constexpr int32_t kWide[] = {127, -128, 200, -300, 1000, -129};
            ph.pic_cb_qp_offset = kWide[filter_rng_.pick(6)];
            ph.pic_cr_qp_offset = kWide[filter_rng_.pick(6)];
            chooser_.note("picture.chroma_offsets_wide");
        }
        BitWriter hb;
        write_pic_header(hb, ph, q, seq_.pps);
        nal_.nal_rbsp(3, hb);

        ExpectedPicture e;
        e.decode_order_index = doi_;
        e.p_picture = p;
        e.width = seq_.width;
        e.height = seq_.height;
        e.display_width = q.horizontal_size;
        e.display_height = q.vertical_size;
        e.patches = seq_.patch_num;

        // Starts from the writer's layer to keep the sequence's fields and changes just those that
        // belong to the picture.
        CtuLayer l = writer_->layer();
        l.p_picture = p;
        l.ref_active_num = p ? active : 0;
        // The cast keeps the low byte as a signed value: 200 becomes -56 and -300 becomes -44. The
        // header above carries the full number.
        l.cb_qp_offset = (int8_t)ph.pic_cb_qp_offset;
        l.cr_qp_offset = (int8_t)ph.pic_cr_qp_offset;
        const bool group = seq_.pps.fixed_qp_flag == 0 && q.tools.delta_qp_enable_flag && seq_.pps.pps_delta_qp_flag;
        l.delta_qp = group;
        // 256 is the area of a 16x16 group, matching log2_cu_qp_group_minus3 = 1 in
        // new_sequence(): 1 + 3 = 4 and 16 * 16 = 256. The two must change together.
        l.cu_qp_group_size = group ? 256 : 0;
        writer_->set_layer(l);
        writer_->new_picture();
        for (uint32_t k = 0; k < seq_.patch_num; k++) patch(k, ph, e);
        // Taken after the last patch, while the writer still holds this picture's results.
        e.cu_stat = writer_->cu_stat();
        e.maps = writer_->maps();
        out_.pictures.push_back(std::move(e));
        doi_ = (doi_ + 1) % 256;
    }

    void patch(uint32_t idx, const PicHeader &ph, ExpectedPicture &e)
    {
        const SeqHeader &q = seq_.sqh;
        PatchHeader h;
        h.patch_idx = idx;
        if (seq_.pps.fixed_qp_flag == 0) {
            h.patch_fixed_qp = rng_.chance(25);
            h.patch_qp = rng_.chance(25) ? (rng_.chance(50) ? rng_.pick(4) : 60 + rng_.pick(4)) : rng_.pick(64);
        }
        for (uint32_t &s : h.patch_sao_enable) s = q.tools.sao_enable_flag ? rng_.chance(70) : 0;

        CtuLayer l = writer_->layer();
        l.fixed_qp = seq_.pps.fixed_qp_flag || h.patch_fixed_qp;
        // Under a fixed QP the patch header's own QP is left undrawn and the picture QP applies to
        // each patch.
        l.patch_qp = seq_.pps.fixed_qp_flag ? ph.pic_qp : h.patch_qp;
        for (int c = 0; c < 3; c++) l.sao[c] = h.patch_sao_enable[c] != 0;
        writer_->set_layer(l);
        // The chooser gets the same layer as the writer, so that it draws nothing the patch's
        // syntax cannot carry.
        chooser_.set_layer(l);
        writer_->begin_patch(idx);

        const uint32_t r0 = idx * seq_.patch_height;
        // The last patch may be short: with 5 rows and patches of 2, patch 2 covers row 4 alone.
        const uint32_t r1 = std::min(r0 + seq_.patch_height, seq_.h_lcu);
        for (uint32_t ry = r0; ry < r1; ry++) {
            for (uint32_t rx = 0; rx < seq_.w_lcu; rx++) {
                // The upper neighbour is tested against the patch's first row, not the picture's,
                // so SAO never merges across a patch boundary.
                const CtuDecision d = chooser_.ctu(ry, rx > 0, ry > r0);
                const bool last = ry + 1 == r1 && rx + 1 == seq_.w_lcu;
                const CtuRecord &rec = writer_->write_ctu(rx, ry, d, last);
                // The chooser is meant to stay within what a decoder accepts, so a refusal is an
                // error in this program and ends the generation.
                if (writer_->refused()) throw std::logic_error("svac3w: a random CTU the decoder refuses");
                chooser_.note_wraps(d.tree, rec);
                ExpectedCtu c;
                c.rx = rx;
                c.ry = ry;
                c.record = rec;
                c.sao = writer_->maps().sao[ry * seq_.w_lcu + rx];
                e.ctus.push_back(std::move(c));
                out_.ctus++;
            }
        }
        out_.bins += writer_->patch_bins();
        const std::array<uint32_t, kNumContexts> words = writer_->context_words();
        // A context with a non-zero count was used in this patch. The flags gather over the whole
        // stream and are never cleared.
        for (int i = 0; i < kNumContexts; i++)
            if (Context::unpack(words[i]).cnt != 0) out_.contexts_used[i] = true;

        // The patch data starts at the next byte; the bits up to it are not read.
        BitWriter bw;
        write_patch_header(bw, h, q, seq_.pps);
        if (!bw.byte_aligned()) {
            // After 13 header bits, 13 % 8 = 5 leaves 3 bits to fill, with zero or a value from 0
            // to 7.
            const int pad = 8 - (int)(bw.bit_count() % 8);
            bw.u(pad, rng_.chance(50) ? 0 : rng_.pick(1u << pad));
        } else {
            chooser_.note("patch.header_aligned");
        }
        bw.bytes(writer_->patch_bytes());
        nal_.nal(kPatchTypes[rng_.pick(4)], bw.data());
    }

    Rng rng_;
    // The cross-patch flag and the far offsets come from a generator of their own: they
    // change no CTU syntax element, so every seed keeps the CTUs it had.
    Rng filter_rng_;
    RandomStreamOptions opt_;
    RandomStream out_;
    CtuChooser chooser_;
    NalStream nal_;
    Sequence seq_;
    // Created by the first sequence, since its constructor needs a layer, and then kept to the end
    // of the stream.
    std::unique_ptr<CtuWriter> writer_;
    uint32_t doi_ = 0;
};

} // namespace

RandomStream random_stream(uint64_t seed, const RandomStreamOptions &options)
{
    // A fixed width or height of 0 passes and means that the size is drawn. A width of 48 is
    // refused, while a height of 48 is accepted. The maxima must hold at least one step, as the
    // smallest picture drawn is 32x16.
    if (options.max_width < kCtu || options.max_height < 16 || options.width % kCtu || options.height % 16)
        throw std::invalid_argument("svac3w: random stream sizes");
    return StreamBuilder(seed, options).build();
}

} // namespace svac3w

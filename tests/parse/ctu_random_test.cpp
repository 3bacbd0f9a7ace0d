// Random pictures of CTUs with square leaves, written from random decisions by the CTU
// writer and parsed back: every CU and TU record, coefficient, SAO record, map entry and
// statistics counter agrees with the writer's model, and the patch ends where it should.
#include <random>

#include "parse/ctu_bench.h"

namespace {

using namespace ctu_test;
using svac3w::ChromaPassDecision;
using svac3w::CtuLayer;
using svac3w::SaoComponent;

// Draws the decisions for one picture from a single random stream. ctu() picks the SAO record and
// the coding tree, and square(), parts() and bottom_half() build shapes whose leaves
// leaf_decision() fills. A picture is fixed by its seed and layer, so adding, removing or moving
// one draw changes everything drawn after it for that seed.
class Generator {
public:
    Generator(u32 seed, const CtuLayer &l) : rng_(seed), l_(l) {}

    // n must be at least 1: n - 1 wraps for 0 and the result could be any u32.
    u32 pick(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(rng_); }
    bool chance(u32 percent) { return pick(100) < percent; }

    // Static with an engine of its own, because the constructor already needs the finished layer.
    static CtuLayer layer(u32 seed)
    {
        std::mt19937 rng(seed);
        auto pick = [&](u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(rng); };
        CtuLayer l;
        l.width = 32 * (1 + pick(3));
        // Steps of 16 rows, so an odd multiple leaves a bottom CTU row with only its upper half in
        // the picture: 48 rows are one full CTU row and one half.
        l.height = 16 * (1 + pick(6));
        l.p_picture = pick(2);
        // A log2 size from 2 to 7. From 5 upwards square() never splits by quad, as even a 32x32
        // node is not larger than 1 << 5.
        l.min_qt_size = 2 + pick(6);
        l.ref_active_num = 1 + pick(4);
        for (bool &s : l.sao) s = pick(3) != 0;
        l.fixed_qp = pick(4) == 0;
        l.patch_qp = pick(64);
        l.delta_qp = pick(4) != 0;
        static constexpr u32 kGroups[] = {0, 64, 256, 1024};
        l.cu_qp_group_size = l.delta_qp ? kGroups[pick(4)] : 0;
        l.cb_qp_offset = (i8)((i32)pick(33) - 16);
        l.cr_qp_offset = (i8)((i32)pick(33) - 16);
        return l;
    }

    CtuDecision ctu(u32 rx, u32 ry)
    {
        CtuDecision d;
        d.sao = sao(rx > 0, ry > 0);
        if (ry * 32 + 32 > l_.height) {
            // Only the upper half of the CTU lies inside the picture.
            d.tree = hor({bottom_half()});
        } else {
            d.tree = square(32, 0, 0, 0);
        }
        return d;
    }

private:
    svac3w::SaoDecision sao(bool left, bool up)
    {
        svac3w::SaoDecision d;
        if (!l_.sao[0] && !l_.sao[1] && !l_.sao[2]) return d;
        const u32 m = pick(4);
        // Half of the draws ask for a merge, but one without the neighbour it copies falls through
        // to explicit parameters, as do 0 and 3.
        if (m == 1 && left) {
            d.merge = svac3w::kMergeLeft;
            return d;
        }
        if (m == 2 && up) {
            d.merge = svac3w::kMergeUp;
            return d;
        }
        for (int c = 0; c < 3; c++) {
            if (!l_.sao[c]) continue;
            SaoComponent &s = d.comp[c];
            s.mode = pick(3);
            // Holds each value from -1 to 6 once, so the first offset lies in -1..6 and the
            // negated last one in -6..1.
            static constexpr int kCat1[8] = {1, 0, 2, -1, 3, 4, 5, 6};
            if (s.mode == svac3w::kSaoEdge) {
                s.offsets = {kCat1[pick(8)], (int)pick(2), -(int)pick(2), -kCat1[pick(8)]};
                s.eo_class = pick(4);
            } else if (s.mode == svac3w::kSaoBand) {
                for (int &o : s.offsets) o = (int)pick(15) - 7;
                s.band = pick(32);
            }
        }
        return d;
    }

    Levels levels(u32 n)
    {
        Levels l((size_t)n * n, 0);
        // Levels stay inside the top-left rectangle up to this column and row, which varies where
        // the last nonzero level falls; a bound of 0 leaves a single column or row.
        const u32 last_col = chance(20) ? 0 : pick(n);
        const u32 last_row = chance(20) ? 0 : pick(n);
        // At most 12 writes and no more than the rectangle has positions: last_col 0 and last_row
        // 2 give 1 to 3. Positions may repeat and overwrite each other, so fewer levels can
        // remain, but at least one does.
        const u32 count = 1 + pick(std::min(12u, (last_col + 1) * (last_row + 1)));
        for (u32 k = 0; k < count; k++) {
            const u32 r = pick(last_row + 1);
            const u32 c = pick(last_col + 1);
            i32 v = 1 + (i32)pick(3);
            if (chance(10)) v = 4 + (i32)pick(300);
            if (chance(1)) v = 40000 + (i32)pick(100000);  // kept to its low 16 bits
            l[r * n + c] = chance(50) ? -v : v;
        }
        return l;
    }

    std::vector<u8> samples(u32 count)
    {
        // One draw in five takes a random length from 0 to count, so blocks with missing samples
        // are covered too.
        std::vector<u8> s(chance(20) ? pick(count + 1) : count);
        for (u8 &v : s) v = (u8)pick(256);
        return s;
    }

    u32 chroma_mode() { return chance(50) ? svac3w::kChromaDm : std::array<u32, 4>{0, 24, 12, 2}[pick(4)]; }

    // size: the leaf's width, which is its TU size; height: its rows.
    LeafDecision leaf_decision(u32 size, bool luma_only, u32 cons, u32 height = 0)
    {
        LeafDecision d;
        // cons is 0 for a free choice, 1 for intra only and 2 for inter only; outside P pictures
        // every leaf is intra.
        const bool may_intra = !l_.p_picture || cons != 2;
        const bool may_inter = l_.p_picture && cons != 1;
        // Kinds 0 to 2 are skip, direct and inter, 3 is intra. Drawing from 3 instead of 4 drops
        // intra, and without inter the kind is 3 with no draw.
        u32 kind = may_inter ? pick(may_intra ? 4 : 3) : 3;
        if (kind == 3) {
            d.pred = Pred::kIntra;
            d.luma_mode = chance(8) ? svac3w::kModePcm : pick(66);
            if (!luma_only) d.chroma_mode = chroma_mode();
        } else {
            d.pred = kind == 0 ? Pred::kSkip : kind == 1 ? Pred::kDirect : Pred::kInter;
            d.merge_idx = chance(50) ? 0 : 3;
            if (d.pred == Pred::kInter) {
                d.ref_idx = pick(l_.ref_active_num);
                for (i32 &v : d.mvd) v = chance(30) ? 0 : ((i32)pick(chance(20) ? 5000 : 8) * (chance(50) ? -1 : 1));
            }
        }
        if (d.pred == Pred::kSkip) return d;
        const bool pcm = d.pred == Pred::kIntra && d.luma_mode == svac3w::kModePcm;
        // Chroma derived from a PCM luma mode is PCM as well and gets samples instead of levels.
        // With an explicit chroma mode, a PCM leaf can still have coded chroma.
        const bool pcm_chroma = pcm && !luma_only && d.chroma_mode == svac3w::kChromaDm;
        // Only PCM sample counts follow the real height: a 32x16 leaf has 512 luma and 128 samples
        // per chroma block, while its levels still fill a 32x32 TU.
        const u32 rows = height ? height : size;
        if (pcm) {
            d.pcm_y = samples(size * rows);
            if (pcm_chroma) {
                d.pcm_cb = samples(size * rows / 4);
                d.pcm_cr = samples(size * rows / 4);
            }
        } else if (chance(60)) {
            d.y = levels(size);
        }
        if (!luma_only && !pcm_chroma) {
            if (chance(40)) d.cb = levels(size / 2);
            if (chance(40)) d.cr = levels(size / 2);
        }
        // A merge CU always codes residual; without chroma that is luma.
        if (d.pred == Pred::kDirect && d.cb.empty() && d.cr.empty() && d.y.empty()) d.y = levels(size);
        // The delta QP is coded along with residual, so a leaf without levels keeps the default;
        // PCM samples do not count as residual. One delta in ten ranges over -66..66 to reach the
        // wrapping, the others over -4..4.
        const bool coded = !d.y.empty() || !d.cb.empty() || !d.cr.empty();
        if (coded && l_.delta_qp && !l_.fixed_qp && chance(60))
            d.delta_qp = chance(10) ? (i32)pick(133) - 66 : (i32)pick(9) - 4;
        return d;
    }

    // An 8x8 area coded as four 4x4 luma parts and one chroma pass.
    TreeDecision parts(u32 cons, bool quad_ok)
    {
        // The parts are in decoding order, not by position: p[1] is the lower-left block when the
        // vertical split comes first and the upper-right one in the other two shapes.
        std::vector<TreeDecision> p;
        for (int i = 0; i < 4; i++) p.push_back(leaf(leaf_decision(4, true, cons)));
        // The chroma pass needs a TU record: a part that is neither skipped nor PCM.
        auto has_tu = [](const TreeDecision &t) {
            return t.leaf.pred != Pred::kSkip && (t.leaf.pred != Pred::kIntra || t.leaf.luma_mode != svac3w::kModePcm);
        };
        while (std::none_of(p.begin(), p.end(), has_tu)) p[pick(4)].leaf = leaf_decision(4, true, cons);
        TreeDecision t;
        switch (pick(quad_ok ? 3 : 2)) {
        case 0: t = ver({hor({p[0], p[1]}), hor({p[2], p[3]})}); break;
        case 1: t = hor({ver({p[0], p[1]}), ver({p[2], p[3]})}); break;
        default: t = quad(p); break;
        }
        ChromaPassDecision &c = t.chroma;
        c.chroma_mode = chroma_mode();
        if (chance(50)) c.cb = levels(4);
        if (chance(50)) c.cr = levels(4);
        // Drawn whatever the chroma mode, since a derived mode can turn out to be PCM through the
        // luma modes of the parts.
        c.pcm_cb = samples(16);
        c.pcm_cr = samples(16);
        return t;
    }

    // A square node and everything below it, down to square leaves only.
    TreeDecision square(u32 size, u32 qt, u32 bet, u32 cons)
    {
        // A quad split needs a node above the minimum size and no binary split above it, which bet
        // counts in levels.
        const bool quad_ok = size > (1u << l_.min_qt_size) && bet == 0;
        // A 32x32 node has a fifth choice, a second chance of a quad split, so that large leaves
        // do not dominate. Where no quad split is allowed, choice 1 becomes a leaf and choice 4
        // the horizontal split.
        const u32 choice = pick(size == 32 ? 5 : 4);
        if (size == 4 || choice == 0) return leaf(leaf_decision(size, false, cons));
        u32 child_cons = cons;
        // A split 8x8 node of a P picture commits all four parts to intra (1) or inter (2); an 8x8
        // leaf has returned above and keeps a free choice.
        if (l_.p_picture && size == 8) child_cons = 1 + pick(2);
        TreeDecision t;
        if (size == 8) {
            t = parts(child_cons, quad_ok);
        } else if (choice == 1 || (choice == 4 && quad_ok)) {
            if (!quad_ok) return leaf(leaf_decision(size, false, cons));
            t = quad({square(size / 2, qt + 1, bet, cons), square(size / 2, qt + 1, bet, cons),
                      square(size / 2, qt + 1, bet, cons), square(size / 2, qt + 1, bet, cons)});
        } else if (choice == 2) {
            // Halves split the other way: four squares of half the size, by columns.
            auto half = [&] { return hor({square(size / 2, qt, bet + 2, cons), square(size / 2, qt, bet + 2, cons)}); };
            t = ver({half(), half()});
        } else {
            auto half = [&] { return ver({square(size / 2, qt, bet + 2, cons), square(size / 2, qt, bet + 2, cons)}); };
            t = hor({half(), half()});
        }
        t.cons_mode = l_.p_picture && size == 8 ? child_cons : 0;
        return t;
    }

    // The upper 32x16 half of a CTU on a picture's bottom edge.
    TreeDecision bottom_half()
    {
        switch (pick(3)) {
        case 0: return leaf(leaf_decision(32, false, 0, 16));
        // The depth of 2 counts the CTU's own horizontal split and this vertical one; being
        // nonzero, it also rules out quad splits below.
        case 1: return ver({square(16, 0, 2, 0), square(16, 0, 2, 0)});
        default: {
            // Each row is 32x8, halved twice into four 8x8 squares. With the CTU's split and the
            // one into rows that makes four binary levels, hence the 4.
            auto row = [&] {
                auto pair = [&] { return ver({square(8, 0, 4, 0), square(8, 0, 4, 0)}); };
                return ver({pair(), pair()});
            };
            return hor({row(), row()});
        }
        }
    }

    std::mt19937 rng_;
    // A reference, so the layer must outlive the generator.
    const CtuLayer &l_;
};

TEST(CtuRandomRoundTrip, PicturesOfSquareLeaves)
{
    for (u32 seed = 1; seed <= 300; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const CtuLayer l = Generator::layer(seed);
        // The multiplied seed keeps the decisions from replaying the sequence that drew the layer.
        Generator g(seed * 7919, l);
        const u32 w = l.width / 32;
        // Rounds up so that a half CTU row counts: 48 rows give 2.
        const u32 h = (l.height + 31) / 32;
        std::vector<CtuDecision> ctus;
        for (u32 a = 0; a < w * h; a++) ctus.push_back(g.ctu(a % w, a / w));
        round_trip(l, ctus);
        // A fatal assertion inside a helper only leaves that helper, so the loop has to check for
        // it to stop at the first broken picture.
        if (HasFatalFailure()) return;
    }
}

} // namespace

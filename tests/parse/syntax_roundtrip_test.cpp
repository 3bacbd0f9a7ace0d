// Random sequences of syntax elements with random neighbour states, written by the
// stream writer's binarisers and read back by the element decoders: every value and,
// after every element, all 212 context words agree.
#include <random>

#include "loopfilter/sao_param.h"
#include "parse/syntax_bench.h"

namespace {

using namespace syntax_test;

// Count must stay last, as the generator draws a kind below it. A new kind needs a case in
// Generator::op, write and decode, and its contexts added to the expected set at the end of the
// test. Reordering the kinds changes the sequence that every seed produces.
enum class Kind {
    SaoMerge, SaoMode, SaoOffset, SaoEoClass, SaoBoPos,
    Split, BtSplit, SplitMode, SplitDir, ConsMode, Skip, Direct, PredMode, SkipIdx, RefIdx, AbsMvd, SignMvd,
    IntraDir, IntraDirC,
    CtpZero, Cbf, DeltaQp,
    Count
};

// One element with all the inputs that its writer and decoder need; only the fields of its kind
// carry meaning.
struct Op {
    Kind kind;
    svac3_tree_node node{};
    bool left = false, up = false;   // SAO neighbour CTUs
    u8 sao_mode = 0;
    std::array<int, 4> offsets{};
    u32 second = 0;                  // band value after the first band
    u8 refs = 0;
    u32 hor = 0;
    std::array<u8, 2> mpm{};
    u8 luma = 0;
    u32 comp = 0;
    i32 dqp_cnt = 0;
    // What decode() must return for this element: packed offsets for SaoOffset, the first band
    // alone for SaoBoPos, and a signed number for DeltaQp.
    i64 value = 0;
};

// Packs four offsets into one comparable number, one hexadecimal digit each, offset by 8. Each
// must lie in -8 to 7: {1, 0, 0, -1} has the digits 9, 8, 8, 7 and gives 0x9887. In that range the
// result is not negative, so it cannot equal the -1 that decode() returns for a failure.
i64 pack_offsets(const std::array<int, 4> &o)
{
    i64 v = 0;
    for (int x : o) v = v * 16 + (x + 8);
    return v;
}

struct Sequence {
    std::vector<Op> ops;
    // Kept per element so that a context going wrong is reported at the element that caused it,
    // not at the end of the sequence.
    std::vector<std::array<u32, SBAC_CTX_NUM>> words;  // the writer's, after each op
    std::vector<u8> bytes;
    std::set<u32> touched;
    // Also the number of log lines the decoder is expected to write for the sequence.
    size_t tails = 0;  // band positions with a non-zero second value
};

class Generator {
public:
    Generator(u32 seed, Bench &b) : rng_(seed)
    {
        // Random maps, a third of the units not yet decoded.
        for (u32 u = 0; u < Bench::kW4 * Bench::kH4; u++) {
            // Orders up to 1999 against node orders up to 2499 produce neighbours on both sides of
            // the node in decoding order, besides those marked as not decoded.
            b.decode_order[u] = pick(3) == 0 ? 0xFFFFFFFFu : pick(2000);
            b.log2w[u] = (u8)(2 + pick(4));
            b.log2h[u] = (u8)(2 + pick(4));
            b.skip[u] = (u8)pick(2);
            // Two in five units are not intra; the rest take one of the 66 modes, including 0.
            b.ipm[u] = pick(5) < 2 ? (i8)-1 : (i8)pick(66);
        }
    }

    // Gives 0 to n - 1; n must not be 0. Each call advances the generator, so adding, removing or
    // moving a call changes everything drawn after it.
    u32 pick(u32 n) { return (u32)(rng_() % n); }

    svac3_tree_node node()
    {
        svac3_tree_node n{};
        // Starts at 1 so that the units to the left (unit_idx - 1) and above (unit_idx - kW4) are
        // always inside the maps.
        const u32 x4 = 1 + pick(Bench::kW4 - 1), y4 = 1 + pick(Bench::kH4 - 1);
        n.x = x4 * 4;
        n.y = y4 * 4;
        n.unit_idx = y4 * Bench::kW4 + x4;
        // Shapes up to 128 reach the contexts that 32x32 CTUs never use.
        n.log2_width = (u8)(2 + (pick(8) == 0 ? pick(6) : pick(4)));
        n.log2_height = (u8)(2 + (pick(8) == 0 ? pick(6) : pick(4)));
        // The largest side is 128, which still fits in eight bits.
        n.width = (u8)(1u << n.log2_width);
        n.height = (u8)(1u << n.log2_height);
        n.decode_order = pick(2500);
        n.left_avail = (u8)pick(2);
        n.up_avail = (u8)pick(2);
        return n;
    }

    // Draws one element with a value that the writer can code, since an invalid one might throw or
    // break the round trip. A node is drawn for every kind, even for those that do not use it.
    Op op()
    {
        Op o;
        o.kind = (Kind)pick((u32)Kind::Count);
        o.node = node();
        switch (o.kind) {
        case Kind::SaoMerge: {
            o.left = pick(2);
            o.up = pick(2);
            // A merge direction is offered only if that neighbour is present.
            std::vector<u32> choices = {SAO_MERGE_NONE};
            if (o.left) choices.push_back(SAO_MERGE_LEFT);
            if (o.up) choices.push_back(SAO_MERGE_UP);
            o.value = choices[pick((u32)choices.size())];
            break;
        }
        case Kind::SaoMode: o.value = pick(3); break;
        case Kind::SaoOffset:
            o.sao_mode = pick(2) ? SAO_MODE_BO : SAO_MODE_EO;
            // Band offsets are -7 to 7 with zeros made frequent. Edge offsets have a range per
            // position: -1 to 6, 0 to 1, -1 to 0 and -6 to 1.
            if (o.sao_mode == SAO_MODE_BO) {
                for (int &x : o.offsets) x = pick(3) == 0 ? 0 : (int)pick(15) - 7;
            } else {
                static const int cat1[8] = {1, 0, 2, -1, 3, 4, 5, 6};
                o.offsets = {cat1[pick(8)], (int)pick(2), -(int)pick(2), -cat1[pick(8)]};
            }
            o.value = pack_offsets(o.offsets);
            break;
        case Kind::SaoEoClass: o.value = pick(4); break;
        case Kind::SaoBoPos:
            o.value = pick(32);
            // Mostly 0; the other values are the tails that the decoder logs.
            o.second = pick(5) == 0 ? pick(15) : 0;
            break;
        case Kind::SplitDir:
            // The two shapes of their own are rare among random shapes.
            if (pick(5) == 0) {
                // Sets 64x128 or 128x64, and updates width and height as well so the node stays
                // consistent.
                const bool tall = pick(2);
                o.node.log2_width = tall ? 6 : 7;
                o.node.log2_height = tall ? 7 : 6;
                o.node.width = (u8)(1u << o.node.log2_width);
                o.node.height = (u8)(1u << o.node.log2_height);
            }
            o.value = pick(2);
            break;
        case Kind::Split:
        case Kind::BtSplit:
        case Kind::SplitMode:
        case Kind::Skip:
        case Kind::Direct:
        case Kind::CtpZero:
        case Kind::SignMvd: o.value = pick(2); break;
        case Kind::ConsMode: o.value = 1 + pick(2); break;
        case Kind::PredMode: o.value = pick(2) ? MODE_INTRA : MODE_INTER; break;
        case Kind::SkipIdx: o.value = pick(2) ? 0 : 3; break;
        case Kind::RefIdx:
            o.refs = (u8)pick(17);
            // With fewer than two references the index can only be 0, and pick(0) would divide by
            // zero.
            o.value = o.refs > 1 ? pick(o.refs) : 0;
            break;
        case Kind::AbsMvd: {
            o.hor = pick(2);
            const u32 r = pick(10);
            // Layered ranges, because a uniform draw would almost never give a magnitude below 3,
            // where the code ends in its context bins. Half are 0 to 5, three in ten are below
            // 1000, one in ten below 2^20 and one in ten span the full range.
            o.value = r < 5 ? pick(6) : r < 8 ? pick(1000) : r < 9 ? pick(1u << 20) : pick(MAX_ABS_MVD + 1);
            break;
        }
        case Kind::IntraDir: {
            const u32 a = pick(66);
            u32 c = pick(65);
            // Drawing from 65 and stepping past a gives a different second mode without a retry:
            // with a = 10, a draw of 10 becomes 11. The pair is then stored in ascending order.
            if (c >= a) c++;
            o.mpm = {(u8)std::min(a, c), (u8)std::max(a, c)};
            // Most probable modes often, so both branches run.
            const u32 r = pick(4);
            o.value = r == 0 ? o.mpm[0] : r == 1 ? o.mpm[1] : pick(66);
            break;
        }
        case Kind::IntraDirC: {
            static const u8 cands[4] = {0, 24, 12, 2};
            o.luma = pick(2) ? cands[pick(4)] : (u8)pick(66);
            // The luma mode is always a valid choice and is left out of the candidates so it
            // appears once. A luma mode from the list thus leaves four choices, any other five.
            std::vector<u32> choices = {o.luma};
            for (u8 m : cands)
                if (m != o.luma) choices.push_back(m);
            o.value = choices[pick((u32)choices.size())];
            break;
        }
        case Kind::Cbf:
            o.comp = pick(3);
            o.value = pick(2);
            break;
        case Kind::DeltaQp:
            o.dqp_cnt = (i32)pick(6);
            // Half are zero, the rest -66 to 66, which reaches the longest run, where the closing
            // 1 is dropped.
            o.value = pick(2) ? 0 : (i64)pick(133) - 66;
            break;
        case Kind::Count: break;
        }
        return o;
    }

private:
    std::mt19937 rng_;
};

// Sends one element to the matching binariser call. It must give the writer the same inputs that
// decode() gives the decoder, or the two would choose different contexts.
void write(svac3w::Binariser &w, const Op &o, const svac3w::NeighbourMaps &m)
{
    const svac3w::Node n = writer_node(o.node);
    const u32 v = (u32)o.value;
    switch (o.kind) {
    case Kind::SaoMerge: w.sao_merge_mode(o.left, o.up, v); break;
    case Kind::SaoMode: w.sao_mode(v); break;
    case Kind::SaoOffset: w.sao_offset(o.sao_mode == SAO_MODE_BO ? svac3w::kSaoBand : svac3w::kSaoEdge, o.offsets); break;
    case Kind::SaoEoClass: w.sao_eo_class(v); break;
    case Kind::SaoBoPos: w.sao_bo_position(v, o.second); break;
    case Kind::Split: w.split_flag(n, m, v); break;
    case Kind::BtSplit: w.bt_split_flag(n, m, v); break;
    case Kind::SplitMode: w.split_mode(n, m, v); break;
    case Kind::SplitDir: w.split_dir(n, v); break;
    case Kind::ConsMode: w.cons_mode(v); break;
    case Kind::Skip: w.skip_flag(n, m, v); break;
    case Kind::Direct: w.direct_flag(n, v); break;
    case Kind::PredMode: w.pred_mode(n, m, v == MODE_INTRA ? 0 : 1); break;
    case Kind::SkipIdx: w.skip_idx(v); break;
    case Kind::RefIdx: w.refidx(o.refs, v); break;
    case Kind::AbsMvd: w.abs_mvd(o.hor, v); break;
    case Kind::SignMvd: w.sign_mvd(v); break;
    case Kind::IntraDir: w.intra_dir(o.mpm, v); break;
    case Kind::IntraDirC: w.intra_dir_c(o.luma, v); break;
    case Kind::CtpZero: w.ctp_zero_flag(n, v); break;
    case Kind::Cbf: w.cbf(o.comp, v); break;
    // Passes the signed value and not v, because the delta can be negative.
    case Kind::DeltaQp: w.cu_delta_qp((u32)o.dqp_cnt, (i32)o.value); break;
    case Kind::Count: break;
    }
}

// Reads one element and brings the result to the form stored in Op::value.
i64 decode(Bench &b, const Op &o)
{
    svac3d_dec_obj *dec = b.dec.get();
    svac3_sbac *sb = &b.sbac;
    const svac3_tree_node *n = &o.node;
    switch (o.kind) {
    case Kind::SaoMerge: return decode_sao_merge_mode(sb, o.left, o.up);
    case Kind::SaoMode: return decode_sao_mode(sb);
    case Kind::SaoOffset: {
        svac3_sao_param sao{};
        sao.sao_mode[2] = o.sao_mode;
        decode_sao_offset(sb, &sao, 2);
        // Entry 0 has to remain zero, as the four coded offsets belong in entries 1 to 4; anything
        // else is turned into a mismatch.
        if (sao.sao_offset[2][0] != 0) return -1;
        return pack_offsets({sao.sao_offset[2][1], sao.sao_offset[2][2], sao.sao_offset[2][3], sao.sao_offset[2][4]});
    }
    case Kind::SaoEoClass: return decode_sao_EO_class(sb);
    // Only the first band is returned. If the second value were read wrongly, the context words or
    // the following elements would show it.
    case Kind::SaoBoPos: return decode_sao_BO_position(dec, sb);
    case Kind::Split: return decode_split_flag(dec, n);
    case Kind::BtSplit: return decode_bt_split_flag(dec, n);
    case Kind::SplitMode: return decode_split_mode(dec, n);
    case Kind::SplitDir: return decode_split_dir(sb, n);
    case Kind::ConsMode: return decode_cons_mode(sb);
    case Kind::Skip: return decode_skip_flag(dec, n);
    case Kind::Direct: return decode_direct_flag(sb, n);
    case Kind::PredMode: return decode_pred_mode(dec, n);
    case Kind::SkipIdx: return decode_skip_idx(dec, sb);
    case Kind::RefIdx: return decode_refidx(sb, o.refs);
    case Kind::AbsMvd: return decode_abs_mvd(sb, o.hor);
    case Kind::SignMvd: return decode_sign_mvd(sb);
    case Kind::IntraDir: return decode_intra_dir(dec, sb, o.mpm.data(), 2);
    case Kind::IntraDirC: return decode_intra_dir_c(dec, sb, o.luma);
    case Kind::CtpZero: return decode_ctp_zero_flag(sb, n);
    case Kind::Cbf: return decode_cbf(dec, sb, o.comp);
    case Kind::DeltaQp: sb->dqp_cnt = o.dqp_cnt; return decode_cu_delta_qp(sb);
    case Kind::Count: break;
    }
    return -1;
}

// Generates and writes n elements in one codeword. The Generator fills the bench's maps first, and
// the decoder must later run on the same bench, because neighbour contexts depend on those maps.
Sequence make_sequence(u32 seed, Bench &b, svac3w::Adaptation a, u32 n)
{
    Generator g(seed, b);
    Sequence s;
    svac3w::ArithEncoder enc(a);
    svac3w::Binariser w(enc);
    std::vector<Bin> trace;
    w.set_trace(&trace);
    const svac3w::NeighbourMaps m = b.maps();
    for (u32 i = 0; i < n; i++) {
        Op o = g.op();
        write(w, o, m);
        if (o.kind == Kind::SaoBoPos && o.second != 0) s.tails++;
        std::array<u32, SBAC_CTX_NUM> words;
        // Taken straight after the element, before the next one adapts the contexts further.
        for (u32 c = 0; c < SBAC_CTX_NUM; c++) words[c] = w.word((int)c);
        s.words.push_back(words);
        s.ops.push_back(o);
    }
    // Ends the codeword and has to come before bytes(); the test reads this bin as the patch end
    // flag.
    enc.encode_terminating(1);
    s.bytes = enc.bytes();
    for (const Bin &bin : trace)
        if (bin.ctx != kBypass) s.touched.insert((u32)bin.ctx);
    return s;
}

// Runs 12 seeds of 3000 elements under both adaptation settings. The generator knows nothing of
// the setting, so a given seed yields the same elements for both.
TEST(SyntaxRoundTrip, RandomElementSequences)
{
    struct Setting {
        const char *name;
        svac3w::Adaptation adapt;
    };
    const Setting settings[] = {{"I", svac3w::kAdaptI}, {"P", svac3w::kAdaptP}};
    std::set<u32> touched;
    for (const Setting &set : settings) {
        for (u32 seed = 1; seed <= 12; seed++) {
            SCOPED_TRACE(testing::Message() << set.name << " seed " << seed);
            Bench b;
            // Must come before start(), which needs the finished bytes.
            const Sequence s = make_sequence(seed, b, set.adapt, 3000);
            b.start(s.bytes, set.adapt);
            for (size_t i = 0; i < s.ops.size(); i++) {
                const Op &o = s.ops[i];
                // Stops at the first mismatch, since after one wrong element the decoder is out of
                // step and later differences mean nothing.
                ASSERT_EQ(decode(b, o), o.value) << "op " << i << " kind " << (int)o.kind;
                for (u32 c = 0; c < SBAC_CTX_NUM; c++)
                    ASSERT_EQ(b.sbac.ctx_models[c].word, s.words[i][c]) << "op " << i << " context " << c;
            }
            ASSERT_EQ(decode_patch_end_flag(&b.sbac), 1u);
            EXPECT_EQ(b.sbac.bstream, b.sbac.bs_end);
            // One log line per band position with a non-conforming tail, nothing else.
            EXPECT_EQ(b.host.log.size(), s.tails);
            touched.insert(s.touched.begin(), s.touched.end());
        }
    }
    // Every context some element can select was reached.
    std::set<u32> used;
    // Adds an inclusive range of context indices.
    auto add = [&](u32 lo, u32 hi) {
        for (u32 c = lo; c <= hi; c++) used.insert(c);
    };
    add(0, 4);
    add(7, 26);
    add(28, 28);
    add(32, 36);
    add(38, 47);
    add(186, 188);
    add(190, 211);
    // Equality works both ways: a context that random elements no longer reach fails, and so does
    // one outside the listed ranges. The union over all runs is compared, so a single seed need
    // not reach everything.
    EXPECT_EQ(touched, used);
}

} // namespace

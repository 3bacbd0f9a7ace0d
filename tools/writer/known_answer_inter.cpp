#include "svac3w/known_answer_inter.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "svac3w/exact_intra.h"
#include "svac3w/inter_stream.h"

namespace svac3w {

namespace {

constexpr uint32_t kCtu = 32;

// A generator whose sequence does not depend on the standard library: the streams must
// come out as the same bytes everywhere.
class Rng {
public:
    explicit Rng(uint32_t seed) : s_(seed ? seed : 1) {}
    uint32_t next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    uint32_t pick(uint32_t n) { return n ? next() % n : 0; }
    int32_t range(int32_t lo, int32_t hi) { return lo + (int32_t)pick((uint32_t)(hi - lo + 1)); }
    bool chance(uint32_t percent) { return pick(100) < percent; }
    int32_t sign() { return chance(50) ? -1 : 1; }

private:
    uint32_t s_;
};

// Ramps of different slopes in each plane with noise on top: shifted or transposed
// reads, and filters applied in the wrong direction, all change the prediction.
Yuv texture(uint32_t w, uint32_t h, Rng &rng)
{
    Yuv p = Yuv::filled(w, h, 0, 0, 0);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            p.at(0, x, y) = (uint8_t)((5 * x + 2 * y + (x * y) % 7 * 9 + rng.pick(48)) & 255);
    for (uint32_t y = 0; y < h / 2; y++)
        for (uint32_t x = 0; x < w / 2; x++) {
            p.at(1, x, y) = (uint8_t)((3 * x + 11 * y + rng.pick(40)) & 255);
            p.at(2, x, y) = (uint8_t)((250 - 7 * x + 4 * y + rng.pick(40)) & 255);
        }
    return p;
}

TreeDecision leaf(LeafDecision d) { return TreeDecision::leaf_of(std::move(d)); }
TreeDecision quad(std::vector<TreeDecision> k) { return TreeDecision::split_of(TreeDecision::kQuad, std::move(k)); }
TreeDecision hor(std::vector<TreeDecision> k) { return TreeDecision::split_of(TreeDecision::kHor, std::move(k)); }
TreeDecision ver(std::vector<TreeDecision> k) { return TreeDecision::split_of(TreeDecision::kVer, std::move(k)); }

CtuDecision ctu_of(TreeDecision t)
{
    CtuDecision d;
    d.tree = std::move(t);
    return d;
}

// The CTU as PCM: one 32x32 leaf, or the upper 32x16 half in a last row of 16 lines.
CtuDecision pcm_ctu(const Yuv &p, uint32_t rx, uint32_t ry)
{
    const uint32_t x = rx * kCtu, y = ry * kCtu;
    if (y + kCtu <= p.height) return ctu_of(leaf(pcm_leaf(p, x, y, kCtu, kCtu)));
    return ctu_of(hor({leaf(pcm_leaf(p, x, y, kCtu, kCtu / 2))}));
}

using CuFn = std::function<TreeDecision(uint32_t x, uint32_t y, uint32_t n)>;

// The n x n area at (x, y) as square CUs of one size, in coding order. Below a binary
// split no quad split is allowed: squares are then reached by a horizontal split and
// two vertical ones.
TreeDecision grid(uint32_t x, uint32_t y, uint32_t n, uint32_t size, bool quad_ok, const CuFn &cu)
{
    if (n == size) return cu(x, y, n);
    const uint32_t h = n / 2;
    if (quad_ok)
        return quad({grid(x, y, h, size, true, cu), grid(x + h, y, h, size, true, cu),
                     grid(x, y + h, h, size, true, cu), grid(x + h, y + h, h, size, true, cu)});
    return hor({ver({grid(x, y, h, size, false, cu), grid(x + h, y, h, size, false, cu)}),
                ver({grid(x, y + h, h, size, false, cu), grid(x + h, y + h, h, size, false, cu)})});
}

// A CTU of CUs of one size; in a last row of 16 lines the upper half holds them, or is
// one 32x16 CU when size is 32.
CtuDecision grid_ctu(uint32_t rx, uint32_t ry, uint32_t height, uint32_t size, const CuFn &cu)
{
    const uint32_t x = rx * kCtu, y = ry * kCtu;
    if (y + kCtu <= height) return ctu_of(grid(x, y, kCtu, size, true, cu));
    if (size == kCtu) return ctu_of(hor({cu(x, y, kCtu)}));
    return ctu_of(hor({ver({grid(x, y, 16, size, false, cu), grid(x + 16, y, 16, size, false, cu)})}));
}

InterKnownAnswer finish(const char *name, const char *about, const InterStream &s)
{
    InterKnownAnswer k;
    k.answer = {name, about, s.bytes(), s.pictures(), s.unfiltered()};
    k.expectation = s.expectation();
    k.motion = s.cu_motion();
    k.choices = s.model().choices();
    k.max_refs = s.max_refs();
    return k;
}

// ---- Every fraction pair.

InterKnownAnswer fractions()
{
    InterStream s({256, 64, 32, 0, false, 0});
    Rng rng(0xF7ACu);
    const Yuv ref = texture(256, 64, rng);
    s.picture({false, 1, {}, 0}, [&](uint32_t rx, uint32_t ry) { return pcm_ctu(ref, rx, ry); });
    // Integer parts spread over both signs, so that negative vectors carry every fraction.
    auto spread = [](uint32_t k, uint32_t a, uint32_t m) { return (int32_t)((k * a) % m) - (int32_t)(m / 2); };
    uint32_t k = 0;
    // 16x16 CUs: the 64 chroma pairs, and so the 16 luma pairs, from the I picture.
    s.picture({true, 1, {1}, 0}, [&](uint32_t rx, uint32_t ry) {
        return grid_ctu(rx, ry, 64, 16, [&](uint32_t x, uint32_t y, uint32_t) {
            const Mv v{8 * spread(k, 5, 7) + (int32_t)(k % 8), 8 * spread(k, 3, 5) + (int32_t)(k / 8 % 8)};
            k++;
            return leaf(s.to_vector(x, y, {v, 0, false}));
        });
    });
    // 32x32 CUs: the 16 luma pairs, from both pictures.
    k = 0;
    s.picture({true, 1, {1, 2}, 0}, [&](uint32_t rx, uint32_t ry) {
        return grid_ctu(rx, ry, 64, 32, [&](uint32_t x, uint32_t y, uint32_t) {
            const Mv v{4 * spread(k, 3, 9) + (int32_t)(k % 4), 4 * spread(k, 5, 7) + (int32_t)(k / 4 % 4)};
            const uint32_t ref_idx = k % 2;
            k++;
            return leaf(s.to_vector(x, y, {v, ref_idx, false}));
        });
    });
    // 8x8 CUs: the 64 chroma pairs four times over, from three pictures.
    k = 0;
    s.picture({true, 1, {1, 2, 3}, 0}, [&](uint32_t rx, uint32_t ry) {
        return grid_ctu(rx, ry, 64, 8, [&](uint32_t x, uint32_t y, uint32_t) {
            const Mv v{8 * spread(k, 7, 11) + (int32_t)(k % 8), 8 * spread(k, 3, 7) + (int32_t)(k / 8 % 8)};
            const uint32_t ref_idx = k % 3;
            k++;
            return leaf(s.to_vector(x, y, {v, ref_idx, false}));
        });
    });
    return finish("inter_fractions_256x64",
                  "every luma and chroma fraction pair, negative vectors among them, on 32, 16 and 8 sample CUs",
                  s);
}

// ---- Vectors at the clipping bounds of all four sides.

// Cases of one component for a CU at pos of size n in a picture of size: at the lower
// bound, one past it, one inside it, the same at the upper bound, past the picture
// edge by a few samples with a fraction, beyond either bound by far, and small.
int32_t clip_case(uint32_t c, uint32_t pos, uint32_t n, uint32_t size)
{
    const int32_t lo = (-39 - (int32_t)pos) * 4, hi = ((int32_t)size - (int32_t)pos) * 4 + 28;
    switch (c % 11) {
    case 0: return lo;
    case 1: return lo - 1;
    case 2: return lo + 1;
    case 3: return hi;
    case 4: return hi + 1;
    case 5: return hi - 1;
    case 6: return (-(int32_t)pos - 5) * 4 + 2;                              // 5 samples out before the edge
    case 7: return ((int32_t)size - (int32_t)pos - (int32_t)n + 6) * 4 + 3;  // 6 out past the edge
    case 8: return -32768;
    case 9: return 32767;
    default: return (int32_t)(c * 7 % 29) - 14;
    }
}

// A CU touching a picture edge runs through the cases of that edge first: the bound,
// one past it, one inside it, then far beyond and a few samples out.
constexpr uint32_t kLowEdge[5] = {0, 1, 2, 8, 6};
constexpr uint32_t kHighEdge[5] = {3, 4, 5, 9, 7};

InterKnownAnswer clipping()
{
    constexpr uint32_t W = 96, H = 112;
    InterStream s({W, H, 32, 0, false, 0});
    Rng rng(0xC11Bu);
    const Yuv ref = texture(W, H, rng);
    s.picture({false, 1, {}, 0}, [&](uint32_t rx, uint32_t ry) { return pcm_ctu(ref, rx, ry); });
    for (uint32_t size : {16u, 8u, 32u}) {
        const uint32_t refs = size == 16 ? 1 : 2;
        uint32_t k = 0, left = 0, right = 0, top = 0, bottom = 0;
        auto component = [&](uint32_t pos, uint32_t n, uint32_t extent, uint32_t &low, uint32_t &high, uint32_t other) {
            if (pos == 0) return clip_case(kLowEdge[low++ % 5], pos, n, extent);
            if (pos + std::min(n, extent - pos) == extent) return clip_case(kHighEdge[high++ % 5], pos, n, extent);
            return clip_case(other, pos, n, extent);
        };
        const CuFn cu = [&](uint32_t x, uint32_t y, uint32_t n) {
            const Mv v{component(x, n, W, left, right, k), component(y, n, H, top, bottom, k * 3 + k / 11)};
            const uint32_t ref_idx = k % refs;
            k++;
            return leaf(s.to_vector(x, y, {v, ref_idx, false}));
        };
        s.picture({true, 1, refs == 1 ? std::vector<uint32_t>{1} : std::vector<uint32_t>{1, 2}, 0},
                  [&](uint32_t rx, uint32_t ry) { return grid_ctu(rx, ry, H, size, cu); });
    }
    return finish("inter_clip_96x112",
                  "vectors at the clipping bounds and one past or inside them on all four sides, far beyond, and "
                  "a few samples out, for CUs of 16, 8 and 32 samples down to the last row of 16 lines",
                  s);
}

// ---- Mixed P pictures: every kind of CU, drawn.

class Mixer {
public:
    Mixer(InterStream &s, Rng &rng, const Yuv &samples) : s_(s), rng_(rng), samples_(samples) {}

    void set_refs(uint32_t refs) { refs_ = refs; }

    CtuDecision ctu(uint32_t rx, uint32_t ry)
    {
        const uint32_t x = rx * kCtu, y = ry * kCtu;
        if (y + kCtu <= s_.config().height) return ctu_of(node(x, y, kCtu, true));
        // The upper half of a last row of 16 lines: one 32x16 CU, or two squares.
        if (rng_.chance(30)) return ctu_of(hor({cu(x, y, kCtu, true)}));
        return ctu_of(hor({ver({node(x, y, 16, false), node(x + 16, y, 16, false)})}));
    }

private:
    TreeDecision node(uint32_t x, uint32_t y, uint32_t n, bool quad_ok)
    {
        const uint32_t r = rng_.pick(100);
        if (n == 8) return r < 25 ? parts(x, y, quad_ok) : cu(x, y, 8, false);
        if (r < (n == kCtu ? 25u : 45u)) return cu(x, y, n, false);
        const uint32_t h = n / 2;
        if (quad_ok)
            return quad({node(x, y, h, true), node(x + h, y, h, true), node(x, y + h, h, true),
                         node(x + h, y + h, h, true)});
        return hor({ver({node(x, y, h, false), node(x + h, y, h, false)}),
                    ver({node(x, y + h, h, false), node(x + h, y + h, h, false)})});
    }

    Levels levels(uint32_t n)
    {
        Levels l((size_t)n * n, 0);
        const uint32_t reach = std::min(n, 8u);
        const uint32_t count = 1 + rng_.pick(4);
        for (uint32_t i = 0; i < count; i++)
            l[rng_.pick(reach) * n + rng_.pick(reach)] = rng_.range(1, 12) * rng_.sign();
        if (rng_.chance(5)) l[0] = rng_.range(1000, 32767) * rng_.sign();
        return l;
    }

    // Luma and chroma levels of a CU: each coded or not, at least one when `some`.
    void residual(LeafDecision &d, uint32_t n, bool some)
    {
        uint32_t mask = rng_.pick(8);
        if (some && mask == 0) mask = 1 + rng_.pick(7);
        if (mask & 4) d.y = levels(n);
        if (mask & 2) d.cb = levels(n / 2);
        if (mask & 1) d.cr = levels(n / 2);
    }

    Mv vector()
    {
        switch (rng_.pick(10)) {
        case 0: return {};
        case 1: return {rng_.range(-2000, 2000), rng_.range(-2000, 2000)};
        case 2: return {32767 * (rng_.chance(50) ? 1 : -1) - (rng_.chance(50) ? 1 : 0), rng_.range(-300, 300)};
        default: return {rng_.range(-48, 48), rng_.range(-48, 48)};
        }
    }

    uint32_t intra_mode()
    {
        static constexpr uint32_t kModes[5] = {0, 1, 2, 12, 24};
        return kModes[rng_.pick(5)];
    }

    uint32_t chroma_mode(uint32_t luma)
    {
        static constexpr uint32_t kCandidates[4] = {0, 24, 12, 2};
        const uint32_t c = kCandidates[rng_.pick(4)];
        return rng_.chance(40) || c == luma ? kChromaDm : c;
    }

    // One CU of n x n (the upper 32x16 half of a CTU when `half`).
    TreeDecision cu(uint32_t x, uint32_t y, uint32_t n, bool half)
    {
        LeafDecision d;
        uint32_t kind = rng_.pick(100);
        // A predicted intra block there would read below the picture.
        if (half && kind >= 70 && kind < 85) kind = 20;
        // A merge of index 3 there would start at a unit below the picture, which no
        // picture decodes: index 0 only.
        const uint32_t merge3 = half ? 0 : 3;
        if (kind < 15) {
            d.pred = Pred::kSkip;
            d.merge_idx = rng_.chance(40) ? 0 : merge3;
        } else if (kind < 30) {
            d.pred = Pred::kDirect;
            d.merge_idx = rng_.chance(40) ? 0 : merge3;
            residual(d, n, true);
        } else if (kind < 60) {
            residual(d, n, false);
            d = s_.to_vector(x, y, {vector(), rng_.pick(refs_), rng_.chance(30)}, d);
        } else if (kind < 70) {
            d.pred = Pred::kInter;
            d.ref_idx = rng_.pick(refs_);
            const bool big = rng_.chance(30);
            d.mvd = {rng_.range(-64, 64) + (big ? 40000 * rng_.sign() : 0), rng_.range(-64, 64)};
            residual(d, n, false);
        } else if (kind < 85) {
            d.luma_mode = intra_mode();
            d.chroma_mode = chroma_mode(d.luma_mode);
            residual(d, n, false);
        } else {
            d = pcm_leaf(samples_, x, y, n, half ? n / 2 : n);
        }
        return leaf(std::move(d));
    }

    // An 8x8 area of four 4x4 luma parts and one chroma pair: all inter (predicted as one
    // 8x8 CU from the first part) or all intra.
    TreeDecision parts(uint32_t x, uint32_t y, bool quad_ok)
    {
        const bool inter = rng_.chance(60);
        std::vector<TreeDecision> p;
        for (uint32_t i = 0; i < 4; i++) {
            LeafDecision d;
            if (inter) {
                if (rng_.chance(30)) {
                    d.pred = Pred::kDirect;
                    d.merge_idx = rng_.chance(40) ? 0 : 3;
                } else if (i == 0) {
                    d = s_.to_vector(x, y, {vector(), rng_.pick(refs_), false});
                } else {
                    d.pred = Pred::kInter;
                    d.ref_idx = rng_.pick(refs_);
                    d.mvd = {rng_.range(-99, 99), rng_.range(-99, 99)};
                }
            } else {
                d.luma_mode = intra_mode();
            }
            if (rng_.chance(50)) d.y = levels(4);
            p.push_back(leaf(std::move(d)));
        }
        const uint32_t last_luma = inter ? 0 : p[3].leaf.luma_mode;
        TreeDecision t = quad_ok ? quad(std::move(p))
                                 : ver({hor({p[0], p[2]}), hor({p[1], p[3]})});
        t.cons_mode = inter ? 2 : 1;
        t.chroma.chroma_mode = inter ? kChromaDm : chroma_mode(last_luma);
        if (rng_.chance(50)) t.chroma.cb = levels(4);
        if (rng_.chance(50)) t.chroma.cr = levels(4);
        return t;
    }

    InterStream &s_;
    Rng &rng_;
    const Yuv &samples_;
    uint32_t refs_ = 1;
};

InterKnownAnswer mixed(const char *name, const char *about, const InterStreamConfig &c, uint32_t seed,
                       const std::vector<PicturePlan> &pictures, bool cross_patch = false)
{
    InterStream s(c);
    s.seq_header().cross_patch_filter_flag = cross_patch ? 1 : 0;
    Rng rng(seed);
    const Yuv ref = texture(c.width, c.height, rng);
    const Yuv samples = texture(c.width, c.height, rng);
    s.picture({false, 1, {}, 0}, [&](uint32_t rx, uint32_t ry) { return pcm_ctu(ref, rx, ry); });
    Mixer m(s, rng, samples);
    for (const PicturePlan &p : pictures) {
        m.set_refs(p.active ? p.active : (uint32_t)p.refs.size());
        s.picture(p, [&](uint32_t rx, uint32_t ry) { return m.ctu(rx, ry); });
    }
    return finish(name, about, s);
}

// ---- Scaling across reference distances, through a wrap of the decode order index.

InterKnownAnswer scaling()
{
    InterStream s({128, 64, 32, 0, false, 252});
    Rng rng(0x5CA1u);
    const Yuv ref = texture(128, 64, rng);
    const Yuv samples = texture(128, 64, rng);
    s.picture({false, 1, {}, 0}, [&](uint32_t rx, uint32_t ry) { return pcm_ctu(ref, rx, ry); });
    Mixer m(s, rng, samples);
    m.set_refs(1);
    s.picture({true, 1, {1}, 0}, [&](uint32_t rx, uint32_t ry) { return m.ctu(rx, ry); });
    m.set_refs(2);
    s.picture({true, 1, {1, 2}, 0}, [&](uint32_t rx, uint32_t ry) { return m.ctu(rx, ry); });
    // Index 255: entries at distances 1, 2 and 3. In the first CTU, B's only neighbour
    // is A, both on the entry at distance 3: A's 30000 is predicted as 29993 for B; C and D
    // predict from neighbours on other distances.
    m.set_refs(3);
    s.picture({true, 1, {1, 2, 3}, 0}, [&](uint32_t rx, uint32_t ry) {
        if (rx || ry) return m.ctu(rx, ry);
        auto at = [&](uint32_t x, uint32_t y, Mv v, uint32_t r) { return leaf(s.to_vector(x, y, {v, r, false})); };
        return ctu_of(quad({at(0, 0, {30000, -30000}, 2), at(16, 0, {12, -7}, 2), at(0, 16, {5, 5}, 0),
                            at(16, 16, {-9, 21}, 1)}));
    });
    // Index 1 after 255: the wrap keeps distances 2, 3 and 4 to the three pictures before.
    s.picture({true, 2, {2, 3, 4}, 0}, [&](uint32_t rx, uint32_t ry) { return m.ctu(rx, ry); });
    s.picture({true, 1, {1, 3, 4}, 0}, [&](uint32_t rx, uint32_t ry) { return m.ctu(rx, ry); });
    return finish("inter_scaling_128x64",
                  "predictors scaled across reference distances 1 to 4, decode order indices 252 to 2 through a "
                  "wrap, a neighbour at distance 3 predicting 29993 from 30000",
                  s);
}

// ---- The merge positions, each first in turn.

// Levels that code one coefficient of an n x n block.
Levels one_level(uint32_t n, int32_t v, uint32_t at = 0)
{
    Levels l((size_t)n * n, 0);
    l[at] = v;
    return l;
}

InterKnownAnswer merge_positions()
{
    InterStream s({128, 64, 32, 0, false, 0});
    Rng rng(0x3E26u);
    const Yuv ref = texture(128, 64, rng);
    s.picture({false, 1, {}, 0}, [&](uint32_t rx, uint32_t ry) { return pcm_ctu(ref, rx, ry); });
    // Per CTU one merge PU and the 8x8 CUs around it, intra where a position must not
    // qualify and inter with a vector of its own elsewhere. Case p (1..6): the PU
    // 16x16 at (16, 16) of the CTU finds position p first; for position 3 the PU is the
    // 8x8 at (16, 16), whose above-right CU (24, 8) is decoded before it. Case 0: no
    // position qualifies. Case 7: the 8x8 PU (8, 8) whose above-right (16, 7) is decoded
    // after it: position 6 follows.
    struct Case {
        uint32_t pu_x, pu_y, pu_n;
        std::vector<std::pair<uint32_t, uint32_t>> intra;  // 8x8 CUs, CTU-relative
    };
    const std::vector<Case> cases = {
        {16, 16, 16, {{0, 0}, {8, 0}, {0, 8}, {8, 8}, {16, 0}, {24, 0}, {16, 8}, {24, 8}, {0, 16}, {8, 16}, {0, 24}, {8, 24}}},
        {16, 16, 16, {}},
        {16, 16, 16, {{8, 24}}},
        {16, 16, 8, {{8, 16}, {16, 8}}},
        {16, 16, 16, {{8, 24}, {24, 8}}},
        {16, 16, 16, {{8, 24}, {24, 8}, {8, 16}}},
        {16, 16, 16, {{8, 24}, {24, 8}, {8, 16}, {16, 8}}},
        {8, 8, 8, {{0, 8}, {8, 0}}},
    };
    uint32_t k = 0;
    for (uint32_t pic = 0; pic < 2; pic++)
        s.picture({true, 1, {1}, 0}, [&](uint32_t rx, uint32_t ry) {
            const Case &c = cases[(rx + 4 * ry + pic) % cases.size()];
            const uint32_t x0 = rx * kCtu, y0 = ry * kCtu;
            auto cu = [&](uint32_t x, uint32_t y, uint32_t n) {
                const uint32_t rxl = x - x0, ryl = y - y0;
                if (rxl == c.pu_x && ryl == c.pu_y && n == c.pu_n) {
                    LeafDecision d;
                    d.pred = pic ? Pred::kDirect : Pred::kSkip;
                    d.merge_idx = 3;
                    if (pic) d.cr = one_level(n / 2, 3);
                    return leaf(std::move(d));
                }
                if (std::find(c.intra.begin(), c.intra.end(), std::make_pair(rxl, ryl)) != c.intra.end()) {
                    LeafDecision d;
                    d.luma_mode = 0;
                    return leaf(std::move(d));
                }
                k++;
                const Mv v{(int32_t)(k * 13 % 61) - 30, (int32_t)(k * 7 % 43) - 21};
                return leaf(s.to_vector(x, y, {v, 0, false}));
            };
            auto quad8 = [&](uint32_t x, uint32_t y) {
                return quad({cu(x, y, 8), cu(x + 8, y, 8), cu(x, y + 8, 8), cu(x + 8, y + 8, 8)});
            };
            TreeDecision q3 = c.pu_n == 16 ? cu(x0 + 16, y0 + 16, 16) : quad8(x0 + 16, y0 + 16);
            return ctu_of(quad({quad8(x0, y0), quad8(x0 + 16, y0), quad8(x0, y0 + 16), std::move(q3)}));
        });
    return finish("inter_merge_128x64",
                  "skipped and direct merge CUs for which each of the six positions is the first inter one, none "
                  "is, and the above-right one is decoded later",
                  s);
}

// ---- Residuals of every coded-block combination.

InterKnownAnswer residuals()
{
    InterStream s({128, 64, 36, 0, false, 0});
    Rng rng(0x7E51u);
    const Yuv ref = texture(128, 64, rng);
    s.picture({false, 1, {}, 0}, [&](uint32_t rx, uint32_t ry) { return pcm_ctu(ref, rx, ry); });
    uint32_t k = 0;
    // Combination c: luma (4), Cb (2), Cr (1); a merge CU needs one of them.
    auto coded = [&](LeafDecision d, uint32_t n, uint32_t c) {
        if (c & 4) d.y = one_level(n, (int32_t)(k % 9) - 4 ? (int32_t)(k % 9) - 4 : 5, k % (n * n));
        if (c & 2) d.cb = one_level(n / 2, 6, k % 3);
        if (c & 1) d.cr = one_level(n / 2, -7, (k + 1) % 3);
        return d;
    };
    auto cu = [&](uint32_t x, uint32_t y, uint32_t n) {
        const uint32_t c = k % 8, kind = k / 8 % 2;
        const Mv v{(int32_t)(k * 11 % 37) - 18, (int32_t)(k * 5 % 29) - 14};
        k++;
        if (kind == 1 && c != 0) {
            LeafDecision d;
            d.pred = Pred::kDirect;
            d.merge_idx = k % 3 ? 3 : 0;
            return leaf(coded(d, n, c));
        }
        return leaf(s.to_vector(x, y, {v, 0, false}, coded({}, n, c)));
    };
    // Chroma QP offsets make the three QPs differ: 36, 45 -> 43 and 32.
    for (uint32_t size : {32u, 16u, 8u}) {
        PicturePlan p{true, 1, {1}, 0};
        p.cb_qp_offset = size == 16 ? 0 : 9;
        p.cr_qp_offset = size == 16 ? 0 : -4;
        s.picture(p, [&](uint32_t rx, uint32_t ry) { return grid_ctu(rx, ry, 64, size, cu); });
    }
    // Four-part CUs: each part's luma coded or not, and every chroma pair combination.
    k = 0;
    PicturePlan parts_plan{true, 1, {1}, 0};
    parts_plan.cb_qp_offset = -7;
    parts_plan.cr_qp_offset = 12;
    s.picture(parts_plan, [&](uint32_t rx, uint32_t ry) {
        return grid_ctu(rx, ry, 64, 8, [&](uint32_t x, uint32_t y, uint32_t) {
            std::vector<TreeDecision> p;
            for (uint32_t i = 0; i < 4; i++) {
                LeafDecision d;
                if (i == 0) {
                    d = s.to_vector(x, y, {{(int32_t)(k % 17) - 8, (int32_t)(k % 13) - 6}, 0, false});
                } else {
                    d.pred = Pred::kInter;
                    d.mvd = {(int32_t)i, -(int32_t)i};
                }
                if (k >> i & 1) d.y = one_level(4, (int32_t)(i + 2), i);
                p.push_back(leaf(std::move(d)));
            }
            TreeDecision t = quad(std::move(p));
            t.cons_mode = 2;
            if (k / 16 % 2) t.chroma.cb = one_level(4, 9);
            if (k / 32 % 2) t.chroma.cr = one_level(4, -9, 5);
            k++;
            return t;
        });
    });
    return finish("inter_residual_128x64",
                  "coded-difference and direct CUs of 32, 16 and 8 samples with every combination of coded luma, "
                  "Cb and Cr, and four-part CUs with every part and chroma pair combination, chroma QPs apart "
                  "from the luma QP",
                  s);
}

// ---- With the loop filter on: edges between inter CUs decided by their motion.

InterKnownAnswer filtered_motion()
{
    InterStream s({128, 64, 34, 0, true, 0});
    Rng rng(0xDB10u);
    const Yuv ref = texture(128, 64, rng);
    s.picture({false, 1, {}, 0}, [&](uint32_t rx, uint32_t ry) { return pcm_ctu(ref, rx, ry); });
    const Yuv other = texture(128, 64, rng);
    s.picture({false, 1, {1}, 0}, [&](uint32_t rx, uint32_t ry) { return pcm_ctu(other, rx, ry); });
    // Entries 0 and 1 name one picture, entry 2 another. Neighbouring 8x8 CUs without
    // residual differ by 0, 3, 4 or 7 quarter samples in each component.
    static constexpr int32_t kSteps[4] = {0, 3, 4, 7};
    for (uint32_t pic = 0; pic < 2; pic++) {
        PicturePlan p{true, 1, {1, 1, 2}, 0};
        p.lf_alpha_offset = pic ? 4 : 0;
        p.lf_beta_offset = pic ? -3 : 0;
        s.picture(p, [&](uint32_t rx, uint32_t ry) {
            return grid_ctu(rx, ry, 64, 8, [&](uint32_t x, uint32_t y, uint32_t) {
                const Mv v{kSteps[rng.pick(4)] + 8, kSteps[rng.pick(4)] - 4};
                LeafDecision d;
                if (rng.chance(15)) d.y = one_level(8, 2);
                return leaf(s.to_vector(x, y, {v, rng.pick(3), rng.chance(30)}, d));
            });
        });
    }
    return finish("inter_filtered_motion_128x64",
                  "loop filter on: 8x8 CUs whose vectors differ by 0, 3, 4 and 7 quarter samples, on two entries "
                  "naming one picture and on another picture",
                  s);
}

} // namespace

std::vector<InterKnownAnswer> inter_known_answers()
{
    std::vector<InterKnownAnswer> all;
    all.push_back(fractions());
    all.push_back(clipping());
    all.push_back(scaling());
    all.push_back(merge_positions());
    all.push_back(residuals());
    all.push_back(mixed("inter_mixed_96x112",
                        "skipped, direct, coded-difference, intra and PCM CUs, four-part CUs, residuals, up to three "
                        "references, one patch with a last row of 16 lines",
                        {96, 112, 32, 0, false, 0}, 0x313Du,
                        {{true, 1, {1}, 0}, {true, 1, {1, 2}, 0}, {true, 1, {1, 2, 3}, 0}, {true, 1, {2, 1, 3}, 2}}));
    all.push_back(mixed("inter_patches_128x80",
                        "the mixed CUs in three patches of one CTU row each: no neighbour across a patch edge",
                        {128, 80, 32, 1, false, 0}, 0x7A7Cu,
                        {{true, 1, {1}, 0}, {true, 1, {2, 1}, 0}, {true, 1, {1, 2, 3}, 3}}));
    all.push_back(filtered_motion());
    all.push_back(mixed("inter_filtered_mixed_96x112", "the mixed CUs with the loop filter on", {96, 112, 32, 0, true, 0},
                        0x4F17u,
                        {{true, 1, {1}, 0, 0, 0}, {true, 1, {1, 2}, 0, -5, 6}, {true, 1, {1, 2, 3}, 0, 7, -2, 4, -3}}));
    all.push_back(mixed("inter_filtered_patches_128x80",
                        "the mixed CUs in three patches with the loop filter on, not across patch edges",
                        {128, 80, 32, 1, true, 0}, 0x5A5Au, {{true, 1, {1}, 0}, {true, 1, {2, 1}, 0, 2, 2}}, false));
    all.push_back(mixed("inter_filtered_cross_patches_128x80",
                        "the mixed CUs in three patches with the loop filter working across patch edges",
                        {128, 80, 32, 1, true, 0}, 0x5A5Au, {{true, 1, {1}, 0}, {true, 1, {2, 1}, 0, 2, 2}}, true));
    return all;
}

std::vector<KnownAnswer> conformance_known_answers()
{
    std::vector<KnownAnswer> all = known_answers();
    for (KnownAnswer &k : filter_known_answers()) all.push_back(std::move(k));
    for (InterKnownAnswer &k : inter_known_answers()) all.push_back(std::move(k.answer));
    for (InterKnownAnswer &k : below_picture_known_answers()) all.push_back(std::move(k.answer));
    return all;
}

} // namespace svac3w

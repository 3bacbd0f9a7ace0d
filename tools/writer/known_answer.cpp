/*
 * Builds small intra streams together with the pictures a decoder has to produce from them. Each
 * builder prepares its samples, gives an IntraStream a callback that returns the split tree and
 * leaves of one CTU, and collects the bytes once its pictures are coded. The expected pictures
 * come from the PCM source itself, from flat areas whose prediction is known, or from a separate
 * calculation of the prediction in predict(). Random content comes from generators seeded with
 * constants, so the order of the draws is part of what fixes a stream.
 */
#include "svac3w/known_answer.h"

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>

#include "known_answer_kit.h"
#include "svac3w/exact_intra.h"
#include "svac3w/filter_model.h"
#include "svac3w/intra_stream.h"

namespace svac3w {

namespace kit {

// Takes one draw for each sample, plane after plane, so the picture size also decides what a
// generator shared with later calls yields next.
Yuv noise(uint32_t w, uint32_t h, Rng &rng)
{
    Yuv p = Yuv::filled(w, h, 0, 0, 0);
    for (std::vector<uint8_t> &plane : p.plane)
        for (uint8_t &v : plane) v = (uint8_t)rng.pick(256);
    return p;
}

// Here n is the size of one quarter, not of the whole: the result covers 2n x 2n samples. With n =
// 8 at (0, 0) the leaves start at (0, 0), (8, 0), (0, 8) and (8, 8), the coding order of a quad
// split.
TreeDecision pcm_quad(const Yuv &p, uint32_t x, uint32_t y, uint32_t n)
{
    std::vector<TreeDecision> k;
    for (uint32_t i = 0; i < 4; i++) k.push_back(pcm(p, x + i % 2 * n, y + i / 2 * n, n, n));
    return quad(std::move(k));
}

// Splits the picture at random into flat squares of 32, 16 or 8 luma samples, aligned to the quad
// splits of a CTU. The width must be a multiple of 32 and the height a multiple of 16, or the
// fills would run past the planes.
Yuv mosaic(uint32_t w, uint32_t h, Rng &rng)
{
    Yuv p = Yuv::filled(w, h, 0, 0, 0);
    auto fill = [&](uint32_t x, uint32_t y, uint32_t n) {
        // Braced initialisers are evaluated from left to right, so the three draws always go to
        // planes 0, 1 and 2 in that order. Function arguments would give no such guarantee.
        const uint8_t v[3] = {(uint8_t)rng.pick(256), (uint8_t)rng.pick(256), (uint8_t)rng.pick(256)};
        for (uint32_t c = 0; c < 3; c++) {
            const uint32_t s = c ? 1 : 0;
            for (uint32_t j = 0; j < n >> s; j++)
                for (uint32_t i = 0; i < n >> s; i++) p.at(c, (x >> s) + i, (y >> s) + j) = v[c];
        }
    };
    auto area = [&](uint32_t x, uint32_t y, uint32_t n, auto &&self) -> void {
        // At 8 samples the test stops before the draw, so the smallest areas take no split
        // decision from the generator. Changing the order of the two conditions would change every
        // mosaic after the first such area.
        if (n == 8 || rng.pick(3) == 0) {
            fill(x, y, n);
            return;
        }
        for (uint32_t q = 0; q < 4; q++) self(x + q % 2 * n / 2, y + q / 2 * n / 2, n / 2, self);
    };
    for (uint32_t y = 0; y < h; y += 32)
        for (uint32_t x = 0; x < w; x += 32) {
            if (y + 32 <= h) {
                area(x, y, 32, area);
            } else {
                // In a last row of 16 lines a 32x32 area would reach below the picture, so two
                // 16x16 squares cover what is left.
                fill(x, y, 16);
                fill(x + 16, y, 16);
            }
        }
    return p;
}

namespace {

LeafDecision intra(uint32_t mode, uint32_t chroma = kChromaDm)
{
    LeafDecision d;
    d.luma_mode = mode;
    d.chroma_mode = chroma;
    return d;
}

// ---- Intra prediction of one block, written out from the prediction rules for the
// modes the reference-sample stream uses.

struct Avail {
    // Which neighbour areas may be read: below-left, left, corner, above and above-right. The
    // caller states them; nothing here derives them from the position. Set tr only together with
    // t, and bl only together with l, because references() does not check the nearer area when the
    // farther one is set.
    bool bl, l, tl, t, tr;
};

// The reference arrays of one block, indices -3 .. 2n - 1.
struct Refs {
    // 67 entries hold indices -3 to 63, enough for blocks of up to 32 samples.
    std::array<int, 67> top_{}, left_{};
    int &top(int k) { return top_[(size_t)(k + 3)]; }
    int &left(int k) { return left_[(size_t)(k + 3)]; }
};

// The n x n block of plane c whose luma position is (x, y), with its neighbours as given.
// Without loop filters the line buffers hold what the picture holds above each CTU row.
Refs references(const Yuv &e, uint32_t c, uint32_t x, uint32_t y, uint32_t n, Avail a)
{
    const uint32_t s = c ? 1 : 0;
    const uint32_t bx = x >> s, by = y >> s, ext = n << s;
    // Number of samples that can be read above the block, 0 when there are none. The continuation
    // is cut at the picture edge in luma units and then scaled to the plane: a 16x16 luma block at
    // x = 80 in a width of 96 gets 16 + (96 - 96) = 16. The block itself must lie inside the
    // picture, or the unsigned difference wraps.
    const uint32_t tc = a.tr ? n + ((std::min(x + 2 * ext, e.width) - (x + ext)) >> s) : a.t ? n : 0;
    const uint32_t lc = a.bl ? n + ((std::min(y + 2 * ext, e.height) - (y + ext)) >> s) : a.l ? n : 0;
    Refs r;
    for (uint32_t k = 0; k < 2 * n; k++) {
        // Past the last readable sample that sample is repeated. The test of tc also keeps by - 1
        // from being used in row 0, where it would wrap.
        r.top((int)k) = tc ? e.at(c, bx + std::min(k, tc - 1), by - 1) : 128;
        r.left((int)k) = lc ? e.at(c, bx - 1, by + std::min(k, lc - 1)) : 128;
    }
    // A missing corner takes the first sample above, then the first one to the left, and 128 only
    // when neither side exists.
    const int corner = a.tl ? e.at(c, bx - 1, by - 1) : tc ? r.top(0) : lc ? r.left(0) : 128;
    r.top(-1) = r.left(-1) = corner;
    // Below index -1 each array continues around the corner into the other one, so a four-tap
    // filter near the diagonal can read on without a special case.
    r.left(-2) = r.top(0);
    r.top(-2) = r.left(0);
    r.top(-3) = r.left(1);
    r.left(-3) = r.top(1);
    return r;
}

int clip255(int64_t v) { return (int)std::clamp<int64_t>(v, 0, 255); }

// Exact for powers of two, such as 16 giving 4; other values round up.
uint32_t log2_of(uint32_t n)
{
    uint32_t k = 0;
    while ((1u << k) < n) k++;
    return k;
}

// Phase-0 taps of the three filter types, and their rounding shifts.
constexpr int kTaps[3][4] = {{23, 82, 21, 2}, {11, 106, 12, -1}, {0, 64, 0, 0}};
// The taps add up to 128, 128 and 64, matching shifts of 7, 7 and 6, so a flat reference keeps its
// value. The third type returns its second sample unchanged.
constexpr int kTapShift[3] = {7, 7, 6};

// d is the distance from the reference in rows or columns. The nearest line (two lines in chroma)
// takes the next higher type, and 4x4 blocks and 8x8 luma blocks are one type higher throughout.
// For 8x8 luma, d = 0 gives type 2 and d = 3 gives type 1; for 16x16 luma they give 1 and 0.
int filter_type(uint32_t c, uint32_t n, uint32_t d)
{
    const int near = c ? d < 2 : d < 1;
    return n == 4 || (n == 8 && c == 0) ? near + 1 : near;
}

// Clipping is needed because of the negative tap: with type 1, samples 255, 255, 255 and 0 sum to
// 32895, which rounds to 257.
int tap_sum(int type, int a, int b, int c, int d)
{
    const int *t = kTaps[type];
    const int sum = t[0] * a + t[1] * b + t[2] * c + t[3] * d;
    return clip255((sum + (1 << (kTapShift[type] - 1))) >> kTapShift[type]);
}

// Predicts one block of plane c and writes it into e, where later blocks find it as their
// neighbour. The position is in luma samples for every plane, while n counts samples of the plane
// itself. The references are copied before the first write.
void predict(Yuv &e, uint32_t c, uint32_t x, uint32_t y, uint32_t n, uint32_t mode, Avail a)
{
    Refs r = references(e, c, x, y, n, a);
    const uint32_t s = c ? 1 : 0;
    const uint32_t bx = x >> s, by = y >> s, k = log2_of(n);
    const int m = (int)(2 * n - 1);
    // Angular filters read up to index 2n + 1, two past the end of the references, so larger
    // indices repeat the last entry.
    auto top = [&](int i) { return r.top(std::min(i, m)); };
    auto left = [&](int i) { return r.left(std::min(i, m)); };
    int dc = 128;
    if (mode == 0) {
        int st = 0, sl = 0;
        for (uint32_t i = 0; i < n; i++) {
            st += r.top((int)i);
            sl += r.left((int)i);
        }
        // Only sides that exist enter the mean, since the sum of a missing side holds padding. For
        // n = 8 two sides divide by 16, one side by 8, and no side leaves 128.
        if (a.l && a.t)
            dc = (st + sl + (int)n) >> (k + 1);
        else if (a.l)
            dc = (sl + (int)n / 2) >> k;
        else if (a.t)
            dc = (st + (int)n / 2) >> k;
    }
    int pb = 0, pc = 0, pa = 0;
    if (mode == 1) {
        static constexpr int kIm[4] = {13, 17, 5, 11}, kIs[4] = {7, 10, 11, 15};
        // The tables start at blocks of 4 samples, so k - 2 is valid for sizes 4 to 32 only.
        const int h = (int)n / 2, im = kIm[k - 2], is = kIs[k - 2];
        int ch = 0, cv = 0;
        // Sums weighted differences of samples mirrored around index h - 1. For n = 8 the pairs
        // are 4 and 2, 5 and 1, 6 and 0, 7 and -1, the last one using the corner.
        for (int i = 1; i <= h; i++) {
            ch += i * (r.top(h - 1 + i) - r.top(h - 1 - i));
            cv += i * (r.left(h - 1 + i) - r.left(h - 1 - i));
        }
        pb = (ch * 32 * im + (1 << (is - 1))) >> is;
        pc = (cv * 32 * im + (1 << (is - 1))) >> is;
        pa = 16 * (r.left((int)n - 1) + r.top((int)n - 1));
    }
    for (uint32_t j = 0; j < n; j++)
        for (uint32_t i = 0; i < n; i++) {
            const int ii = (int)i, jj = (int)j;
            int v;
            switch (mode) {
            case 0: v = dc; break;
            // The gradients are measured from sample n/2 - 1. With flat references of value v both
            // are 0 and pa is 32v, so the shift by 5 returns v.
            case 1: v = clip255((pa + (ii - ((int)n / 2 - 1)) * pb + (jj - ((int)n / 2 - 1)) * pc + 16) >> 5); break;
            case 2: {
                // hh runs from the left sample toward the end of the top row and vv from the top
                // sample toward the end of the left column, each scaled by n * n. The final shift
                // by 2k + 1 removes that scale and averages the two; w adds a position-dependent
                // term when ta + lb is odd.
                const int64_t ta = r.top((int)n - 1), lb = r.left((int)n - 1), w = (ta + lb) & 1;
                const int64_t hh = (((int64_t)r.left(jj) << k) + (ii + 1) * (ta - r.left(jj))) * (1 << k);
                const int64_t vv = (((int64_t)r.top(ii) << k) + (jj + 1) * (lb - r.top(ii))) * (1 << k);
                v = clip255((hh + vv + ii * jj * w + (1 << (2 * k))) >> (2 * k + 1));
                break;
            }
            case 12: v = r.top(ii); break;
            case 24: v = r.left(jj); break;
            case 6: {  // toward the above-right, displacement one sample per row
                const int p = jj + 1 + ii;
                v = tap_sum(filter_type(c, n, j), top(p - 1), top(p), top(p + 1), top(p + 2));
                break;
            }
            case 30: {  // toward the below-left, one sample per column
                const int p = ii + 1 + jj;
                v = tap_sum(filter_type(c, n, i), left(p - 1), left(p), left(p + 1), left(p + 2));
                break;
            }
            case 18: {  // the diagonal toward the above-left
                // A sample follows its diagonal back to the left column when q is not negative,
                // otherwise to the top row. At i = 5, j = 2, q is -4 and pos is 2, so the filter
                // centres on top(2). On the main diagonal pos is -1, the corner, and the last tap
                // reads top(-3), which is left(1).
                const int q = jj - (ii + 1);
                const int t = filter_type(c, n, i);
                if (q >= 0) {
                    v = tap_sum(t, left(q + 1), left(q), left(q - 1), left(q - 2));
                } else {
                    const int pos = ii - (jj + 1);
                    v = tap_sum(t, top(pos + 1), top(pos), top(pos - 1), top(pos - 2));
                }
                break;
            }
            // A mode added to the stream needs its own case above, or building the stream fails
            // here.
            default: throw std::logic_error("svac3w: no expected prediction for this mode");
            }
            e.at(c, bx + i, by + j) = (uint8_t)v;
        }
}

} // namespace

// PCM CUs all around blocks predicted without a residual, in the middle CTU column:
//   b  (below the first CTU row) 8x8 at (40, 32r): on the CTU's top edge, its row above
//      and above-right from the CTU row above;
//   c  8x8 at (32, 32r + 8): all five neighbour areas, the above-right one being b;
//   q  16x16 at (48, 32r + 16): above, left and corner only, both continuations padded;
//   z  16x16 at (48, 96), in the last row of 16 lines: above-right from the CTU above-right.
KnownAnswer modes_from_pcm(const ModesStream &ms, FilterStats *stats)
{
    KnownAnswer k{ms.name, "vertical, horizontal, DC, plane, bilinear and angular blocks predicted from PCM neighbours",
                  {}, {}, {}};
    struct RowModes {
        uint32_t c, c_chroma, q, q_chroma, b, b_chroma;
    };
    // Indexed by CTU row. In row 0 block b lies on the picture's top edge and is coded as PCM, so
    // its two entries are not read.
    constexpr RowModes kRows[3] = {{12, 12, 24, 12, 0, 0}, {0, 2, 1, 1, 2, 2}, {6, 6, 18, 18, 30, 30}};
    constexpr Avail kAll{true, true, true, true, true};
    // For q the CTU to the right and the one below-left come later in coding order, so neither
    // continuation may be read.
    constexpr Avail kInner{false, true, true, true, false};
    // Below-left is closed for b because c is decoded after it, and for z because the picture ends
    // there.
    constexpr Avail kTopEdge{false, true, true, true, true};

    Rng rng(0x5EEDu);
    // e starts as the PCM source and becomes the expected reconstruction as predicted blocks
    // overwrite their noise.
    Yuv e = noise(96, 112, rng);
    // Leaves are built in coding order, so each prediction sees the blocks before it as
    // the decoder has reconstructed them; PCM areas keep the noise.
    auto predicted = [&](uint32_t x, uint32_t y, uint32_t n, uint32_t mode, uint32_t chroma, Avail a) {
        predict(e, 0, x, y, n, mode, a);
        for (uint32_t c = 1; c < 3; c++) predict(e, c, x, y, n / 2, chroma, a);
        return leaf(intra(mode, chroma));
    };
    IntraStream s(ms.config);
    auto tree = [&](uint32_t rx, uint32_t ry) {
        const uint32_t x = rx * 32, y = ry * 32;
        if (ry == 3) {
            // A horizontal split in the last row has one child, the upper half; the lower half
            // lies below the picture.
            if (rx != 1) return ctu_of(hor({pcm(e, x, y, 32, 16)}));
            TreeDecision left = pcm(e, x, y, 16, 16);
            return ctu_of(hor({ver({std::move(left), predicted(x + 16, y, 16, 6, 6, kTopEdge)})}));
        }
        if (rx != 1) return ctu_of(pcm(e, x, y, 32, 32));
        const RowModes &m = kRows[ry];
        TreeDecision a = pcm(e, x, y, 8, 8);
        TreeDecision b = ry == 0 ? pcm(e, x + 8, y, 8, 8) : predicted(x + 8, y, 8, m.b, m.b_chroma, kTopEdge);
        // Must come after b: in CTU row 1, c at (32, 40) reads row 39, whose columns 40 to 47
        // belong to b.
        TreeDecision c = predicted(x, y + 8, 8, m.c, m.c_chroma, kAll);
        TreeDecision d = pcm(e, x + 8, y + 8, 8, 8);
        TreeDecision q0 = quad({std::move(a), std::move(b), std::move(c), std::move(d)});
        TreeDecision q1 = pcm(e, x + 16, y, 16, 16);
        TreeDecision q2 = pcm(e, x, y + 16, 16, 16);
        TreeDecision q3 = predicted(x + 16, y + 16, 16, m.q, m.q_chroma, kInner);
        return ctu_of(quad({std::move(q0), std::move(q1), std::move(q2), std::move(q3)}));
    };
    s.picture(
        [&](uint32_t rx, uint32_t ry) {
            CtuDecision d = tree(rx, ry);
            if (ms.sao) d.sao = ms.sao(rx, ry);
            return d;
        },
        ms.params);
    // The blocks are predicted from unfiltered samples; the filters then work on the
    // whole reconstruction.
    k.pictures.push_back(loop_filter(s.filter_input(), e, stats));
    // The picture before filtering is kept only for streams in which a filter stage can change it.
    if (ms.config.loop_filter || ms.sao) k.unfiltered.push_back(e);
    k.stream = s.bytes();
    return k;
}

} // namespace kit

namespace {

using namespace kit;

// ---- The streams.

KnownAnswer pcm_pictures()
{
    KnownAnswer k{"intra_pcm_64x64", "two pictures of PCM CUs of 32, 16 and 8 samples", {}, {}, {}};
    IntraStream s({64, 64, 32, false, {}});
    Rng rng(0x9C3u);
    for (uint32_t pic = 0; pic < 2; pic++) {
        const Yuv p = noise(64, 64, rng);
        s.picture([&](uint32_t rx, uint32_t ry) {
            const uint32_t x = rx * 32, y = ry * 32;
            // The four CTUs of a picture get the four layouts once each, and the second picture
            // moves every CTU on to the next layout.
            switch ((rx + 2 * ry + pic) % 4) {
            case 0: return ctu_of(pcm(p, x, y, 32, 32));
            case 1: return ctu_of(pcm_quad(p, x, y, 16));
            case 2: return ctu_of(quad({pcm_quad(p, x, y, 8), pcm_quad(p, x + 16, y, 8), pcm_quad(p, x, y + 16, 8),
                                        pcm_quad(p, x + 16, y + 16, 8)}));
            default: return ctu_of(quad({pcm(p, x, y, 16, 16), pcm_quad(p, x + 16, y, 8), pcm(p, x, y + 16, 16, 16),
                                         pcm_quad(p, x + 16, y + 16, 8)}));
            }
        });
        k.pictures.push_back(p);
    }
    k.stream = s.bytes();
    return k;
}

KnownAnswer pcm_short_last_row()
{
    KnownAnswer k{"intra_pcm_96x48", "PCM CUs over a last CTU row of 16 luma rows: a 32x16 leaf and square leaves",
                  {}, {}, {}};
    IntraStream s({96, 48, 32, false, {}});
    Rng rng(0x4811u);
    const Yuv p = noise(96, 48, rng);
    s.picture([&](uint32_t rx, uint32_t ry) {
        const uint32_t x = rx * 32, y = ry * 32;
        if (ry == 0) {
            if (rx == 0) return ctu_of(pcm(p, x, y, 32, 32));
            if (rx == 1) return ctu_of(pcm_quad(p, x, y, 16));
            return ctu_of(quad({pcm_quad(p, x, y, 8), pcm(p, x + 16, y, 16, 16), pcm(p, x, y + 16, 16, 16),
                                pcm_quad(p, x + 16, y + 16, 8)}));
        }
        if (rx == 0) return ctu_of(hor({pcm(p, x, y, 32, 16)}));
        if (rx == 1) return ctu_of(hor({ver({pcm(p, x, y, 16, 16), pcm(p, x + 16, y, 16, 16)})}));
        // 16x16 -> two 16x8 -> four 8x8, by binary splits only.
        TreeDecision rows = hor({ver({pcm(p, x + 16, y, 8, 8), pcm(p, x + 24, y, 8, 8)}),
                                 ver({pcm(p, x + 16, y + 8, 8, 8), pcm(p, x + 24, y + 8, 8, 8)})});
        return ctu_of(hor({ver({pcm(p, x, y, 16, 16), std::move(rows)})}));
    });
    k.pictures.push_back(p);
    k.stream = s.bytes();
    return k;
}

KnownAnswer flat_every_mode()
{
    KnownAnswer k{"intra_flat_modes_416x160",
                  "no residual: every intra mode on 32, 16, 8 and 4 sample blocks predicts 128 from 128", {}, {}, {}};
    std::vector<uint32_t> modes;
    for (uint32_t m = 0; m < 66; m++)
        if (m != kModePcm) modes.push_back(m);
    static constexpr uint32_t kChroma[5] = {kChromaDm, 0, 24, 12, 2};
    IntraStream s({416, 160, 32, false, {}});
    // 65 CTUs a picture: each picture gives every mode to blocks of one size at least once.
    for (uint32_t pic = 0; pic < 4; pic++) {
        uint32_t next = 0;  // leaves of the picture so far, in coding order
        auto next_leaf = [&] {
            const uint32_t i = next++;
            return leaf(intra(modes[i % modes.size()], kChroma[i % 5]));
        };
        // Leaves of 32, 16 and 8 samples in the first three pictures; the fourth stops at 8x8
        // areas, which are then divided into 4x4 luma parts.
        const uint32_t leaf_size = pic < 3 ? 32u >> pic : 8u;
        std::function<TreeDecision(uint32_t)> square = [&](uint32_t n) {
            if (n > leaf_size) return quad({square(n / 2), square(n / 2), square(n / 2), square(n / 2)});
            if (pic < 3) return next_leaf();
            // Four 4x4 luma parts, the left column first, then one chroma pass.
            TreeDecision t = ver({hor({next_leaf(), next_leaf()}), hor({next_leaf(), next_leaf()})});
            // Read after the four parts have advanced next, so next / 4 counts the 8x8 areas done:
            // the first area sees 4 and takes entry 1.
            t.chroma.chroma_mode = kChroma[next / 4 % 5];
            return t;
        };
        s.picture([&](uint32_t, uint32_t) { return ctu_of(square(32)); });
        // The first block has no neighbours and predicts 128; without residuals each later block
        // sees only 128 and repeats it, whatever its mode.
        k.pictures.push_back(Yuv::filled(416, 160, 128, 128, 128));
    }
    k.stream = s.bytes();
    return k;
}

// The stream and the coder must work with the same qp, since the DC levels are chosen to reproduce
// the mosaic exactly.
KnownAnswer dc_mosaic(const char *name, uint32_t w, uint32_t h, uint32_t qp, uint32_t pictures, uint32_t seed)
{
    KnownAnswer k{name, "flat CUs predicted by DC from their flat neighbours plus one DC level each", {}, {}, {}};
    IntraStream s({w, h, qp, false, {}});
    Rng rng(seed);
    for (uint32_t pic = 0; pic < pictures; pic++) {
        const Yuv p = mosaic(w, h, rng);
        ExactIntraCoder coder(qp);
        s.picture([&](uint32_t rx, uint32_t ry) { return coder.ctu(p, rx, ry); });
        // The expected picture would still match with PCM leaves, but the stream would no longer
        // be the DC test its description promises. A new seed, size or qp can therefore end in
        // this exception.
        if (coder.pcm_leaves() != 0) throw std::logic_error("svac3w: a mosaic area that DC cannot reach");
        k.pictures.push_back(p);
    }
    k.stream = s.bytes();
    return k;
}

} // namespace

// Every builder with random content owns its generator, so adding or moving an entry leaves the
// bytes of the others as they are.
std::vector<KnownAnswer> known_answers()
{
    std::vector<KnownAnswer> all;
    all.push_back(pcm_pictures());
    all.push_back(pcm_short_last_row());
    all.push_back(flat_every_mode());
    all.push_back(dc_mosaic("intra_dc_mosaic_96x80", 96, 80, 16, 3, 0xD0Cu));
    all.push_back(dc_mosaic("intra_dc_mosaic_qp0_128x48", 128, 48, 0, 1, 0x51u));
    all.push_back(modes_from_pcm({"intra_modes_96x112", {96, 112, 32, false, {}}, {}, {}}));
    return all;
}

// Pictures follow one another in the given order with nothing added between them, so a reader
// needs their sizes to find where each begins.
std::vector<uint8_t> i420_of(const std::vector<Yuv> &pictures)
{
    std::vector<uint8_t> out;
    for (const Yuv &p : pictures) p.append_i420(&out);
    return out;
}

} // namespace svac3w

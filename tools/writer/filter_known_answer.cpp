// The filter set of known-answer streams: deblocking on, SAO on, or both, over PCM,
// DC-mosaic and predicted content, in pictures of several patches with closed and open
// patch edges. Reconstructions are known exactly; the filter model gives the pictures.
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>

#include "known_answer_kit.h"
#include "svac3w/filter_model.h"
#include "svac3w/known_answer.h"

namespace svac3w {

namespace {

using namespace kit;

using Switches = std::array<bool, 3>;
constexpr Switches kAll{true, true, true};
constexpr Switches kNone{false, false, false};

// Blocks of 8 luma (4 chroma) samples whose level moves from block to block by steps of
// every size, with gentle slopes and noise of a few levels, so that the lines across
// their edges fall into every class of the edge filters and SAO finds every category.
Yuv soft(uint32_t w, uint32_t h, Rng &rng)
{
    Yuv p = Yuv::filled(w, h, 0, 0, 0);
    static constexpr int kSlope[6] = {0, 0, 0, 1, -1, 2};
    static constexpr int kNoise[6] = {0, 0, 0, 1, 2, 3};
    for (uint32_t c = 0; c < 3; c++) {
        const int b = c ? 4 : 8;
        const uint32_t cols = p.w(c) / (uint32_t)b, rows = p.h(c) / (uint32_t)b;
        std::vector<int> above(cols, 128);
        for (uint32_t by = 0; by < rows; by++) {
            int left = above[0];
            for (uint32_t bx = 0; bx < cols; bx++) {
                const int ref = rng.pick(2) ? left : above[bx];
                int base;
                switch (rng.pick(6)) {
                case 0: base = ref; break;
                case 1: base = ref + rng.range(-2, 2); break;
                case 2: base = ref + rng.range(-6, 6); break;
                case 3: base = ref + rng.range(-16, 16); break;
                case 4: base = ref + rng.range(-48, 48); break;
                default: base = (int)rng.pick(256); break;
                }
                base = std::clamp(base, 0, 255);
                const int sx = kSlope[rng.pick(6)], sy = kSlope[rng.pick(6)], amp = kNoise[rng.pick(6)];
                for (int j = 0; j < b; j++)
                    for (int i = 0; i < b; i++) {
                        const int v = base + sx * (i - b / 2) + sy * (j - b / 2) + (amp ? rng.range(-amp, amp) : 0);
                        p.at(c, bx * (uint32_t)b + (uint32_t)i, by * (uint32_t)b + (uint32_t)j) =
                            (uint8_t)std::clamp(v, 0, 255);
                    }
                left = above[bx] = base;
            }
        }
    }
    return p;
}

// PCM leaves of 32, 16 and 8 in mixed shapes; a CTU cut by the picture's bottom as one
// 32x16 leaf or split into squares.
TreeDecision pcm_tree(const Yuv &p, uint32_t rx, uint32_t ry, Rng &rng)
{
    const uint32_t x = rx * 32, y = ry * 32;
    if (y + 32 > p.height) {
        switch (rng.pick(3)) {
        case 0: return hor({pcm(p, x, y, 32, 16)});
        case 1: return hor({ver({pcm(p, x, y, 16, 16), pcm(p, x + 16, y, 16, 16)})});
        default: {
            TreeDecision eights = hor({ver({pcm(p, x + 16, y, 8, 8), pcm(p, x + 24, y, 8, 8)}),
                                       ver({pcm(p, x + 16, y + 8, 8, 8), pcm(p, x + 24, y + 8, 8, 8)})});
            return hor({ver({pcm(p, x, y, 16, 16), std::move(eights)})});
        }
        }
    }
    std::function<TreeDecision(uint32_t, uint32_t, uint32_t)> square = [&](uint32_t sx, uint32_t sy, uint32_t n) {
        if (n == 8 || rng.pick(3) == 0) return pcm(p, sx, sy, n, n);
        std::vector<TreeDecision> k;
        for (uint32_t i = 0; i < 4; i++) k.push_back(square(sx + i % 2 * n / 2, sy + i / 2 * n / 2, n / 2));
        return quad(std::move(k));
    };
    return square(x, y, 32);
}

// SAO decisions drawn over every mode: merges where a neighbour CTU of the patch
// exists, band offset with the first bands taken in turn (so a stream meets all 32) and
// offsets to both ends, the four edge classes with offsets from their whole ranges.
class SaoChooser {
public:
    explicit SaoChooser(uint32_t seed) : rng_(seed) {}

    SaoDecision choose(const Switches &on, bool left, bool up)
    {
        SaoDecision d;
        if (on == kNone) return d;
        const uint32_t m = rng_.pick(8);
        if (m == 0 && left) {
            d.merge = kMergeLeft;
            return d;
        }
        if (m == 1 && up) {
            d.merge = kMergeUp;
            return d;
        }
        static constexpr int kCat1[8] = {1, 0, 2, -1, 3, 4, 5, 6};
        for (uint32_t c = 0; c < 3; c++) {
            if (!on[c]) continue;
            SaoComponent &s = d.comp[c];
            s.mode = rng_.pick(5) == 0 ? kSaoOff : rng_.pick(2) ? kSaoBand : kSaoEdge;
            if (s.mode == kSaoBand) {
                s.band = next_band_++ % 32;
                for (int &o : s.offsets) o = rng_.pick(4) == 0 ? (rng_.pick(2) ? 7 : -7) : rng_.range(-7, 7);
            } else if (s.mode == kSaoEdge) {
                s.eo_class = rng_.pick(4);
                s.offsets = {kCat1[rng_.pick(8)], (int)rng_.pick(2), -(int)rng_.pick(2), -kCat1[rng_.pick(8)]};
            }
        }
        return d;
    }

private:
    Rng rng_;
    uint32_t next_band_ = 0;
};

// One stream of the set: its headers, per-picture header values, and how each CTU is
// coded from the picture's content.
struct Recipe {
    const char *name;
    const char *about;
    IntraStreamConfig config;
    uint32_t pictures = 1;
    uint32_t seed = 1;
    enum Content { kSoftPcm, kFlatPcm, kDcMosaic } content = kSoftPcm;
    std::function<IntraPictureParams(uint32_t picture)> params;
    bool sao = false;  // draw SAO decisions for the patches' switches
};

KnownAnswer build(const Recipe &r, FilterStats *stats)
{
    KnownAnswer k{r.name, r.about, {}, {}, {}};
    IntraStream s(r.config);
    Rng rng(r.seed);
    SaoChooser chooser(r.seed ^ 0x5A0u);
    for (uint32_t pic = 0; pic < r.pictures; pic++) {
        const IntraPictureParams params = r.params ? r.params(pic) : IntraPictureParams{};
        const uint32_t w = r.config.width, h = r.config.height;
        const Yuv p = r.content == Recipe::kSoftPcm ? soft(w, h, rng) : mosaic(w, h, rng);
        // One exact coder per patch: each has its own QP and predicts from its own rows.
        std::vector<std::unique_ptr<ExactIntraCoder>> coders;
        for (uint32_t q = 0; q < s.patches(); q++) {
            const uint32_t qp = params.patch_qp.empty() ? r.config.qp : params.patch_qp[q];
            const int8_t cb = params.chroma_qp_offsets ? (int8_t)params.cb_qp_offset : 0;
            const int8_t cr = params.chroma_qp_offsets ? (int8_t)params.cr_qp_offset : 0;
            coders.push_back(std::make_unique<ExactIntraCoder>(qp, cb, cr));
            coders.back()->set_patch_top(s.first_row_of(q) * 32);
        }
        s.picture(
            [&](uint32_t rx, uint32_t ry) {
                const uint32_t patch = s.patch_of_row(ry);
                CtuDecision d;
                if (r.content == Recipe::kDcMosaic)
                    d = coders[patch]->ctu(p, rx, ry);
                else
                    d.tree = pcm_tree(p, rx, ry, rng);
                const Switches on = params.patch_sao.empty() ? r.config.sao : params.patch_sao[patch];
                if (r.sao) d.sao = chooser.choose(on, rx > 0, ry > s.first_row_of(patch));
                return d;
            },
            params);
        k.pictures.push_back(loop_filter(s.filter_input(), p, stats));
        k.unfiltered.push_back(p);
    }
    k.stream = s.bytes();
    return k;
}

IntraStreamConfig config(uint32_t w, uint32_t h, uint32_t qp, bool deblock, Switches sao, uint32_t patch_height = 0,
                         bool cross = false)
{
    IntraStreamConfig c;
    c.width = w;
    c.height = h;
    c.qp = qp;
    c.loop_filter = deblock;
    c.sao = sao;
    c.patch_height = patch_height;
    c.cross_patch_filter = cross;
    c.loop_filter_params = deblock;
    c.patch_qp = patch_height != 0;
    return c;
}

IntraPictureParams offsets(int32_t alpha, int32_t beta)
{
    IntraPictureParams p;
    p.alpha_offset = alpha;
    p.beta_offset = beta;
    return p;
}

IntraPictureParams with_chroma(IntraPictureParams p, int32_t cb, int32_t cr)
{
    p.chroma_qp_offsets = true;
    p.cb_qp_offset = cb;
    p.cr_qp_offset = cr;
    return p;
}

IntraPictureParams with_patches(IntraPictureParams p, std::vector<uint32_t> qps, std::vector<Switches> sao = {})
{
    p.patch_qp = std::move(qps);
    p.patch_sao = std::move(sao);
    return p;
}

std::vector<Recipe> recipes()
{
    std::vector<Recipe> all;
    all.push_back({"deblock_pcm_96x80",
                   "deblocking of PCM blocks of 32, 16 and 8 over soft texture, a last CTU row of 16, offsets and "
                   "chroma QP offsets per picture",
                   config(96, 80, 40, true, kNone), 3, 0xDB01u, Recipe::kSoftPcm,
                   [](uint32_t pic) {
                       static const IntraPictureParams kP[3] = {offsets(0, 0), with_chroma(offsets(5, -3), 4, -4),
                                                                with_chroma(offsets(-4, 6), -9, 11)};
                       return kP[pic];
                   }});
    all.push_back({"deblock_pcm_flat_64x48", "deblocking between flat PCM areas: strong and smooth filters",
                   config(64, 48, 63, true, kNone), 2, 0xDB02u, Recipe::kFlatPcm,
                   [](uint32_t pic) { return pic ? offsets(-20, -8) : offsets(0, 0); }});
    // Patch q of picture k has QP 8q + (q + k) mod 8: the pictures reach every QP, and
    // neighbouring patches lie an odd distance apart, so their average rounds. Offsets
    // move alpha and beta to both table ends, by the largest codes too.
    all.push_back({"deblock_qp_sweep_32x256",
                   "one CTU wide, eight patches with open edges: patch QPs 0 to 63, offsets to both table ends",
                   config(32, 256, 0, true, kNone, 1, true), 8, 0xDB03u, Recipe::kSoftPcm, [](uint32_t pic) {
                       // Alpha, beta, Cb and Cr offsets. Chroma offsets whose sum with a QP
                       // passes 127 count where the thresholds are not at a table end.
                       static constexpr int32_t kOff[8][4] = {{0, 0, 100, 127},
                                                              {INT32_MAX, INT32_MAX, 200, -300},
                                                              {-INT32_MAX, -INT32_MAX, 127, -128},
                                                              {63, -64, -128, 127},
                                                              {-64, 63, 10, -10},
                                                              {INT32_MAX, 0, 90, -70},
                                                              {9, -9, -3, 2},
                                                              {-INT32_MAX, INT32_MAX, 64, -64}};
                       std::vector<uint32_t> qps;
                       for (uint32_t q = 0; q < 8; q++) qps.push_back(8 * q + (q + pic) % 8);
                       return with_patches(with_chroma(offsets(kOff[pic][0], kOff[pic][1]), kOff[pic][2], kOff[pic][3]),
                                           qps);
                   }});
    all.push_back({"deblock_one_ctu_wide_32x112",
                   "one CTU wide, a closed patch edge, a last CTU row of 16", config(32, 112, 0, true, kNone, 2),
                   2, 0xDB04u, Recipe::kSoftPcm, [](uint32_t pic) {
                       return with_patches(offsets(pic ? 3 : 0, pic ? 2 : 0), pic ? std::vector<uint32_t>{50, 20}
                                                                                 : std::vector<uint32_t>{36, 44});
                   }});
    const auto three_qps = [](uint32_t pic) {
        return with_patches(offsets(0, 0), pic ? std::vector<uint32_t>{63, 30, 45} : std::vector<uint32_t>{40, 52, 38});
    };
    all.push_back({"deblock_patches_closed_96x96", "three patches with closed edges and their own QPs",
                   config(96, 96, 0, true, kNone, 1, false), 2, 0xDB05u, Recipe::kSoftPcm, three_qps});
    all.push_back({"deblock_patches_open_96x96", "the same patches with open edges",
                   config(96, 96, 0, true, kNone, 1, true), 2, 0xDB05u, Recipe::kSoftPcm, three_qps});
    all.push_back({"deblock_dc_mosaic_96x80",
                   "DC mosaic of three patches with closed edges, patch QPs and chroma QP offsets",
                   config(96, 80, 0, true, kNone, 1), 3, 0xDB06u, Recipe::kDcMosaic, [](uint32_t pic) {
                       return with_patches(with_chroma(offsets((int32_t)pic * 3, -(int32_t)pic * 2), -4, 3),
                                           {4 + pic, 12, 16 - pic});
                   }});

    all.push_back({"sao_pcm_96x80", "SAO without deblocking: every mode and edge class, merges",
                   config(96, 80, 32, false, kAll), 3, 0x5A01u, Recipe::kSoftPcm, {}, true});
    all.push_back({"sao_deblock_pcm_96x80", "SAO after deblocking: every mode and edge class, merges",
                   config(96, 80, 44, true, kAll), 3, 0x5A02u, Recipe::kSoftPcm,
                   [](uint32_t pic) { return with_chroma(offsets((int32_t)pic, 2 - (int32_t)pic), 3, -2); }, true});
    // A patch that switches off what the one before it switches on: the last CTU row of
    // the earlier patch keeps its own patch's SAO.
    const auto patch_switches = [](uint32_t pic) {
        static const std::vector<Switches> kOn[2] = {
            {kAll, kNone, {true, false, false}, {false, true, true}, {true, false, true}},
            {{false, true, false}, kAll, kNone, {true, true, false}, kAll}};
        return with_patches(offsets(0, 0), {38, 30, 44, 26, 50}, kOn[pic]);
    };
    all.push_back({"sao_patches_closed_96x160",
                   "five patches with closed edges that switch different components of SAO, after deblocking",
                   config(96, 160, 0, true, kAll, 1, false), 2, 0x5A03u, Recipe::kSoftPcm, patch_switches, true});
    all.push_back({"sao_patches_open_96x160", "the same patches with open edges",
                   config(96, 160, 0, true, kAll, 1, true), 2, 0x5A03u, Recipe::kSoftPcm, patch_switches, true});
    all.push_back({"sao_dc_mosaic_96x80", "SAO and deblocking over a DC mosaic of two patches",
                   config(96, 80, 0, true, kAll, 2, false), 3, 0x5A04u, Recipe::kDcMosaic,
                   [](uint32_t pic) {
                       return with_patches(offsets(0, 0), {8 + pic, 14}, {kAll, {pic != 1, true, pic != 2}});
                   },
                   true});
    all.push_back({"sao_nodeblock_patches_64x96", "SAO without deblocking over three patches with closed edges",
                   config(64, 96, 0, false, kAll, 1, false), 2, 0x5A05u, Recipe::kSoftPcm,
                   [](uint32_t pic) {
                       static const std::vector<Switches> kOn[2] = {{kAll, kAll, {true, false, false}},
                                                                    {kAll, {false, true, true}, kAll}};
                       return with_patches({}, {20, 20, 20}, kOn[pic]);
                   },
                   true});
    all.push_back({"sao_one_ctu_wide_32x80", "one CTU wide, SAO and deblocking, two patches with open edges",
                   config(32, 80, 0, true, kAll, 2, true), 3, 0x5A06u, Recipe::kSoftPcm,
                   [](uint32_t) { return with_patches(offsets(0, 0), {42, 34}); }, true});
    return all;
}

// Band offset with each first band in every component: CTU i of picture q starts its
// luma bands at 8q + i (chroma further round), and its flat 8x8 areas take values in
// its four bands and in the band after them, clipping at both ends included.
KnownAnswer band_starts(FilterStats *stats)
{
    KnownAnswer k{"sao_band_starts_128x64", "band offset over DC mosaics: every first band in each component, "
                  "signed offsets, clipping", {}, {}, {}};
    IntraStream s(config(128, 64, 0, false, kAll));
    static constexpr int8_t kOffsets[4][4] = {{7, -7, 3, -1}, {-7, 7, 0, 5}, {1, -2, 7, -7}, {-5, 6, -7, 2}};
    static constexpr uint32_t kShift[3] = {0, 11, 23};
    for (uint32_t q = 0; q < 4; q++) {
        Yuv p = Yuv::filled(128, 64, 0, 0, 0);
        auto start = [&](uint32_t c, uint32_t ctu) { return (8 * q + ctu + kShift[c]) % 32; };
        for (uint32_t c = 0; c < 3; c++) {
            const uint32_t sh = c ? 1 : 0;
            for (uint32_t j = 0; j < p.h(c); j++)
                for (uint32_t i = 0; i < p.w(c); i++) {
                    const uint32_t x = i << sh, y = j << sh;
                    const uint32_t ctu = (y / 32) * 4 + x / 32;
                    const uint32_t a = (y % 32) / 8 * 4 + (x % 32) / 8;  // the 8x8 area in the CTU
                    p.at(c, i, j) = (uint8_t)((start(c, ctu) + a % 5) % 32 * 8 + (a * 3 + c) % 8);
                }
        }
        ExactIntraCoder coder(0);
        s.picture([&](uint32_t rx, uint32_t ry) {
            CtuDecision d = coder.ctu(p, rx, ry);
            const uint32_t ctu = ry * 4 + rx;
            for (uint32_t c = 0; c < 3; c++) {
                SaoComponent &sc = d.sao.comp[c];
                sc.mode = kSaoBand;
                sc.band = start(c, ctu);
                for (uint32_t o = 0; o < 4; o++) sc.offsets[o] = kOffsets[(ctu + c) % 4][o];
            }
            return d;
        });
        if (coder.pcm_leaves()) throw std::logic_error("svac3w: a band area that DC cannot reach");
        k.pictures.push_back(loop_filter(s.filter_input(), p, stats));
        k.unfiltered.push_back(p);
    }
    k.stream = s.bytes();
    return k;
}

} // namespace

std::vector<KnownAnswer> filter_known_answers(FilterStats *stats)
{
    std::vector<KnownAnswer> all;
    for (const Recipe &r : recipes()) all.push_back(build(r, stats));
    all.push_back(band_starts(stats));

    ModesStream m;
    m.name = "deblock_intra_modes_96x112";
    m.config.loop_filter = true;
    m.config.loop_filter_params = true;
    m.params = with_chroma(offsets(2, 3), 5, -7);
    all.push_back(modes_from_pcm(m, stats));

    SaoChooser chooser(0x5A07u);
    m.name = "sao_intra_modes_96x112";
    m.config.sao = kAll;
    m.sao = [&](uint32_t rx, uint32_t ry) { return chooser.choose(kAll, rx > 0, ry > 0); };
    all.push_back(modes_from_pcm(m, stats));
    return all;
}

} // namespace svac3w

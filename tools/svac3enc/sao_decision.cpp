/*
 * Picks sample adaptive offset parameters for each CTU from the source and the deblocked picture.
 * decide_sao first gathers error sums and counts per CTU and component on every second row, then
 * walks the CTUs in raster order. For each it lets choose find the cheapest of off, band and edge
 * per component, and compares that with taking over the left or upper CTU's parameters. Costs are
 * changes in squared error plus lambda times estimated bits, worked out from the sums without
 * filtering anything. The raster order matters because merging reads decisions already stored.
 */
#include "sao_decision.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace svac3enc {

namespace {

constexpr uint32_t kCtu = 32;

// Sums of source minus deblocked sample, and counts, per band and per edge class and
// category, over the samples one CTU's parameters apply to.
struct Stats {
    std::array<int64_t, 32> band_sum{};
    std::array<int64_t, 32> band_count{};
    // Indexed by category 1 to 4. Slot 0 stays zero, since samples without a category are not
    // added.
    std::array<std::array<int64_t, 5>, 4> edge_sum{};
    std::array<std::array<int64_t, 5>, 4> edge_count{};
};

// A zero takes 1 bit; other values take a flag, a length that stops growing at 6, and a sign. So 3
// costs 5 bits, and 6 and 7 both cost 8.
double band_offset_bits(int o) { return o == 0 ? 1.0 : 1.0 + std::min(std::abs(o), 6) + 1.0; }

// Categories 1 and 4 code their offset by its place in this table, 4 with the sign turned.
constexpr int kCat1[8] = {1, 0, 2, -1, 3, 4, 5, 6};

double edge_offset_bits(int cat, int o)
{
    // These categories have a range of two values, so one bit decides.
    if (cat == 2 || cat == 3) return 1.0;
    // Category 4 mirrors category 1: for it -1 is first in the table and costs 1 bit, while +1
    // looks up -1 at place 3 and costs 4.
    const int v = cat == 1 ? o : -o;
    for (int i = 0; i < 8; i++)
        if (kCat1[i] == v) return std::min(i + 1, 7);
    // A value missing from the table gets a prohibitive price. The ranges in choose stay within
    // the table.
    return 100.0;
}

// The change of squared error when n samples whose errors sum to s get offset o.
double delta(int64_t s, int64_t n, int o) { return (double)n * o * o - 2.0 * o * (double)s; }

struct Choice {
    double cost = 0;  // change of distortion plus lambda times bits
    svac3w::SaoComponent c;
};

// Starts at the mean error, where the squared error is lowest, and walks towards zero, since a
// smaller offset may save more bits than it loses. With s 30, n 10, lambda 20 and band prices,
// offsets 3, 2, 1 and 0 cost 10, 0, 10 and 20, so 2 wins. Without samples the offset is 0 at the
// price of its bits, and the division is avoided.
int best_offset(int64_t s, int64_t n, int lo, int hi, double lambda, double (*bits)(int, int), int cat, double *cost)
{
    int best = 0;
    double bc = lambda * bits(cat, 0);
    if (n > 0) {
        const int guess = (int)std::lround((double)s / (double)n);
        for (int o = std::clamp(guess, lo, hi); ; o += o > 0 ? -1 : 1) {
            const double c = delta(s, n, o) + lambda * bits(cat, o);
            if (c < bc) {
                bc = c;
                best = o;
            }
            if (o == 0) break;
        }
    }
    *cost = bc;
    return best;
}

// Takes an unused category so that band and edge prices fit the same function pointer.
double band_bits(int, int o) { return band_offset_bits(o); }
double edge_bits(int cat, int o) { return edge_offset_bits(cat, o); }

// Comparisons are strict, so a tie keeps the earlier choice: off before band, band before edge,
// and lower starts or classes first.
Choice choose(const Stats &st, double lambda)
{
    Choice off;
    off.cost = lambda * 1.0;
    off.c.mode = svac3w::kSaoOff;
    Choice best = off;
    // Band offset: each band's best offset on its own, then the best run of four.
    std::array<int, 32> band_off{};
    std::array<double, 32> band_cost{};
    for (uint32_t b = 0; b < 32; b++)
        band_off[b] = best_offset(st.band_sum[b], st.band_count[b], -7, 7, lambda, band_bits, 0, &band_cost[b]);
    for (uint32_t start = 0; start < 32; start++) {
        double cost = lambda * (2.0 + 5.0 + 2.0);
        // Runs wrap around: start 30 covers bands 30, 31, 0 and 1. As the bands' costs are
        // independent, a run is just their sum.
        for (uint32_t k = 0; k < 4; k++) cost += band_cost[(start + k) % 32];
        if (cost < best.cost) {
            best.cost = cost;
            best.c = {};
            best.c.mode = svac3w::kSaoBand;
            best.c.band = start;
            for (uint32_t k = 0; k < 4; k++) best.c.offsets[k] = band_off[(start + k) % 32];
        }
    }
    for (uint32_t cls = 0; cls < 4; cls++) {
        Choice ch;
        ch.c.mode = svac3w::kSaoEdge;
        ch.c.eo_class = cls;
        ch.cost = lambda * (2.0 + 2.0);
        // Indexed by category. Valleys (1) are mostly raised and peaks (4) mostly lowered, with
        // one step allowed the other way; 2 may only rise and 3 may only fall.
        static constexpr int kLo[5] = {0, -1, 0, -1, -6}, kHi[5] = {0, 6, 1, 0, 1};
        for (int cat = 1; cat <= 4; cat++) {
            double c = 0;
            ch.c.offsets[(size_t)cat - 1] =
                best_offset(st.edge_sum[cls][(size_t)cat], st.edge_count[cls][(size_t)cat], kLo[cat], kHi[cat], lambda,
                            edge_bits, cat, &c);
            ch.cost += c;
        }
        if (ch.cost < best.cost) best = ch;
    }
    return best;
}

// The change of distortion of parameters chosen elsewhere applied to these statistics.
double apply_cost(const Stats &st, const svac3w::SaoComponent &c)
{
    // Stays 0 when the component is off. Bits are left out because a merged CTU is charged for its
    // merge flags alone.
    double d = 0;
    if (c.mode == svac3w::kSaoBand) {
        for (uint32_t k = 0; k < 4; k++) {
            const uint32_t b = (c.band + k) % 32;
            d += delta(st.band_sum[b], st.band_count[b], c.offsets[k]);
        }
    } else if (c.mode == svac3w::kSaoEdge) {
        for (int cat = 1; cat <= 4; cat++)
            d += delta(st.edge_sum[c.eo_class][(size_t)cat], st.edge_count[c.eo_class][(size_t)cat],
                       c.offsets[(size_t)cat - 1]);
    }
    return d;
}

} // namespace

// Returns one decision per CTU in raster order. counts may be null; otherwise the totals are added
// to it.
std::vector<svac3w::SaoDecision> decide_sao(const svac3w::Yuv &src, const svac3w::Yuv &deb,
                                            const svac3w::FilterInput &in, double lambda, SaoCounts *counts)
{
    // Maps the sign total plus 2 to a category. A sample of 50 between 53 and 52 gives -1 - 1 + 2
    // = 0, a valley, category 1. A total of 2 is flat or a slope and gets no offset.
    static constexpr int kCategory[5] = {1, 2, 0, 3, 4};
    const uint32_t wl = in.ctus_per_row(), hl = in.ctu_rows();
    std::vector<std::array<Stats, 3>> stats((size_t)wl * hl);
    for (uint32_t c = 0; c < 3; c++) {
        const int size = c ? (int)kCtu / 2 : (int)kCtu;
        const int wc = (int)deb.w(c), hc = (int)deb.h(c);
        // Patches are whole CTU rows: a row's patch is that of its first CTU.
        auto row_patch = [&](int j) { return in.patch[(size_t)(j / size) * wl]; };
        // Every second row is enough to tell the parameters apart.
        for (int j = 0; j < hc; j += 2) {
            // Parameters of a CTU apply to its area moved four samples up and left.
            const uint32_t ry = std::min((uint32_t)(j + 4) / (uint32_t)size, hl - 1);
            const uint8_t *d = &deb.plane[c][(size_t)j * (size_t)wc];
            const uint8_t *s0 = &src.plane[c][(size_t)j * (size_t)wc];
            // The first and last rows lack a neighbour, and the null pointer marks that for
            // rows_ok.
            const uint8_t *up = j > 0 ? d - wc : nullptr, *down = j + 1 < hc ? d + wc : nullptr;
            const uint8_t own = row_patch(j);
            // Vertical and diagonal classes need both neighbouring rows inside the picture
            // and the patch.
            const bool rows_ok = up && down &&
                                 (in.cross_patch_filter || (row_patch(j - 1) == own && row_patch(j + 1) == own));
            // Goes through the row in spans that belong to one CTU. In luma they end at 28, 60 and
            // so on, in chroma at 12, 28 and so on; the last span takes the rest of the row.
            for (int i0 = 0; i0 < wc;) {
                const uint32_t rx = std::min((uint32_t)(i0 + 4) / (uint32_t)size, wl - 1);
                const int i1 = rx + 1 == wl ? wc : (int)(rx + 1) * size - 4;
                Stats &st = stats[(size_t)ry * wl + rx][c];
                // Sums by the sign total of each class (0..4), folded into categories
                // afterwards.
                int64_t sum[4][5] = {}, cnt[4][5] = {};
                auto sgn = [](int a, int b) { return (a > b) - (a < b); };
                for (int i = i0; i < i1; i++) {
                    const int v = d[i];
                    const int e = s0[i] - v;
                    // Dividing by 8 sorts the 256 sample values into 32 bands: 100 falls into band
                    // 12.
                    st.band_sum[(size_t)(v >> 3)] += e;
                    st.band_count[(size_t)(v >> 3)]++;
                    // The outermost columns still count for bands and the vertical class, which
                    // need no sample beside them.
                    const bool cols_ok = i > 0 && i + 1 < wc;
                    if (cols_ok) {
                        const int k = sgn(v, d[i - 1]) + sgn(v, d[i + 1]) + 2;
                        sum[0][k] += e;
                        cnt[0][k]++;
                    }
                    // up and down may be null, so they are read behind this test alone.
                    if (rows_ok) {
                        const int k1 = sgn(v, up[i]) + sgn(v, down[i]) + 2;
                        sum[1][k1] += e;
                        cnt[1][k1]++;
                        if (cols_ok) {
                            const int k2 = sgn(v, up[i - 1]) + sgn(v, down[i + 1]) + 2;
                            const int k3 = sgn(v, up[i + 1]) + sgn(v, down[i - 1]) + 2;
                            sum[2][k2] += e;
                            cnt[2][k2]++;
                            sum[3][k3] += e;
                            cnt[3][k3]++;
                        }
                    }
                }
                for (uint32_t cls = 0; cls < 4; cls++)
                    for (int k = 0; k < 5; k++) {
                        const int cat = kCategory[k];
                        if (!cat) continue;
                        // Added rather than assigned, because many rows contribute to the same
                        // CTU.
                        st.edge_sum[cls][(size_t)cat] += sum[cls][k];
                        st.edge_count[cls][(size_t)cat] += cnt[cls][k];
                    }
                i0 = i1;
            }
        }
    }
    std::vector<svac3w::SaoDecision> out((size_t)wl * hl);
    for (uint32_t ry = 0; ry < hl; ry++)
        for (uint32_t rx = 0; rx < wl; rx++) {
            const size_t a = (size_t)ry * wl + rx;
            // Merging across a patch border is ruled out, so a patch depends on no parameters from
            // another.
            const bool left = rx > 0 && in.patch[a - 1] == in.patch[a];
            const bool up = ry > 0 && in.patch[a - wl] == in.patch[a];
            const double merge_bits = left && up ? 1.5 : left || up ? 1.0 : 0.0;
            svac3w::SaoDecision own;
            double own_cost = lambda * merge_bits;
            for (uint32_t c = 0; c < 3; c++) {
                // The components are chosen independently, but a merge replaces all three
                // together.
                const Choice ch = choose(stats[a][c], lambda);
                own.comp[c] = ch.c;
                own_cost += ch.cost;
            }
            svac3w::SaoDecision best = own;
            double best_cost = own_cost;
            auto try_merge = [&](bool ok, size_t from, uint32_t merge) {
                if (!ok) return;
                // The neighbour may have been merged itself. Its entry still holds the actual
                // parameters, as they were copied along, so chains of merges need no tracing back.
                const svac3w::SaoDecision &nb = out[from];
                double cost = lambda * (merge_bits > 1 ? 1.5 : 1.0);
                for (uint32_t c = 0; c < 3; c++) cost += apply_cost(stats[a][c], nb.comp[c]);
                if (cost < best_cost) {
                    best_cost = cost;
                    best = nb;
                    // Has to follow the copy, which brought along the neighbour's own merge mark.
                    best.merge = merge;
                }
            };
            // At the picture's edge a - 1 or a - wl can wrap around, but the flag is then false
            // and the index goes unused. With equal costs the CTU's own parameters win over left,
            // and left over up.
            try_merge(left, a - 1, svac3w::kMergeLeft);
            try_merge(up, a - wl, svac3w::kMergeUp);
            out[a] = best;
            if (counts) {
                if (best.merge != svac3w::kMergeNone) {
                    // A merged CTU counts once, while an unmerged one adds three entries, one per
                    // component.
                    counts->merged++;
                } else {
                    for (const svac3w::SaoComponent &c : best.comp)
                        (c.mode == svac3w::kSaoOff ? counts->off : c.mode == svac3w::kSaoBand ? counts->band : counts->edge)++;
                }
            }
        }
    return out;
}

} // namespace svac3enc

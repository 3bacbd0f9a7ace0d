/*
 * Codes one square block of levels. It finds the smallest top-left region that holds the nonzero
 * levels, writes its last column and row, and walks its diagonal scan backwards towards DC in
 * groups of 16. Each group sends significance bins first, then magnitudes up to 3, larger
 * remainders and signs. Context choice depends on positions already coded, so the passes and their
 * direction must keep this order.
 */
#include "svac3w/coeff_binarise.h"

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

// Each side has 28 contexts from its base: luma uses offsets 0 to 14, chroma 25 to 27.
constexpr int kRegionX = 130;
constexpr int kRegionY = 158;
// The luma bases lie 17 apart because increments run from 0 to 16; chroma significance needs only
// 0 to 8.
constexpr int kSigLumaSmall = 48;  // regions of up to 4 positions
constexpr int kSigLumaMid = 65;    // up to 16
constexpr int kSigLumaLarge = 82;
constexpr int kSigChroma = 99;
// Luma levels use increments 0 to 16, chroma levels 0 to 4, which ends just below kRegionX.
constexpr int kLevelLuma = 108;
constexpr int kLevelChroma = 125;

int log2_of(uint32_t n)
{
    int l = 0;
    while ((1u << (l + 1)) <= n) l++;
    return l;
}

// The first value of each prefix; prefixes above 3 carry (p - 2) / 2 suffix bits.
constexpr uint32_t kPrefixStart[10] = {0, 1, 2, 3, 4, 6, 8, 12, 16, 24};

// Writes a zero-based last column or row as a run of ones, closed by a zero unless the run is at
// its limit, plus bypass suffix bits. For n = 16 and v = 13 the prefix is 7, the limit, so seven
// ones are followed by 13 - 12 = 1 in two bits, 01.
void write_region_side(ArithEncoder &enc, std::array<Context, kNumContexts> &ctx, int base, uint32_t n, bool luma,
                       uint32_t v)
{
    const int l = log2_of(n);
    const uint32_t limit = 2 * (uint32_t)l - 1;  // 3, 5, 7, 9 for 4 .. 32
    int first;
    int shift;
    if (luma) {
        // Start offsets keep the luma sizes in separate contexts: 3 for n = 4, 3 for 8, 4 for 16
        // and 5 for 32.
        static constexpr int kFirst[6] = {0, 0, 0, 3, 6, 10};
        first = base + kFirst[l];
        shift = n == 4 ? 0 : 1;
    } else {
        first = base + 25;
        shift = (int)std::min(n / 8, 2u);
    }
    // Testing the limit first also keeps the index inside the table, since the largest limit is 9.
    uint32_t p = 0;
    while (p + 1 <= limit && kPrefixStart[p + 1] <= v) p++;
    for (uint32_t i = 0; i < p; i++) enc.encode_bin(ctx.at(first + (int)(i >> shift)), 1);
    if (p < limit) enc.encode_bin(ctx.at(first + (int)(p >> shift)), 0);
    if (p > 3) enc.encode_bypass_bits_msb(v - kPrefixStart[p], (int)(p - 2) / 2);
}

// Integer division sets the borders: with last = 5, zone 0 is 0 to 1, zone 1 is 2, zone 2 is 3 and
// zone 3 is 4 to 5. With last = 0 the only position is in zone 0.
uint32_t zone(uint32_t v, uint32_t last)
{
    if (v <= last / 4) return 0;
    if (v <= last / 2) return 1;
    if (v <= 3 * last / 4) return 2;
    return 3;
}

// Increment of a luma position other than DC; s counts the pass's neighbourhood.
int luma_position(bool intra, uint32_t row, uint32_t col, uint32_t last_col, uint32_t last_row, uint32_t s)
{
    if (!intra) return (col <= last_col / 2 && row <= last_row / 2 ? 5 : 9) + (int)s;
    const uint32_t z = zone(col, last_col) + zone(row, last_row);
    // The bases are not in order of distance: a zone sum of 2 takes 13 to 16 and larger sums take
    // 9 to 12. Callers cap s at 3, or it would run into the next set.
    const int base = z <= 1 ? 5 : z == 2 ? 13 : 9;
    return base + (int)s;
}

} // namespace

// Entries are {row, column} and index 0 is DC. For last_col 2 and last_row 1 the order is (0,0),
// (0,1), (1,0), (1,1), (0,2), (1,2).
std::vector<std::array<uint32_t, 2>> scan_order(uint32_t last_col, uint32_t last_row)
{
    std::vector<std::array<uint32_t, 2>> pos;
    pos.reserve((size_t)(last_col + 1) * (last_row + 1));
    // By diagonal; odd diagonals run from their right end down-left, even ones from
    // their lower end up-right.
    for (uint32_t d = 0; d <= last_col + last_row; d++) {
        const uint32_t lo = d > last_row ? d - last_row : 0, hi = std::min(d, last_col);
        if (d % 2) {
            // Comparing before the decrement lets the unsigned counter reach 0 without wrapping.
            for (uint32_t c = hi + 1; c-- > lo;) pos.push_back({d - c, c});
        } else {
            const uint32_t rlo = d > last_col ? d - last_col : 0, rhi = std::min(d, last_row);
            for (uint32_t r = rhi + 1; r-- > rlo;) pos.push_back({r, d - r});
        }
    }
    return pos;
}

// Levels are in raster order. An all-zero block throws because the region syntax has no form for
// it, so the caller must signal that case elsewhere.
ScanRegion write_coeff_block(ArithEncoder &enc, std::array<Context, kNumContexts> &ctx, uint32_t n, bool luma,
                             bool intra, const std::vector<int32_t> &levels)
{
    require(n == 4 || n == 8 || n == 16 || n == 32, "coefficient block size");
    require(levels.size() == (size_t)n * n, "coefficient block of n x n levels");
    ScanRegion region;
    bool any = false;
    for (uint32_t r = 0; r < n; r++)
        for (uint32_t c = 0; c < n; c++)
            if (levels[r * n + c] != 0) {
                any = true;
                region.last_col = std::max(region.last_col, c);
                region.last_row = std::max(region.last_row, r);
            }
    require(any, "a coded block without a nonzero level");
    const uint32_t lx = region.last_col;
    const uint32_t ly = region.last_row;
    // The words are returned, not coded: the raster index of the far corner plus one, and the
    // region's width rounded up to a multiple of 4. For n = 8, lx = 5 and ly = 2 they are 22 and
    // 8.
    region.word_x = ly * n + lx + 1;
    region.word_y = (lx + 4) / 4 * 4;

    write_region_side(enc, ctx, kRegionX, n, luma, lx);
    write_region_side(enc, ctx, kRegionY, n, luma, ly);

    const auto scan = scan_order(lx, ly);
    const uint32_t area = (uint32_t)scan.size();
    // The luma set follows the area of the region, not the block size.
    const int sig_base = !luma ? kSigChroma : area <= 4 ? kSigLumaSmall : area <= 16 ? kSigLumaMid : kSigLumaLarge;
    const int level_base = luma ? kLevelLuma : kLevelChroma;
    auto value_at = [&](uint32_t i) { return levels[scan[i][0] * n + scan[i][1]]; };

    bool row_done = false;  // a significant position met in the last row, or column
    bool col_done = false;
    // Scan index of the first significant position coded in the whole block; it is kept across
    // groups and gets level context 0.
    int first = -1;
    std::vector<uint32_t> recent;  // levels (capped at 3) of the coefficients coded so far

    // Groups are cut from the DC end, so a partial group is coded first: area 20 gives positions
    // 16 to 19, then 0 to 15.
    for (int g = (int)((area - 1) / 16); g >= 0; g--) {
        const uint32_t lo = (uint32_t)g * 16;
        const uint32_t hi = std::min(lo + 16, area);
        std::vector<uint32_t> found;
        for (uint32_t i = hi; i-- > lo;) {
            const uint32_t r = scan[i][0];
            const uint32_t c = scan[i][1];
            const bool sig = value_at(i) != 0;
            // Column 0 is the last place visited in the bottom row, and row 0 the last in the
            // right column. If nothing was found there before, the region's bounds imply a level,
            // so no bin is spent.
            const bool inferred = (c == 0 && r == ly && !row_done) || (c == lx && r == 0 && !col_done);
            if (inferred) {
                require(sig, "an inferred position without a level");
            } else {
                int inc = 0;
                // The far corner has no coded neighbours and keeps increment 0.
                if (i + 1 != area) {
                    uint32_t s = 0;
                    // Counts nonzero levels at the five positions coded just before, even across a
                    // group border.
                    for (uint32_t k = i + 1; k <= i + 5 && k < area; k++) s += value_at(k) != 0;
                    s = std::min(s, 3u);
                    if (r == 0 && c == 0)
                        inc = 1 + (int)s;
                    else if (!luma)
                        inc = 5 + (int)s;
                    else
                        inc = luma_position(intra, r, c, lx, ly, s);
                }
                enc.encode_bin(ctx.at(sig_base + inc), sig);
            }
            if (!sig) continue;
            found.push_back(i);
            if (r == ly) row_done = true;
            if (c == lx) col_done = true;
            if (first < 0) first = (int)i;
        }
        if (found.empty()) continue;

        // Unlike the significance count, this looks at the last five nonzero levels, however far
        // away they lie.
        auto level_inc = [&](uint32_t i, uint32_t above) {
            if ((int)i == first) return 0;
            uint32_t s = 0;
            for (size_t k = recent.size() > 5 ? recent.size() - 5 : 0; k < recent.size(); k++) s += recent[k] > above;
            s = std::min(s, 3u);
            const uint32_t r = scan[i][0];
            const uint32_t c = scan[i][1];
            if (!luma || (r == 0 && c == 0)) return 1 + (int)s;
            return luma_position(intra, r, c, lx, ly, s);
        };
        bool escapes = false;
        for (uint32_t i : found) {
            // Widening to 64 bits first keeps the absolute value of -2^31 representable.
            const uint32_t mag = (uint32_t)std::abs((int64_t)value_at(i));
            enc.encode_bin(ctx.at(level_base + level_inc(i, 1)), mag > 1);
            if (mag > 1) {
                enc.encode_bin(ctx.at(level_base + level_inc(i, 2)), mag > 2);
                escapes |= mag > 2;
            }
            // Added after both bins, so they see the same history. A cap of 3 is enough because
            // the comparisons are only with 1 and 2.
            recent.push_back(std::min(mag, 3u));
        }
        // Magnitude 7 was sent as 11 above and adds 7 - 3 = 4 here, 00101.
        if (escapes)
            for (uint32_t i : found) {
                const uint32_t mag = (uint32_t)std::abs((int64_t)value_at(i));
                if (mag >= 3) enc.encode_eg0(mag - 3);
            }
        for (uint32_t i : found) enc.encode_bypass(value_at(i) < 0);
    }
    return region;
}

} // namespace svac3w

/*
 * Checks the two steps of bi-prediction: the first-list kernels, which store a prediction at 64
 * times the sample scale in 16 bits, and the averaging kernels, which form the second prediction
 * and take the rounded mean with the stored one. A Phase picks the kernels for one luma or chroma
 * fraction pair and also gives the model value to compare with. The tests run a first-list call,
 * hand its output to the averaging call, and compare with the model, with the single-prediction
 * kernels or with values worked out by hand. Two-dimensional luma is stored less a bias, and the
 * averaging call must be told so.
 */
#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "inter/mc_ref.h"

namespace {

using namespace mctest;

const SVAC3D_FXN_TABLE &kt = test::portable_kernels();
// Fills destinations before a call, so that a write outside the block shows up against a copy
// taken beforehand.
constexpr u8 CANARY = 0x3C;
constexpr i16 TMP_CANARY = 0x7E7E;
// Keeps two-dimensional luma inside 16 bits. The largest such value, 33150, is above 32767, but is
// stored as 33150 - 8192 = 24958.
constexpr int BIAS = 8192;

using Tmp = Plane<i16>;

// Rows of 64 entries, as the averaging kernels take the other prediction.
Tmp rows_of_64(int h, i16 fill) { return test::plane<i16>({.w = 64, .h = h, .stride = 64}, fill); }

struct Size {
    int w, h;
};
const Size kSizes[] = {{1, 1}, {5, 3}, {8, 8}, {16, 16}, {32, 32}, {64, 64}};

// A prediction case: a luma slot index, or a chroma fraction pair.
struct Phase {
    bool luma;
    // Quarter samples (0 to 3) for luma, eighths (0 to 7) for chroma.
    int fx, fy;
    // Tells whether first() stores its values less BIAS, which holds for luma with both fractions
    // nonzero. Chroma is stored without it, as are luma phases with a zero fraction.
    bool biased() const { return luma && fx && fy; }
    int p(const Samples &s, int x, int y) const { return luma ? luma_p(s, x, y, fx, fy) : chroma_p(s, x, y, fx, fy); }
    // Source samples needed around the block. The luma taps reach from -3 to +4 and the chroma
    // taps from -1 to +2, so 8 and 4 leave room to spare.
    int margin() const { return luma ? 8 : 4; }
    void first(i16 *tmp, int tmp_stride, const u8 *src, int src_stride, int w, int h) const
    {
        // A luma slot stands for one exact phase. A chroma slot tells only which fractions are
        // zero, so the chroma kernels take the fractions as arguments as well.
        if (luma) kt.QuarterPelWpFxn[kt_luma_mc_idx(fx, fy)](tmp, tmp_stride, src, src_stride, w, h);
        else kt.EighthPelWpFxn[kt_chroma_mc_idx(fx, fy)](tmp, tmp_stride, src, src_stride, w, h, fx, fy);
    }
    void avg(u8 *dst, int dst_stride, const u8 *src, int src_stride, const i16 *tmp, int w, int h, int biased) const
    {
        // tmp comes without a stride: its rows are 64 entries apart whatever the block width. The
        // biased flag describes tmp, not the prediction made here, and goes to luma alone.
        if (luma) kt.QuarterPelWpAvgFxn[kt_luma_mc_idx(fx, fy)](dst, dst_stride, src, src_stride, tmp, w, h, biased);
        else kt.EighthPelWpAvgFxn[kt_chroma_mc_idx(fx, fy)](dst, dst_stride, src, src_stride, tmp, w, h, fx, fy);
    }
    void pred(u8 *dst, int dst_stride, const u8 *src, int src_stride, int w, int h) const
    {
        if (luma) kt.QuarterPelUnWpFxn[kt_luma_mc_idx(fx, fy)](dst, dst_stride, src, src_stride, w, h);
        else kt.EighthPelUnWpFxn[kt_chroma_mc_idx(fx, fy)](dst, dst_stride, src, src_stride, w, h, fx, fy);
    }
};

std::ostream &operator<<(std::ostream &os, const Phase &ph)
{
    return os << (ph.luma ? "luma " : "chroma ") << ph.fx << "," << ph.fy;
}

std::vector<Phase> all_phases()
{
    // 16 luma phases and 64 chroma pairs, 80 in all.
    std::vector<Phase> v;
    for (int fx = 0; fx < 4; fx++)
        for (int fy = 0; fy < 4; fy++) v.push_back({true, fx, fy});
    for (int fx = 0; fx < 8; fx++)
        for (int fy = 0; fy < 8; fy++) v.push_back({false, fx, fy});
    return v;
}

// Reference kernels: the model prediction at 64 times the sample scale, less the
// bias for two-dimensional luma; the mean with tmp (its bias taken back).
template <int FX, int FY>
void ref_luma_first(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    const Source s(src, src_stride);
    // The bias has to come off before the cast: 33150 cast straight to i16 would wrap to -32386.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) tmp[y * tmp_stride + x] = (i16)(luma_p(s, x, y, FX, FY) - (FX && FY ? BIAS : 0));
}
template <bool X, bool Y>
void ref_chroma_first(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx, i32 fy)
{
    const Source s(src, src_stride);
    // A direction the member does not filter counts as fraction 0, whatever fraction the caller
    // passes.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) tmp[y * tmp_stride + x] = (i16)chroma_p(s, x, y, X ? fx : 0, Y ? fy : 0);
}
// Both inputs are at 64 times the sample scale, so their sum is at 128 times: adding 64 and
// shifting by 7 rounds the mean half up. 640 and 704 give 1408 >> 7 = 11. Only tmp needs its bias
// back, as own is a full int.
int mean(int own, int tmp, bool biased) { return clip8((own + tmp + (biased ? BIAS : 0) + 64) >> 7); }
template <int FX, int FY>
void ref_luma_avg(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w, i32 h, i32 biased)
{
    const Source s(src, src_stride);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            dst[y * dst_stride + x] = (u8)mean(luma_p(s, x, y, FX, FY), tmp[64 * y + x], biased);
}
template <bool X, bool Y>
void ref_chroma_avg(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w, i32 h, i32 fx,
                    i32 fy)
{
    const Source s(src, src_stride);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            dst[y * dst_stride + x] = (u8)mean(chroma_p(s, x, y, X ? fx : 0, Y ? fy : 0), tmp[64 * y + x], false);
}
template <size_t... I>
void put_luma_refs(SVAC3D_FXN_TABLE &t, std::index_sequence<I...>)
{
    test::put(t.QuarterPelWpFxn, ref_luma_first<((int)I >> 2), ((int)I & 3)>...);
    test::put(t.QuarterPelWpAvgFxn, ref_luma_avg<((int)I >> 2), ((int)I & 3)>...);
}

// Every luma phase and chroma fraction pair, blocks of 1 to 64 samples each way;
// the other prediction with and without its bias.
TEST(BiPred, EverySlotMatchesItsReference)
{
    // Starting from a copy of the portable table leaves every slot that is not replaced below
    // equal on both sides.
    SVAC3D_FXN_TABLE ref = test::portable_kernels();
    put_luma_refs(ref, std::make_index_sequence<16>());
    // The members go in the order no fraction, x only, y only, both.
    test::put(ref.EighthPelWpFxn, ref_chroma_first<false, false>, ref_chroma_first<true, false>,
              ref_chroma_first<false, true>, ref_chroma_first<true, true>);
    test::put(ref.EighthPelWpAvgFxn, ref_chroma_avg<false, false>, ref_chroma_avg<true, false>,
              ref_chroma_avg<false, true>, ref_chroma_avg<true, true>);
    // The 40 slots are 16 luma and 4 chroma members for each of the two steps.
    test::expect_portable_matches(ref, test::slot_range(60, 40));
}

// Rounded back to the sample scale, a first-list value is the 8-bit prediction.
TEST(BiPredFirstList, RoundsToTheSinglePrediction)
{
    // A fixed seed makes a failure repeat with the same samples.
    std::mt19937 rng(4);
    for (const Size &sz : kSizes) {
        for (const Phase &ph : all_phases()) {
            auto src = plane<u8>(sz.w, sz.h, ph.margin(), 0);
            fill_random(src, rng);
            auto tmp = plane<i16>(sz.w, sz.h, 0, 0);
            auto dst = plane<u8>(sz.w, sz.h, 0, 0);
            ph.first(tmp.org(), tmp.stride(), src.org(), src.stride(), sz.w, sz.h);
            ph.pred(dst.org(), dst.stride(), src.org(), src.stride(), sz.w, sz.h);
            // The bias has to go back on before rounding, or every two-dimensional luma sample
            // would be off by 8192 / 64 = 128 before the clip.
            for (int y = 0; y < sz.h; y++)
                for (int x = 0; x < sz.w; x++)
                    ASSERT_EQ(to_sample(tmp.at(x, y) + (ph.biased() ? BIAS : 0)), dst.at(x, y))
                        << ph << " at " << x << "," << y;
        }
    }
}

// Averaging a block with its own first-list prediction gives the 8-bit one.
TEST(BiPredAverage, MeanOfTwoEqualPredictionsIsTheSinglePrediction)
{
    std::mt19937 rng(5);
    for (const Size &sz : kSizes) {
        for (const Phase &ph : all_phases()) {
            auto src = plane<u8>(sz.w, sz.h, ph.margin(), 0);
            fill_random(src, rng);
            // Rows of 64 even for a 1x1 block, because the averaging call below takes no stride
            // for them.
            Tmp tmp = rows_of_64(sz.h, 0);
            ph.first(tmp.org(), 64, src.org(), src.stride(), sz.w, sz.h);
            auto avg = plane<u8>(sz.w, sz.h, 3, CANARY), single = plane<u8>(sz.w, sz.h, 0, 0);
            // Taken before the call, as the reference for the border of 3 samples that must keep
            // its canary.
            const auto before = avg;
            // The block's own phase made tmp, so its bias flag is the right one here. Twice the
            // same value P gives (2P + 64) >> 7, the same as (P + 32) >> 6.
            ph.avg(avg.org(), avg.stride(), src.org(), src.stride(), tmp.org(), sz.w, sz.h, ph.biased());
            ph.pred(single.org(), single.stride(), src.org(), src.stride(), sz.w, sz.h);
            for (int y = 0; y < sz.h; y++)
                for (int x = 0; x < sz.w; x++) ASSERT_EQ(avg.at(x, y), single.at(x, y)) << ph << " at " << x << "," << y;
            EXPECT_TRUE(test::unchanged_outside(avg, before)) << ph;
        }
    }
}

// Two different phases, from two different sources: the mean rounded half up,
// whichever side carries the two-dimensional bias.
TEST(BiPredAverage, MeanOfTwoPhasesRoundsHalfUp)
{
    std::mt19937 rng(6);
    const int w = 8, h = 4;
    std::vector<Phase> luma, chroma;
    for (const Phase &ph : all_phases()) (ph.luma ? luma : chroma).push_back(ph);
    // One first-list phase for each of the four chroma slots. Paired with all 64 second phases
    // they give 256 pairs, as many as the 16 x 16 luma ones.
    const Phase chroma_firsts[] = {{false, 0, 0}, {false, 3, 0}, {false, 0, 5}, {false, 7, 2}};
    std::vector<std::pair<Phase, Phase>> pairs;
    for (const Phase &a : luma)
        for (const Phase &b : luma) pairs.push_back({a, b});
    for (const Phase &a : chroma_firsts)
        for (const Phase &b : chroma) pairs.push_back({a, b});
    for (const auto &[a, b] : pairs) {
        // A margin of 8 serves luma and chroma alike, so both kinds of pair can share this loop.
        auto sa = plane<u8>(w, h, 8, 0), sb = plane<u8>(w, h, 8, 0);
        fill_random(sa, rng);
        fill_random(sb, rng);
        Tmp tmp = rows_of_64(h, 0);
        a.first(tmp.org(), 64, sa.org(), sa.stride(), w, h);
        auto dst = plane<u8>(w, h, 2, CANARY);
        const auto before = dst;
        // Any nonzero flag marks the bias.
        b.avg(dst.org(), dst.stride(), sb.org(), sb.stride(), tmp.org(), w, h, a.biased() ? -7 : 0);
        // The expected mean is built from the model's unbiased values, so a bias lost or counted
        // twice on either side shows.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                ASSERT_EQ(dst.at(x, y), clip8((a.p(sa, x, y) + b.p(sb, x, y) + 64) >> 7))
                    << a << " with " << b << " at " << x << "," << y;
        EXPECT_TRUE(test::unchanged_outside(dst, before));
    }
}

// A 1x1 window of 255 where the product of the vertical and horizontal taps has
// one sign and 0 elsewhere: the widest values, still inside 16 bits.
TEST(BiPredFirstList, ExtremeWindowsDoNotWrap)
{
    struct Case {
        Phase ph;
        bool positive;
        int value;
    };
    // With the bias back, 24958 is 33150 = 130 * 255 and -25022 is -16830 = -66 * 255. The weights
    // 130 and -66 add up to 64, the gain on a flat source. Chroma has no bias: 20910 = 82 * 255
    // and -4590 = -18 * 255.
    const Case cases[] = {
        {{true, 2, 2}, true, 24958},   {{true, 1, 1}, true, 20694},  {{true, 2, 2}, false, -25022},
        {{true, 1, 1}, false, -20759}, {{false, 4, 4}, true, 20910}, {{false, 4, 4}, false, -4590},
    };
    for (const Case &c : cases) {
        // Number of taps and the offset of the first one from the sample being predicted.
        const int n = c.ph.luma ? 8 : 4, off = c.ph.luma ? -3 : -1;
        auto src = plane<u8>(1, 1, 8, 0);
        for (int j = 0; j < n; j++) {
            for (int k = 0; k < n; k++) {
                // The weight of the source sample in row j and column k of the window. Setting 255
                // where it has the wanted sign, and 0 elsewhere, keeps terms of the other sign
                // from cancelling any of the sum.
                const int prod = c.ph.luma ? LUMA_TAPS[c.ph.fy][j] * LUMA_TAPS[c.ph.fx][k]
                                           : CHROMA_TAPS[c.ph.fy][j] * CHROMA_TAPS[c.ph.fx][k];
                src.at(k + off, j + off) = (c.positive ? prod > 0 : prod < 0) ? 255 : 0;
            }
        }
        i16 v = 0;
        c.ph.first(&v, 1, src.org(), src.stride(), 1, 1);
        EXPECT_EQ(v, c.value) << c.ph << (c.positive ? " positive" : " negative");
    }
}

TEST(BiPredFirstList, FlatSource)
{
    for (int v : {0, 255}) {
        auto src = plane<u8>(8, 8, 8, (u8)v);
        for (const Phase &ph : all_phases()) {
            auto tmp = plane<i16>(8, 8, 0, 0);
            ph.first(tmp.org(), tmp.stride(), src.org(), src.stride(), 8, 8);
            // The taps add up to 64, so a flat source gives 64 * v in every phase: 16320 for 255,
            // or 8128 where the bias is taken off.
            ASSERT_TRUE(block_is(tmp, (i16)(64 * v - (ph.biased() ? BIAS : 0)))) << ph;
        }
    }
}

TEST(BiPredAverage, FlatSourceAndMatchingTmpGiveTheSample)
{
    for (int v : {0, 77, 255}) {
        auto src = plane<u8>(8, 8, 8, (u8)v);
        for (const Phase &ph : all_phases()) {
            // The other prediction unbiased, and for luma also biased.
            for (int biased : ph.luma ? std::vector<int>{0, 1} : std::vector<int>{0}) {
                // For 77 the entries are 4928, or 4928 - 8192 = -3264 when marked as biased. Both
                // must average back to 77.
                Tmp tmp = rows_of_64(8, (i16)(64 * v - (biased ? BIAS : 0)));
                auto dst = plane<u8>(8, 8, 0, CANARY);
                ph.avg(dst.org(), dst.stride(), src.org(), src.stride(), tmp.org(), 8, 8, biased);
                ASSERT_TRUE(block_is(dst, (u8)v)) << ph << " biased " << biased;
            }
        }
    }
}

TEST(BiPredAverage, HandValues)
{
    struct Case {
        int src, tmp, biased;
        u8 out;
    };
    // The biased rows store 704 - 8192 = -7488 and must give the same 11 as plain 704 for any
    // nonzero flag. The last row is unbiased, so its large value counts in full: (640 + 8896 + 64)
    // >> 7 = 75.
    const Case cases[] = {
        {10, 704, 0, 11},     // (640 + 704 + 64) >> 7
        {10, 703, 0, 10},
        {0, -200, 0, 0},      // negative total
        {255, 30000, 0, 255}, // 362 before the clip
        {10, 704 - BIAS, 1, 11},
        {10, 704 - BIAS, 2, 11},
        {10, 704 - BIAS, -1, 11},
        {10, 704 + BIAS, 0, 75},
    };
    for (const Case &c : cases) {
        const u8 s = (u8)c.src;
        const i16 t = (i16)c.tmp;
        u8 out = CANARY;
        // With both fractions 0 the own prediction is 64 times the one source sample, so no
        // neighbours are read and single variables are enough.
        kt.QuarterPelWpAvgFxn[kt_luma_mc_idx(0, 0)](&out, 1, &s, 1, &t, 1, 1, c.biased);
        EXPECT_EQ(out, c.out) << c.src << " + " << c.tmp << " biased " << c.biased;
    }
    // A negative own sum: fraction 2/8 on 255, 0, 0, 255 gives -1785.
    const u8 row[4] = {255, 0, 0, 255};
    const i16 zero = 0;
    u8 out = CANARY;
    // row + 1 puts the four taps, offsets -1 to +2, exactly on the array. The total (-1785 + 0 +
    // 64) >> 7 is -14, which clips to 0.
    kt.EighthPelWpAvgFxn[kt_chroma_mc_idx(2, 0)](&out, 1, row + 1, 4, &zero, 1, 1, 2, 0);
    EXPECT_EQ(out, 0);
}

TEST(BiPred, EmptyBlocksWriteNothing)
{
    // A zero or negative size in either direction must end the kernel before its first write; the
    // other size is a normal 8.
    const Size empty[] = {{0, 8}, {8, 0}, {-3, 8}, {8, -3}};
    auto src = plane<u8>(8, 8, 8, 50);
    Tmp other = rows_of_64(8, 0);
    for (const Size &sz : empty) {
        for (const Phase &ph : all_phases()) {
            auto tmp = plane<i16>(8, 8, 2, TMP_CANARY);
            const auto tmp_before = tmp;
            ph.first(tmp.org(), tmp.stride(), src.org(), src.stride(), sz.w, sz.h);
            // Compares the whole plane, border included, so a single stray write anywhere in it is
            // seen.
            EXPECT_TRUE(test::same_elements(tmp, tmp_before)) << ph;
            auto dst = plane<u8>(8, 8, 2, CANARY);
            const auto dst_before = dst;
            ph.avg(dst.org(), dst.stride(), src.org(), src.stride(), other.org(), sz.w, sz.h, 1);
            EXPECT_TRUE(test::same_elements(dst, dst_before)) << ph;
        }
    }
}

} // namespace

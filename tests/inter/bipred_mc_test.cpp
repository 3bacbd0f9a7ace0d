#include <gtest/gtest.h>

#include <random>

#include "inter/mc_ref.h"

namespace {

using namespace mctest;

const SVAC3D_FXN_TABLE &kt = test::portable_kernels();
constexpr u8 CANARY = 0x3C;
constexpr i16 TMP_CANARY = 0x7E7E;
constexpr int BIAS = 8192;

using Tmp = Plane<i16>;

struct Size {
    int w, h;
};
const Size kSizes[] = {{1, 1}, {5, 3}, {8, 8}, {16, 16}, {32, 32}, {64, 64}};

// A prediction case: a luma slot index, or a chroma fraction pair.
struct Phase {
    bool luma;
    int fx, fy;
    bool biased() const { return luma && fx && fy; }
    int p(const Samples &s, int x, int y) const { return luma ? luma_p(s, x, y, fx, fy) : chroma_p(s, x, y, fx, fy); }
    int margin() const { return luma ? 8 : 4; }
    void first(i16 *tmp, int tmp_stride, const u8 *src, int src_stride, int w, int h) const
    {
        if (luma) kt.QuarterPelWpFxn[kt_luma_mc_idx(fx, fy)](tmp, tmp_stride, src, src_stride, w, h);
        else kt.EighthPelWpFxn[kt_chroma_mc_idx(fx, fy)](tmp, tmp_stride, src, src_stride, w, h, fx, fy);
    }
    void avg(u8 *dst, int dst_stride, const u8 *src, int src_stride, const i16 *tmp, int w, int h, int biased) const
    {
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
    std::vector<Phase> v;
    for (int fx = 0; fx < 4; fx++)
        for (int fy = 0; fy < 4; fy++) v.push_back({true, fx, fy});
    for (int fx = 0; fx < 8; fx++)
        for (int fy = 0; fy < 8; fy++) v.push_back({false, fx, fy});
    return v;
}

TEST(BiPredFirstList, StoresThePredictionAtSixtyFourTimesTheScale)
{
    std::mt19937 rng(3);
    for (const Size &sz : kSizes) {
        for (const Phase &ph : all_phases()) {
            Samples src(sz.w, sz.h, ph.margin(), 2, 0);
            fill_random(src, rng);
            // A stride above w: the entries beside each row keep their content.
            Tmp tmp(sz.w, sz.h, 2, 5, TMP_CANARY);
            ph.first(tmp.org(), tmp.stride, src.org(), src.stride, sz.w, sz.h);
            for (int y = 0; y < sz.h; y++)
                for (int x = 0; x < sz.w; x++)
                    ASSERT_EQ(tmp.at(x, y), ph.p(src, x, y) - (ph.biased() ? BIAS : 0))
                        << ph << " " << sz.w << "x" << sz.h << " at " << x << "," << y;
            EXPECT_TRUE(untouched_outside(tmp, sz.w, sz.h, TMP_CANARY)) << ph;
        }
    }
}

// Rounded back to the sample scale, a first-list value is the 8-bit prediction.
TEST(BiPredFirstList, RoundsToTheSinglePrediction)
{
    std::mt19937 rng(4);
    for (const Size &sz : kSizes) {
        for (const Phase &ph : all_phases()) {
            Samples src(sz.w, sz.h, ph.margin(), 0, 0);
            fill_random(src, rng);
            Tmp tmp(sz.w, sz.h, 0, 0, 0);
            Samples dst(sz.w, sz.h, 0, 0, 0);
            ph.first(tmp.org(), tmp.stride, src.org(), src.stride, sz.w, sz.h);
            ph.pred(dst.org(), dst.stride, src.org(), src.stride, sz.w, sz.h);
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
            Samples src(sz.w, sz.h, ph.margin(), 3, 0);
            fill_random(src, rng);
            Tmp tmp(64, sz.h, 0, 0, 0);
            ph.first(tmp.org(), 64, src.org(), src.stride, sz.w, sz.h);
            Samples avg(sz.w, sz.h, 3, 2, CANARY), single(sz.w, sz.h, 0, 0, 0);
            ph.avg(avg.org(), avg.stride, src.org(), src.stride, tmp.org(), sz.w, sz.h, ph.biased());
            ph.pred(single.org(), single.stride, src.org(), src.stride, sz.w, sz.h);
            for (int y = 0; y < sz.h; y++)
                for (int x = 0; x < sz.w; x++) ASSERT_EQ(avg.at(x, y), single.at(x, y)) << ph << " at " << x << "," << y;
            EXPECT_TRUE(untouched_outside(avg, sz.w, sz.h, CANARY)) << ph;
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
    const Phase chroma_firsts[] = {{false, 0, 0}, {false, 3, 0}, {false, 0, 5}, {false, 7, 2}};
    std::vector<std::pair<Phase, Phase>> pairs;
    for (const Phase &a : luma)
        for (const Phase &b : luma) pairs.push_back({a, b});
    for (const Phase &a : chroma_firsts)
        for (const Phase &b : chroma) pairs.push_back({a, b});
    for (const auto &[a, b] : pairs) {
        Samples sa(w, h, 8, 0, 0), sb(w, h, 8, 1, 0);
        fill_random(sa, rng);
        fill_random(sb, rng);
        Tmp tmp(64, h, 0, 0, 0);
        a.first(tmp.org(), 64, sa.org(), sa.stride, w, h);
        Samples dst(w, h, 2, 0, CANARY);
        // Any nonzero flag marks the bias.
        b.avg(dst.org(), dst.stride, sb.org(), sb.stride, tmp.org(), w, h, a.biased() ? -7 : 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                ASSERT_EQ(dst.at(x, y), clip8((a.p(sa, x, y) + b.p(sb, x, y) + 64) >> 7))
                    << a << " with " << b << " at " << x << "," << y;
        EXPECT_TRUE(untouched_outside(dst, w, h, CANARY));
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
    const Case cases[] = {
        {{true, 2, 2}, true, 24958},   {{true, 1, 1}, true, 20694},  {{true, 2, 2}, false, -25022},
        {{true, 1, 1}, false, -20759}, {{false, 4, 4}, true, 20910}, {{false, 4, 4}, false, -4590},
    };
    for (const Case &c : cases) {
        const int n = c.ph.luma ? 8 : 4, off = c.ph.luma ? -3 : -1;
        Samples src(1, 1, 8, 0, 0);
        for (int j = 0; j < n; j++) {
            for (int k = 0; k < n; k++) {
                const int prod = c.ph.luma ? LUMA_TAPS[c.ph.fy][j] * LUMA_TAPS[c.ph.fx][k]
                                           : CHROMA_TAPS[c.ph.fy][j] * CHROMA_TAPS[c.ph.fx][k];
                src.at(k + off, j + off) = (c.positive ? prod > 0 : prod < 0) ? 255 : 0;
            }
        }
        i16 v = 0;
        c.ph.first(&v, 1, src.org(), src.stride, 1, 1);
        EXPECT_EQ(v, c.value) << c.ph << (c.positive ? " positive" : " negative");
    }
}

TEST(BiPredFirstList, FlatSource)
{
    for (int v : {0, 255}) {
        Samples src(8, 8, 8, 0, (u8)v);
        for (const Phase &ph : all_phases()) {
            Tmp tmp(8, 8, 0, 0, 0);
            ph.first(tmp.org(), tmp.stride, src.org(), src.stride, 8, 8);
            for (i16 t : tmp.buf) ASSERT_EQ(t, 64 * v - (ph.biased() ? BIAS : 0)) << ph;
        }
    }
}

TEST(BiPredAverage, FlatSourceAndMatchingTmpGiveTheSample)
{
    for (int v : {0, 77, 255}) {
        Samples src(8, 8, 8, 0, (u8)v);
        for (const Phase &ph : all_phases()) {
            // The other prediction unbiased, and for luma also biased.
            for (int biased : ph.luma ? std::vector<int>{0, 1} : std::vector<int>{0}) {
                Tmp tmp(64, 8, 0, 0, (i16)(64 * v - (biased ? BIAS : 0)));
                Samples dst(8, 8, 0, 0, CANARY);
                ph.avg(dst.org(), dst.stride, src.org(), src.stride, tmp.org(), 8, 8, biased);
                for (u8 s : dst.buf) ASSERT_EQ(s, v) << ph << " biased " << biased;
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
        kt.QuarterPelWpAvgFxn[kt_luma_mc_idx(0, 0)](&out, 1, &s, 1, &t, 1, 1, c.biased);
        EXPECT_EQ(out, c.out) << c.src << " + " << c.tmp << " biased " << c.biased;
    }
    // A negative own sum: fraction 2/8 on 255, 0, 0, 255 gives -1785.
    const u8 row[4] = {255, 0, 0, 255};
    const i16 zero = 0;
    u8 out = CANARY;
    kt.EighthPelWpAvgFxn[kt_chroma_mc_idx(2, 0)](&out, 1, row + 1, 4, &zero, 1, 1, 2, 0);
    EXPECT_EQ(out, 0);
}

TEST(BiPred, EmptyBlocksWriteNothing)
{
    const Size empty[] = {{0, 8}, {8, 0}, {-3, 8}, {8, -3}};
    Samples src(8, 8, 8, 0, 50);
    Tmp other(64, 8, 0, 0, 0);
    for (const Size &sz : empty) {
        for (const Phase &ph : all_phases()) {
            Tmp tmp(8, 8, 2, 0, TMP_CANARY);
            ph.first(tmp.org(), tmp.stride, src.org(), src.stride, sz.w, sz.h);
            EXPECT_TRUE(untouched_outside(tmp, 0, 0, TMP_CANARY)) << ph;
            Samples dst(8, 8, 2, 0, CANARY);
            ph.avg(dst.org(), dst.stride, src.org(), src.stride, other.org(), sz.w, sz.h, 1);
            EXPECT_TRUE(untouched_outside(dst, 0, 0, CANARY)) << ph;
        }
    }
}

} // namespace

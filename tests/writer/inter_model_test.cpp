// The writer's inter model: the median, scaling by picture distance, the clipping of
// vectors at the padded borders, the interpolation filters, and the neighbours the
// predictor and the merge take, on small fixtures whose answers follow by hand.
#include <gtest/gtest.h>

#include <climits>

#include "svac3w/inter_model.h"

namespace {

using namespace svac3w;

TEST(InterModel, Median)
{
    struct Row {
        int32_t a, b, c, want;
    };
    const Row rows[] = {
        {4, -2, 6, 5}, {1, 2, 10, 1}, {0, 5, -3, -1}, {0, 4, 2, 3}, {2, 6, 4, 5}, {-6, -2, -3, -2}, {8, 12, 0, 10},
        // One sign against two: the two that share a sign, wherever the odd one sits.
        {-3, 7, 9, 8}, {7, -3, 9, 8}, {7, 9, -3, 8}, {-1, -2, 5, -1},
        // A zero turns the sign rule off; the mean truncates toward zero.
        {5, -5, 0, -2}, {0, 0, 0, 0}, {-3, 0, 0, 0},
        // Ties: (a, b) first, then (b, c).
        {0, 2, 4, 1}, {4, 0, 2, 1}, {1, 5, 9, 3},
    };
    for (const Row &r : rows) EXPECT_EQ(mvp_median(r.a, r.b, r.c), r.want) << r.a << " " << r.b << " " << r.c;
}

TEST(InterModel, ScalingByDistance)
{
    struct Row {
        int32_t v, d_cur, d_nb, factor, want;
    };
    const Row rows[] = {
        {30000, 6, 6, 16380, 29993},    // distance 3 on both sides
        {-30000, 6, 6, 16380, -29993},
        {12345, 4, 4, 16384, 12345},    // a power of two: unchanged
        {3, 4, 2, 32768, 6},
        {-3, 4, 2, 32768, -6},
        {7, 2, 6, 5460, 2},             // 16384 / 6 truncates before the product
        {999, 0, 6, 16384, 999},        // the current picture as reference: no scaling
        {999, 6, 0, 16384, 999},
        {30000, 4, 2, 32768, 32767},    // saturation
        {-30000, 4, 2, 32768, -32768},
        {30000, 20, 2, 163840, 32767},  // a product past 32 bits
        {1, 2, 4, 8192, 1},             // exactly half rounds away from zero
        {-1, 2, 4, 8192, -1},
        {0, 6, 2, 49152, 0},
        {-7, 2, 6, 5460, -2},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(scale_factor(r.d_cur, r.d_nb), r.factor) << r.d_cur << " / " << r.d_nb;
        EXPECT_EQ(scale_component(r.v, r.factor), r.want) << r.v << " x " << r.factor;
    }
    EXPECT_EQ(scale_component(1, 8191), 0);
    EXPECT_EQ(scale_component(-1, 8191), 0);
    // The factor is a 32-bit product: one that does not fit keeps its low 32 bits.
    EXPECT_EQ(scale_factor(262144, 2), INT32_MIN);
}

TEST(InterModel, ClipAtThePaddedBorders)
{
    // A 96x112 picture: its last CTU row has 16 rows.
    constexpr uint32_t W = 96, H = 112;
    struct Row {
        uint32_t x, y;
        Mv mv, want;
        int32_t int_x, frac_x, int_y, frac_y;  // luma integer parts and fractions
    };
    const Row rows[] = {
        // Left bound at x = 0: (-39 - x) * 4.
        {0, 0, {-156, 0}, {-156, 0}, -39, 0, 0, 0},
        {0, 0, {-157, 0}, {-156, 0}, -39, 0, 0, 0},
        {0, 0, {-155, 0}, {-155, 0}, -39, 1, 0, 0},
        {0, 0, {-1000, -1000}, {-156, -156}, -39, 0, -39, 0},
        {8, 0, {-1000, 0}, {-188, 0}, -47, 0, 0, 0},
        // Top bound at y = 0.
        {16, 0, {0, -157}, {0, -156}, 0, 0, -39, 0},
        {16, 0, {0, -155}, {0, -155}, 0, 0, -39, 1},
        // Right bound of a CU ending at the right edge: (W - x) * 4 + 28, column W + 7.
        {88, 0, {60, 0}, {60, 0}, 15, 0, 0, 0},
        {88, 0, {61, 0}, {60, 0}, 15, 0, 0, 0},
        {88, 0, {59, 0}, {59, 0}, 14, 3, 0, 0},
        {64, 0, {5000, 0}, {156, 0}, 39, 0, 0, 0},
        // The partial bottom row: (H - y) * 4 + 28, row H + 7; the lower bound far above.
        {0, 96, {0, 92}, {0, 92}, 0, 0, 23, 0},
        {0, 96, {0, 93}, {0, 92}, 0, 0, 23, 0},
        {0, 96, {0, 91}, {0, 91}, 0, 0, 22, 3},
        {0, 96, {0, -540}, {0, -540}, 0, 0, -135, 0},
        {0, 96, {0, -541}, {0, -540}, 0, 0, -135, 0},
        {0, 96, {0, -539}, {0, -539}, 0, 0, -135, 1},
        {80, 104, {32767, 32767}, {92, 60}, 23, 0, 15, 0},
        // Inside the bounds nothing changes, negative fractions included.
        {32, 32, {-3, 5}, {-3, 5}, -1, 1, 1, 1},
    };
    for (const Row &r : rows) {
        const Mv m = clip_for_prediction(r.mv, r.x, r.y, W, H);
        EXPECT_EQ(m, r.want) << r.x << "," << r.y << " mv " << r.mv.x << "," << r.mv.y;
        EXPECT_EQ(m.x >> 2, r.int_x);
        EXPECT_EQ(m.x & 3, r.frac_x);
        EXPECT_EQ(m.y >> 2, r.int_y);
        EXPECT_EQ(m.y & 3, r.frac_y);
    }
    // Chroma reads the same vector in eighths: 5 is luma 1 + 1/4 but chroma 0 + 5/8,
    // -3 is luma -1 + 1/4 and chroma -1 + 5/8.
    EXPECT_EQ(5 >> 3, 0);
    EXPECT_EQ(5 & 7, 5);
    EXPECT_EQ(-3 >> 3, -1);
    EXPECT_EQ(-3 & 7, 5);
}

// A plane of w x h samples, row-major, with the decoder's padding.
struct Plane {
    uint32_t w, h;
    std::vector<uint8_t> s;
    Plane(uint32_t w_, uint32_t h_, uint8_t v) : w(w_), h(h_), s((size_t)w_ * h_, v) {}
    uint8_t &at(uint32_t x, uint32_t y) { return s[(size_t)y * w + x]; }
    PlaneView view(uint32_t pad) const { return {s.data(), w, h, w, pad, pad}; }
};

uint8_t luma1(const Plane &p, int32_t x, int32_t y, uint32_t fx, uint32_t fy)
{
    uint8_t out = 0;
    luma_prediction(p.view(64), x, y, fx, fy, 1, 1, &out, 1);
    return out;
}

uint8_t chroma1(const Plane &p, int32_t x, int32_t y, uint32_t fx, uint32_t fy)
{
    uint8_t out = 0;
    chroma_prediction(p.view(32), x, y, fx, fy, 1, 1, &out, 1);
    return out;
}

// On a flat 100 with one sample raised by 64, a one-sample prediction gives 100 plus
// the product of the two taps that meet the raised sample, over 64: the raised sample
// sits one column right of the predicted one when the horizontal fraction is not 0,
// which tells the horizontal and vertical filters apart.
TEST(InterModel, LumaFractionPairs)
{
    const uint8_t want[4][4] = {{164, 157, 140, 119}, {119, 117, 112, 106}, {140, 136, 125, 112}, {157, 151, 136, 117}};
    for (uint32_t fx = 0; fx < 4; fx++)
        for (uint32_t fy = 0; fy < 4; fy++) {
            Plane p(16, 16, 100);
            p.at(8 + (fx ? 1 : 0), 8) = 164;
            EXPECT_EQ(luma1(p, 8, 8, fx, fy), want[fx][fy]) << "fx " << fx << " fy " << fy;
        }
}

TEST(InterModel, ChromaFractionPairs)
{
    const uint8_t want[8][8] = {
        {164, 162, 156, 147, 136, 125, 115, 106}, {106, 106, 105, 104, 103, 102, 101, 101},
        {115, 115, 113, 111, 108, 106, 104, 101}, {125, 124, 122, 118, 114, 110, 106, 102},
        {136, 135, 132, 126, 120, 114, 108, 103}, {147, 146, 141, 135, 126, 118, 111, 104},
        {156, 154, 149, 141, 132, 122, 113, 105}, {162, 160, 154, 146, 135, 124, 115, 106},
    };
    for (uint32_t fx = 0; fx < 8; fx++)
        for (uint32_t fy = 0; fy < 8; fy++) {
            Plane p(8, 8, 100);
            p.at(4 + (fx ? 1 : 0), 4) = 164;
            EXPECT_EQ(chroma1(p, 4, 4, fx, fy), want[fx][fy]) << "fx " << fx << " fy " << fy;
        }
}

TEST(InterModel, InterpolationRoundingAndLimits)
{
    // Horizontal rows of samples at offsets -3 .. +4 from the predicted column 3.
    auto row = [](std::initializer_list<int> v) {
        Plane p(8, 1, 0);
        int i = 0;
        for (int s : v) p.at((uint32_t)i++, 0) = (uint8_t)s;
        return p;
    };
    EXPECT_EQ(luma1(row({0, 0, 0, 0, 255, 255, 255, 255}), 3, 0, 1, 0), 56);
    EXPECT_EQ(luma1(row({255, 255, 255, 255, 0, 0, 0, 0}), 3, 0, 1, 0), 199);
    EXPECT_EQ(luma1(row({255, 0, 255, 0, 0, 255, 0, 255}), 3, 0, 1, 0), 0);
    // S = 32 gives 1, S = 31 gives 0.
    EXPECT_EQ(luma1(row({0, 8, 0, 0, 0, 0, 0, 0}), 3, 0, 1, 0), 1);
    EXPECT_EQ(luma1(row({0, 3, 0, 0, 1, 0, 0, 0}), 3, 0, 1, 0), 0);
    // The half-half limit: rows B, A, B, A, A, B, A, B reach U = 33150, held at 32767.
    Plane lim(8, 8, 0);
    const int a[8] = {0, 255, 0, 255, 255, 0, 255, 0};
    const bool rows_a[8] = {false, true, false, true, true, false, true, false};
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 0; x < 8; x++) lim.at(x, y) = (uint8_t)(rows_a[y] ? a[x] : 255 - a[x]);
    EXPECT_EQ(luma1(lim, 3, 3, 2, 2), 255);

    EXPECT_EQ(chroma1(row({10, 20, 30, 40}), 1, 0, 4, 0), 25);
    EXPECT_EQ(chroma1(row({0, 255, 255, 255}), 1, 0, 1, 0), 255);
    EXPECT_EQ(chroma1(row({255, 0, 0, 0}), 1, 0, 1, 0), 0);

    // Flat areas stay flat in every fraction pair.
    Plane flat(16, 16, 77), full(8, 8, 255);
    for (uint32_t fx = 0; fx < 8; fx++)
        for (uint32_t fy = 0; fy < 8; fy++) {
            if (fx < 4 && fy < 4) {
                EXPECT_EQ(luma1(flat, 8, 8, fx, fy), 77);
            }
            EXPECT_EQ(chroma1(flat, 8, 8, fx, fy), 77);
            EXPECT_EQ(chroma1(full, 4, 4, fx, fy), 255);
        }
}

TEST(InterModel, ReferencesReadThroughTheirPadding)
{
    // Columns 10, 20, ... 80: outside the picture a row continues its edge sample.
    Plane p(8, 8, 0);
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 0; x < 8; x++) p.at(x, y) = (uint8_t)(10 * (x + 1));
    struct Row {
        int32_t x;
        uint32_t fx;
        uint8_t want;
    };
    const Row rows[] = {
        {-20, 2, 10}, {-42 + 3, 1, 10}, {7, 0, 80}, {20, 3, 80},
        // Half way between the edge's copies and the first ramp samples.
        {-1, 2, (uint8_t)((-1 * 10 + 4 * 10 - 11 * 10 + 40 * 10 + 40 * 10 - 11 * 20 + 4 * 30 - 1 * 40 + 32) >> 6)},
        {7, 2, (uint8_t)((-1 * 50 + 4 * 60 - 11 * 70 + 40 * 80 + 40 * 80 - 11 * 80 + 4 * 80 - 1 * 80 + 32) >> 6)},
    };
    for (const Row &r : rows) EXPECT_EQ(luma1(p, r.x, 3, r.fx, 0), r.want) << r.x;
    // Past the padding is past the reference buffer.
    EXPECT_THROW(luma1(p, -64, 0, 1, 0), std::logic_error);
    EXPECT_THROW(luma1(p, 0, 8 + 64 - 4, 0, 1), std::logic_error);
}

// A 96x64 picture (three CTUs, two rows) whose maps and motion store the test fills by
// hand: units are marked intra or inter with their decode order, inter units get records.
// Units left alone read as intra, decoded early.
class Layout {
public:
    Layout() : store(96, 64)
    {
        maps.stride = 24;
        maps.ipm.assign(24 * 16, 0);
        maps.decode_order.assign(24 * 16, 0);
        // poi 10; list 0 entries at display order 9, 8, 7 and 4.
        store.begin_picture(10, {9, 8, 7, 4}, {50, 51, 52, 53});
    }

    void mark(uint32_t x, uint32_t y, uint32_t w, uint32_t h, int8_t ipm, uint32_t order)
    {
        for (uint32_t j = y / 4; j < (y + h) / 4; j++)
            for (uint32_t i = x / 4; i < (x + w) / 4; i++) {
                maps.ipm[j * 24 + i] = ipm;
                maps.decode_order[j * 24 + i] = order;
            }
    }
    void inter(uint32_t x, uint32_t y, uint32_t n, Mv mv, int8_t ref = 0) { inter_at(x, y, n, mv, ref, order_++); }
    void inter_at(uint32_t x, uint32_t y, uint32_t n, Mv mv, int8_t ref, uint32_t order)
    {
        mark(x, y, n, n, -1, order);
        store.append(y / 32, x, y, n, n, store.with_reference({mv, 1, ref, 0}));
    }
    void intra(uint32_t x, uint32_t y, uint32_t n) { mark(x, y, n, n, 0, order_++); }
    uint32_t next_order() const { return order_; }

    Mv predictor(const CtuPlace &c, uint32_t x, uint32_t y, uint32_t n, uint32_t ref = 0, PredictorTrace *t = nullptr)
    {
        return store.predictor(maps, c, x, y, n, ref, order_, t);
    }
    MotionRecord merge(const CtuPlace &c, uint32_t x, uint32_t y, uint32_t n, uint32_t *pos)
    {
        return store.merge_candidate(maps, c, x, y, n, n, order_, pos);
    }

    PictureMaps maps;
    MotionStore store;

private:
    uint32_t order_ = 0;
};

// CTU (0, 0) of a picture, CTU (1, 0) with the left CTU, CTU (0, 1) and (1, 1) with
// every neighbour of the same patch, and CTU (1, 1) below a patch edge.
constexpr CtuPlace kFirst{0, 0, false, false, false, false};
constexpr CtuPlace kSecond{1, 0, false, true, false, false};
constexpr CtuPlace kBelow{0, 1, true, false, false, true};
constexpr CtuPlace kInner{1, 1, true, true, true, true};
constexpr CtuPlace kBelowPatchEdge{1, 1, false, true, false, false};

TEST(InterModel, PredictorNeighbours)
{
    PredictorTrace t;
    {
        Layout l;  // corner PU: nothing around it
        EXPECT_EQ(l.predictor(kFirst, 0, 0, 16, 0, &t), (Mv{0, 0}));
        EXPECT_EQ(t.usable, 0u);
    }
    {
        Layout l;  // one usable neighbour: its vector as it is
        l.inter(0, 0, 16, {5, 7});
        EXPECT_EQ(l.predictor(kFirst, 16, 0, 16, 0, &t), (Mv{5, 7}));
        EXPECT_EQ(t.usable, 1u);
        // ... also when the other two exist but are intra.
        l.intra(16, 0, 16);
        l.intra(0, 16, 8);
        l.inter(8, 16, 8, {-9, 3});
        l.intra(16, 16, 8);  // to the left of (24, 16)
        EXPECT_EQ(l.predictor(kFirst, 24, 16, 8, 0, &t), (Mv{0, 0}));
        EXPECT_EQ(t.usable, 0u);
        EXPECT_EQ(l.predictor(kFirst, 8, 24, 8, 0, &t), (Mv{-9, 3}));  // T only; L, TL intra or missing
        EXPECT_EQ(t.usable, 1u);
    }
    {
        Layout l;  // L = (8, 0), T = (12, 0), the third unusable: the median with a zero
        l.intra(0, 0, 32);
        l.mark(8, 16, 8, 8, -1, 1);
        l.store.append(0, 8, 16, 8, 8, {{8, 0}, 1, 0, 50});
        l.mark(16, 8, 8, 8, -1, 2);
        l.store.append(0, 16, 8, 8, 8, {{12, 0}, 1, 0, 50});
        l.mark(24, 8, 8, 8, 0, 3);  // TR intra
        l.mark(8, 8, 8, 8, 0, 4);   // TL intra
        EXPECT_EQ(l.predictor(kFirst, 16, 16, 8, 0, &t), (Mv{10, 0}));
        EXPECT_EQ(t.usable, 2u);
        EXPECT_FALSE(t.third_is_tr);
        EXPECT_TRUE(t.tr_intra);
    }
    {
        Layout l;  // three usable with TR: the median of each component
        l.inter(0, 0, 16, {4, 1});    // TL of (16, 16)
        l.inter(16, 0, 16, {-2, 2});  // T
        l.inter(0, 16, 16, {6, 9});   // L
        l.inter(32, 0, 32, {100, 100});  // CTU (1, 0): TR only at the CTU's top edge
        EXPECT_EQ(l.predictor(kFirst, 16, 16, 8, 0, &t), (Mv{-2, 2}) /* TR (24, 15) is T's CU */);
        EXPECT_TRUE(t.third_is_tr);
        EXPECT_EQ(t.usable, 3u);
        // xin + w = 32 below the CTU's top row: TR would lie in the next CTU; TL instead.
        EXPECT_EQ(l.predictor(kFirst, 16, 16, 16, 0, &t), (Mv{5, 1}));  // (6, -2, 4) by sign, (9, 2, 1) closest
        EXPECT_FALSE(t.tr_available);
        EXPECT_FALSE(t.third_is_tr);
    }
    {
        Layout l;  // TR in a quadrant decoded later: rejected by the decode order, TL used
        l.inter(0, 0, 8, {1, 1});
        l.inter(8, 0, 8, {2, 2});
        l.inter(0, 8, 8, {3, 3});
        const uint32_t own = l.next_order() + 1;
        l.inter_at(16, 0, 16, {50, 50}, 0, own + 10);
        l.mark(8, 8, 8, 8, -1, own);  // the PU's own units
        EXPECT_EQ(l.store.predictor(l.maps, kFirst, 8, 8, 8, 0, own, &t), (Mv{2, 2}));  // median of 3, 2, 1
        EXPECT_TRUE(t.tr_later);
        EXPECT_FALSE(t.third_is_tr);
    }
}

TEST(InterModel, PredictorAcrossCtuAndPatchEdges)
{
    PredictorTrace t;
    {
        // Both CTU rows' segments start with record 0; a PU on the lower row's top edge
        // reads T from the upper row's segment.
        Layout l;
        l.inter(0, 0, 32, {11, -11});   // row 0, record 0
        l.inter(32, 0, 32, {40, 40});   // row 0, record 1
        l.inter(48, 32, 8, {-70, 70});  // row 1, record 0
        // T (0, 31) and TR (16, 31) are both the CU above; L lies outside the picture.
        EXPECT_EQ(l.predictor(kBelow, 0, 32, 16, 0, &t), (Mv{11, -11}));
        EXPECT_EQ(t.usable, 2u);
        // CTU (1, 1) below a patch edge sees no CTU above: only L counts.
        EXPECT_EQ(l.predictor(kBelowPatchEdge, 32, 32, 16, 0, &t), (Mv{0, 0}));
        EXPECT_EQ(t.usable, 0u);
        l.inter(16, 32, 16, {6, 6});  // row 1, record 1: the CU left of (32, 32)
        EXPECT_EQ(l.predictor(kBelowPatchEdge, 32, 32, 16, 0, &t), (Mv{6, 6}));
        EXPECT_EQ(t.usable, 1u);
        // The same CU in a CTU whose neighbours all belong to its patch: TR at (48, 31) in
        // CTU (1, 0) of the row above, L and T as well.
        EXPECT_EQ(l.predictor(kInner, 32, 32, 16, 0, &t), (Mv{40, 40}));  // median(6, 40, 40)
        EXPECT_TRUE(t.third_is_tr);
    }
    {
        // The CTU to the right is never the above-right neighbour: a 32x32 PU of CTU (0, 1)
        // takes TR from CTU (1, 0) only through the above-right flag.
        Layout l;
        l.inter(0, 0, 32, {1, 2});
        l.inter(32, 0, 32, {9, 9});
        EXPECT_EQ(l.predictor(kBelow, 0, 32, 32, 0, &t), (Mv{0, 1}));  // L missing: medians of (0, 1, 9), (0, 2, 9)
        EXPECT_TRUE(t.third_is_tr);
        CtuPlace no_up_right = kBelow;
        no_up_right.up_right = false;
        EXPECT_EQ(l.predictor(no_up_right, 0, 32, 32, 0, &t), (Mv{1, 2}));  // T only: TL needs L
        EXPECT_EQ(t.usable, 1u);
    }
}

TEST(InterModel, PredictorScalesByReferenceDistance)
{
    // poi 10; entries 0..3 at display order 9, 8, 7, 4: distances 1, 2, 3 and 6.
    struct Row {
        int8_t nb_ref;
        uint32_t pu_ref;
        int32_t v, want;
        bool scaled;
    };
    const Row rows[] = {
        {2, 2, 30000, 29993, true},  // both at distance 3: factor 16380
        {0, 2, 3, 9, true},          // 1 -> 3: factor 8192 x 6
        {2, 0, 7, 2, true},          // 3 -> 1: factor 2730 x 2
        {0, 0, 30000, 30000, false},
        {1, 1, -30000, -30000, false},
        {3, 1, -600, -200, true},    // 6 -> 2: factor 1365 x 4 = 5460
        {0, 3, 10000, 32767, true},  // 1 -> 6: saturates
    };
    for (const Row &r : rows) {
        Layout l;
        l.inter(0, 0, 16, {r.v, -r.v}, r.nb_ref);
        PredictorTrace t;
        const Mv m = l.predictor(kFirst, 16, 0, 16, r.pu_ref, &t);
        EXPECT_EQ(m.x, r.want) << (int)r.nb_ref << " -> " << r.pu_ref;
        EXPECT_EQ(m.y, r.want == 32767 ? -32768 : -r.want);
        EXPECT_EQ(t.scaled, r.scaled);
    }
}

TEST(InterModel, MergePositions)
{
    // The PU (16, 16) 8x8 inside CTU (0, 0). Positions in order: 1 left of its bottom-left
    // sample (15, 23), 2 above its top-right sample (23, 15), 3 above-right (24, 15) when
    // decoded earlier, 4 left (15, 16), 5 above (16, 15), 6 above-left (15, 15).
    struct Unit {
        uint32_t x, y;
    };
    const Unit pos[6] = {{12, 20}, {20, 12}, {24, 12}, {12, 16}, {16, 12}, {12, 12}};
    for (uint32_t first = 0; first <= 6; first++) {
        SCOPED_TRACE(testing::Message() << "first inter position " << first);
        Layout l;
        for (uint32_t k = 0; k < 6; k++) {
            if (k + 1 < first || first == 0)
                l.intra(pos[k].x, pos[k].y, 4);
            else
                l.inter(pos[k].x, pos[k].y, 4, {(int32_t)k + 1, -(int32_t)k - 1}, (int8_t)(k % 4));
        }
        uint32_t p = 99;
        const MotionRecord r = l.merge(kFirst, 16, 16, 8, &p);
        EXPECT_EQ(p, first);
        const int32_t v = first ? (int32_t)first : 0;
        EXPECT_EQ(r.mv, (Mv{v, -v}));
        // The reference index comes along unscaled; the reference picture follows from it.
        EXPECT_EQ(r.ref_idx, first ? (int8_t)((first - 1) % 4) : 0);
        EXPECT_EQ(l.store.with_reference(r).ref_frame, 50u + (uint32_t)r.ref_idx);
    }
    {
        // Position 3 decoded after the PU does not count: position 4 follows.
        Layout l;
        l.intra(12, 20, 4);
        l.intra(20, 12, 4);
        const uint32_t own = 10;
        l.inter_at(24, 12, 4, {33, 33}, 0, own + 1);
        l.inter_at(12, 16, 4, {44, 44}, 0, 3);
        uint32_t p = 0;
        const MotionRecord r = l.store.merge_candidate(l.maps, kFirst, 16, 16, 8, 8, own, &p);
        EXPECT_EQ(p, 4u);
        EXPECT_EQ(r.mv, (Mv{44, 44}));
    }
    {
        // A neighbour on reference 2 with (-5, 9): taken as it is.
        Layout l;
        l.inter(0, 0, 16, {-5, 9}, 2);
        uint32_t p = 0;
        const MotionRecord r = l.merge(kFirst, 16, 0, 16, &p);
        EXPECT_EQ(p, 1u);
        EXPECT_EQ(r.mv, (Mv{-5, 9}));
        EXPECT_EQ(r.ref_idx, 2);
    }
}

TEST(InterModel, MergeAcrossCtuAndPatchEdges)
{
    Layout l;
    l.inter(0, 0, 32, {1, 1});    // row 0 record 0
    l.inter(32, 0, 32, {2, 2});   // row 0 record 1
    l.inter(64, 0, 32, {3, 3});   // row 0 record 2
    l.inter(32, 32, 16, {4, 4});  // row 1 record 0
    uint32_t p = 0;
    // The 16x16 PU (48, 32) on CTU (1, 1)'s top edge: position 1 (47, 47) in its own row.
    MotionRecord r = l.merge(kInner, 48, 32, 16, &p);
    EXPECT_EQ(p, 1u);
    EXPECT_EQ(r.mv, (Mv{4, 4}));
    // With that CU intra, position 2 (63, 31) in the row above: record 1 there, not the
    // record 1 of its own row.
    l.intra(32, 32, 16);
    l.inter(0, 32, 32, {9, 9});   // row 1 record 1
    r = l.merge(kInner, 48, 32, 16, &p);
    EXPECT_EQ(p, 2u);
    EXPECT_EQ(r.mv, (Mv{2, 2}));
    // Below a patch edge nothing above counts, and the left positions are intra.
    r = l.merge(kBelowPatchEdge, 48, 32, 16, &p);
    EXPECT_EQ(p, 0u);
    EXPECT_EQ(r.mv, (Mv{0, 0}));
    // A 32x32 PU at the CTU's top-left corner: position 1 (31, 63) is CTU (0, 1)'s CU;
    // with it intra and position 2 (63, 31) intra, the above-right CTU gives position 3.
    r = l.merge(kInner, 32, 32, 32, &p);
    EXPECT_EQ(p, 1u);
    EXPECT_EQ(r.mv, (Mv{9, 9}));
    l.intra(0, 32, 32);
    l.mark(60, 28, 4, 4, 0, 1);
    r = l.merge(kInner, 32, 32, 32, &p);
    EXPECT_EQ(p, 3u);
    EXPECT_EQ(r.mv, (Mv{3, 3}));
    CtuPlace no_up_right = kInner;
    no_up_right.up_right = false;
    r = l.merge(no_up_right, 32, 32, 32, &p);
    EXPECT_EQ(p, 5u);  // 4 (31, 32) is intra as well; 5 (32, 31) is CTU (1, 0)
    EXPECT_EQ(r.mv, (Mv{2, 2}));
}

} // namespace

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "common/kernel_table.h"
#include "support/kernels.h"

namespace {

const SVAC3D_FXN_TABLE &kt = test::portable_kernels();

constexpr u8 CANARY = 0xC3;

enum class Edge { Ver, Hor };

// The lines of one call, with a margin of 4 samples all round: sample i (p3..q3
// for i = 0..7) of line n lies at column i of row n for a vertical edge, and at
// row i of column n for a horizontal one.
struct EdgeArea {
    Edge edge;
    test::Plane<u8> px;
    std::unique_ptr<test::Plane<u8>> before;
    static checkasm::Shape shape(Edge e)
    {
        const bool ver = e == Edge::Ver;
        return {.w = ver ? 8 : 4, .h = ver ? 4 : 8, .left = 4, .top = 4, .right = 4, .bottom = 4};
    }
    explicit EdgeArea(Edge e) : edge(e), px(test::plane<u8>(shape(e), CANARY)) {}
    u8 &at(int line, int i) { return edge == Edge::Ver ? px.at(i, line) : px.at(line, i); }
    void set_line(int line, const u8 *s)
    {
        for (int i = 0; i < 8; i++) at(line, i) = s[i];
    }
    void filter(bool luma, i32 beta, i32 alpha)
    {
        before = std::make_unique<test::Plane<u8>>(px);
        u8 *q0 = &at(0, 4);
        if (luma) (edge == Edge::Ver ? kt.DbLumaVerFxn : kt.DbLumaHorFxn)(q0, px.stride(), beta, alpha);
        else (edge == Edge::Ver ? kt.DbChromaVerFxn : kt.DbChromaHorFxn)(q0, px.stride(), beta, alpha);
    }
    // Nothing but samples 0..7 of the first `lines` lines changed in the call.
    ::testing::AssertionResult canaries_intact(int lines)
    {
        return edge == Edge::Ver ? test::unchanged_outside(px, *before, 8, lines)
                                 : test::unchanged_outside(px, *before, lines, 8);
    }
};

std::string show(const u8 *s)
{
    std::string r;
    for (int i = 0; i < 8; i++) r += std::to_string(s[i]) + (i == 3 ? " | " : i < 7 ? "," : "");
    return r;
}

struct LineCase {
    const char *what;
    i32 beta, alpha;
    u8 in[8];     // p3 p2 p1 p0 q0 q1 q2 q3
    u8 luma[8];
    u8 chroma[8];
};

const LineCase kLines[] = {
    {"step, strong test holds", 27, 59, {10, 10, 10, 10, 20, 20, 20, 20},
     {10, 11, 12, 13, 17, 18, 19, 20}, {10, 10, 11, 12, 18, 19, 20, 20}},
    {"strong, p3 and q3 feed p2 and q2", 27, 59, {0, 10, 10, 10, 20, 20, 20, 40},
     {0, 9, 12, 13, 17, 18, 24, 40}, {0, 10, 11, 12, 18, 19, 20, 40}},
    {"step, |p0 - q0| not below alpha", 27, 10, {10, 10, 10, 10, 20, 20, 20, 20},
     {10, 10, 11, 13, 17, 19, 20, 20}, {10, 10, 10, 12, 18, 20, 20, 20}},
    {"alpha 0 never passes the strong test", 27, 0, {10, 10, 10, 10, 20, 20, 20, 20},
     {10, 10, 11, 13, 17, 19, 20, 20}, {10, 10, 10, 12, 18, 20, 20, 20}},
    {"beta 0 filters nothing", 0, 59, {10, 10, 10, 10, 20, 20, 20, 20},
     {10, 10, 10, 10, 20, 20, 20, 20}, {10, 10, 10, 10, 20, 20, 20, 20}},
    {"beta below 4, p0 = p1 and q0 = q1: strong", 3, 59, {10, 10, 10, 10, 12, 12, 12, 12},
     {10, 10, 10, 11, 11, 12, 12, 12}, {10, 10, 10, 10, 12, 12, 12, 12}},
    {"beta below 4, p0 != p1: smooth", 3, 59, {10, 10, 11, 10, 12, 12, 12, 12},
     {10, 10, 11, 11, 11, 12, 12, 12}, {10, 10, 11, 11, 12, 12, 12, 12}},
    {"beta 4 lets |p0 - p1| = 1 pass", 4, 59, {10, 10, 11, 10, 12, 12, 12, 12},
     {10, 11, 11, 11, 11, 12, 12, 12}, {10, 10, 11, 11, 12, 12, 12, 12}},
    {"FS 5 with p1 = p0 and q0 = q1", 10, 59, {50, 50, 50, 50, 60, 60, 90, 90},
     {50, 50, 51, 53, 59, 65, 90, 90}, {50, 50, 50, 52, 58, 60, 90, 90}},
    {"FS 5 otherwise", 10, 59, {50, 50, 52, 50, 60, 60, 90, 90},
     {50, 50, 52, 52, 58, 60, 90, 90}, {50, 50, 52, 52, 58, 60, 90, 90}},
    {"FS 4 with FL 2", 10, 59, {0, 30, 50, 50, 60, 60, 90, 90},
     {0, 30, 50, 52, 58, 60, 90, 90}, {0, 30, 50, 52, 58, 60, 90, 90}},
    {"FS 4 with FL 3 and FR 1", 10, 59, {50, 50, 50, 50, 60, 80, 62, 62},
     {50, 50, 50, 53, 58, 80, 62, 62}, {50, 50, 50, 50, 60, 80, 62, 62}},
    {"FS 3 with |p1 - q1| = beta", 10, 59, {0, 30, 50, 50, 55, 40, 57, 57},
     {0, 30, 50, 50, 55, 40, 57, 57}, {0, 30, 50, 50, 55, 40, 57, 57}},
    {"FS 3 with |p1 - q1| = beta - 1", 10, 59, {0, 30, 50, 50, 55, 41, 57, 57},
     {0, 30, 50, 51, 54, 41, 57, 57}, {0, 30, 50, 50, 55, 41, 57, 57}},
};

// Each case in every line position of both edge directions; the other lines
// hold a flat line that no filter changes.
TEST(DeblockKernels, HandLinesInEveryPosition)
{
    const u8 flat[8] = {200, 200, 200, 200, 200, 200, 200, 200};
    for (const LineCase &c : kLines) {
        for (bool luma : {true, false}) {
            const int lines = luma ? 4 : 2;
            const u8 *want = luma ? c.luma : c.chroma;
            for (Edge e : {Edge::Ver, Edge::Hor}) {
                for (int n = 0; n < lines; n++) {
                    EdgeArea a(e);
                    for (int m = 0; m < lines; m++) a.set_line(m, m == n ? c.in : flat);
                    a.filter(luma, c.beta, c.alpha);
                    u8 got[8];
                    for (int i = 0; i < 8; i++) got[i] = a.at(n, i);
                    EXPECT_EQ(show(got), show(want)) << c.what << (luma ? ", luma" : ", chroma")
                                                     << (e == Edge::Ver ? " vertical" : " horizontal") << ", line " << n;
                    for (int m = 0; m < lines; m++)
                        for (int i = 0; m != n && i < 8; i++) ASSERT_EQ(a.at(m, i), 200);
                    EXPECT_TRUE(a.canaries_intact(lines));
                }
            }
        }
    }
}

// Four lines of four different classes in one call filter as they do alone.
TEST(DeblockKernels, LinesOfOneCallAreIndependent)
{
    const u8 luma_in[4][8] = {{10, 10, 10, 10, 14, 14, 14, 14},   // strong
                              {50, 50, 50, 50, 60, 60, 90, 90},   // smooth
                              {50, 50, 50, 50, 60, 80, 62, 62},   // weak
                              {50, 50, 52, 50, 60, 60, 90, 90}};  // medium
    const u8 luma_out[4][8] = {{10, 11, 11, 11, 13, 13, 14, 14},
                               {50, 50, 51, 53, 59, 65, 90, 90},
                               {50, 50, 50, 53, 58, 80, 62, 62},
                               {50, 50, 52, 52, 58, 60, 90, 90}};
    const u8 chroma_out[2][8] = {{10, 10, 11, 11, 13, 14, 14, 14}, {50, 50, 50, 52, 58, 60, 90, 90}};
    for (Edge e : {Edge::Ver, Edge::Hor}) {
        EdgeArea l(e), c(e);
        for (int n = 0; n < 4; n++) l.set_line(n, luma_in[n]);
        for (int n = 0; n < 2; n++) c.set_line(n, luma_in[n]);
        l.filter(true, 10, 59);
        c.filter(false, 10, 59);
        for (int n = 0; n < 4; n++)
            for (int i = 0; i < 8; i++) EXPECT_EQ(l.at(n, i), luma_out[n][i]) << "luma line " << n << " sample " << i;
        for (int n = 0; n < 2; n++)
            for (int i = 0; i < 8; i++) EXPECT_EQ(c.at(n, i), chroma_out[n][i]) << "chroma line " << n << " sample " << i;
    }
}

// On any content: beta 0 and flat lines change nothing, and otherwise only
// p2..q2 (luma) or p1..q1 (chroma) of the call's own lines may change.
TEST(DeblockKernels, ChangeOnlyTheirSamples)
{
    std::mt19937 rng(11);
    for (int iter = 0; iter < 4000; iter++) {
        const bool luma = iter & 1;
        const Edge e = iter & 2 ? Edge::Ver : Edge::Hor;
        const int lines = luma ? 4 : 2, reach = luma ? 3 : 2;
        const bool flat = iter % 7 == 0;
        const i32 beta = iter % 5 == 0 ? 0 : (i32)(rng() % 28), alpha = (i32)(rng() % 60);
        // Small steps around a base value, so that every class is reached.
        const int base = (int)(rng() % 256), spread = 1 + (int)(rng() % 24);
        EdgeArea a(e);
        u8 before[4][8];
        for (int n = 0; n < lines; n++) {
            for (int i = 0; i < 8; i++) {
                before[n][i] = flat ? (u8)base : (u8)std::clamp(base + (int)(rng() % spread) - spread / 2, 0, 255);
                a.at(n, i) = before[n][i];
            }
        }
        a.filter(luma, beta, alpha);
        ASSERT_TRUE(a.canaries_intact(lines));
        for (int n = 0; n < lines; n++) {
            for (int i = 0; i < 8; i++) {
                const bool may_change = !flat && beta > 0 && i >= 4 - reach && i < 4 + reach;
                if (!may_change) {
                    ASSERT_EQ(a.at(n, i), before[n][i]) << "iter " << iter << " line " << n << " i " << i;
                }
            }
        }
    }
}

// One line p3..q3 (s[0..7], q0 = s[4]) through the class and filter tables;
// a chroma line has p2..q2 only. Every new value comes from the line as it was.
void ref_line(int *s, bool luma, i32 beta, i32 alpha)
{
    auto p = [&](int k) { return s[3 - k]; };
    auto q = [&](int k) { return s[4 + k]; };
    const int fl = (std::abs(p(1) - p(0)) < beta ? 2 : 0) + (std::abs(p(2) - p(0)) < beta ? 1 : 0);
    const int fr = (std::abs(q(1) - q(0)) < beta ? 2 : 0) + (std::abs(q(2) - q(0)) < beta ? 1 : 0);
    const int fs = fl + fr;
    const bool strong_test =
        std::abs(q(0) - q(1)) <= beta >> 2 && std::abs(p(0) - p(1)) <= beta >> 2 && std::abs(p(0) - q(0)) < alpha;
    enum { NONE, WEAK, MEDIUM, SMOOTH, STRONG, CHROMA_STRONG } f = NONE;
    if (luma) {
        if (fs == 6) f = strong_test ? STRONG : SMOOTH;
        else if (fs == 5) f = p(1) == p(0) && q(0) == q(1) ? SMOOTH : MEDIUM;
        else if (fs == 4) f = fl == 2 ? MEDIUM : WEAK;
        else if (fs == 3) f = std::abs(p(1) - q(1)) < beta ? WEAK : NONE;
    } else {
        if (fs == 6) f = strong_test ? CHROMA_STRONG : MEDIUM;
        else if (fs == 5 || (fs == 4 && fl == 2)) f = MEDIUM;
    }
    int out[8];
    std::copy(s, s + 8, out);
    // a: the side being written, b: the other side; put(k, v) sets a's sample k.
    auto side = [&](auto a, auto b, auto put) {
        switch (f) {
        case STRONG:
            put(0, (3 * a(2) + 8 * a(1) + 10 * a(0) + 8 * b(0) + 3 * b(1) + 16) >> 5);
            put(1, (4 * a(2) + 5 * a(1) + 4 * a(0) + 3 * b(0) + 8) >> 4);
            put(2, (2 * a(3) + 2 * a(2) + 2 * a(1) + a(0) + b(0) + 4) >> 3);
            break;
        case SMOOTH:
            put(0, (a(2) + 4 * a(1) + 6 * a(0) + 4 * b(0) + b(1) + 8) >> 4);
            put(1, (3 * a(2) + 8 * a(1) + 4 * a(0) + b(0) + 8) >> 4);
            break;
        case CHROMA_STRONG: put(1, (3 * a(2) + 8 * a(1) + 3 * a(0) + 2 * b(0) + 8) >> 4); [[fallthrough]];
        case MEDIUM: put(0, (3 * a(1) + 10 * a(0) + 3 * b(0) + 8) >> 4); break;
        case WEAK: put(0, (3 * a(0) + b(0) + 2) >> 2); break;
        case NONE: break;
        }
    };
    side(p, q, [&](int k, int v) { out[3 - k] = v; });
    side(q, p, [&](int k, int v) { out[4 + k] = v; });
    std::copy(out, out + 8, s);
}

// step: along a line across the edge; advance: from one line to the next.
template <bool LUMA, bool VERTICAL>
void ref_deblock(u8 *q0, i32 stride, i32 beta, i32 alpha)
{
    const ptrdiff_t step = VERTICAL ? 1 : stride, advance = VERTICAL ? stride : 1;
    const int taps = LUMA ? 4 : 3;
    for (int n = 0; n < (LUMA ? 4 : 2); n++) {
        u8 *line = q0 + n * advance;
        int s[8] = {0};
        for (int i = 4 - taps; i < 4 + taps; i++) s[i] = line[(i - 4) * step];
        ref_line(s, LUMA, beta, alpha);
        for (int i = 4 - taps; i < 4 + taps; i++) line[(i - 4) * step] = (u8)s[i];
    }
}

// Steps between nearly flat sides and noisy lines, every beta and alpha of the
// tables.
TEST(DeblockKernels, MatchTheirReferences)
{
    SVAC3D_FXN_TABLE ref = test::portable_kernels();
    ref.DbLumaVerFxn = ref_deblock<true, true>;
    ref.DbLumaHorFxn = ref_deblock<true, false>;
    ref.DbChromaVerFxn = ref_deblock<false, true>;
    ref.DbChromaHorFxn = ref_deblock<false, false>;
    test::expect_portable_matches(ref, {100, 101, 102, 103});
}

} // namespace

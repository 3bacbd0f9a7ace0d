/*
 * Smooths the samples on both sides of a block edge in place, one line at a time. A line is loaded
 * across the edge, graded for flatness against beta, and the grade picks the filter that rewrites
 * it. Luma and chroma share the loading, grading and strong test but choose filters by their own
 * rules. The entry points only decide whether 1 or stride steps across the edge, so one routine
 * per plane type serves both directions.
 */
#include "loopfilter/deblock_kernels.h"

#include <cstdlib>

#include "common/kernel_table.h"

namespace {

// One line across the edge: p[k] = pk, q[k] = qk, read once before any store so
// no filtered sample feeds another tap.
struct Line {
    i32 p[4], q[4];
    i32 fl, fr;  // 2 for a flat p1/q1 side, plus 1 for a flat p2/q2 side
};

inline Line load_line(const u8 *q0, ptrdiff_t step, int taps)
{
    // Zeroing matters for chroma, which loads 3 taps: p[3] and q[3] stay 0, and strong_side, the
    // one filter that reads them, must not be used there.
    Line l{};
    for (int k = 0; k < taps; k++) {
        l.p[k] = q0[-(k + 1) * step];
        l.q[k] = q0[k * step];
    }
    return l;
}

inline void classify(Line &l, i32 beta)
{
    // With beta 4 and p0, p1, p2 = 10, 12, 15, the distances 2 and 5 give fl = 2. The comparison
    // is strict, so beta 0 grades both sides 0 and leaves the line unfiltered.
    l.fl = (std::abs(l.p[1] - l.p[0]) < beta ? 2 : 0) + (std::abs(l.p[2] - l.p[0]) < beta ? 1 : 0);
    l.fr = (std::abs(l.q[1] - l.q[0]) < beta ? 2 : 0) + (std::abs(l.q[2] - l.q[0]) < beta ? 1 : 0);
}

inline bool strong_test(const Line &l, i32 beta, i32 alpha)
{
    // A beta below 4 makes b4 zero, so the test then needs p1 == p0 and q1 == q0.
    const i32 b4 = beta >> 2;
    return std::abs(l.q[0] - l.q[1]) <= b4 && std::abs(l.p[0] - l.p[1]) <= b4 && std::abs(l.p[0] - l.q[0]) < alpha;
}

// Each filter computes one side from (a = that side, b = the other side); the
// callers apply it to both sides from the same unmodified line.
inline void strong_side(u8 *q0, ptrdiff_t dir, const i32 *a, const i32 *b)
{
    // The weights sum to 32, 16 and 8, matching the shifts, so results stay within 0..255 without
    // a clip and a flat line is unchanged.
    q0[0] = (u8)((3 * a[2] + 8 * a[1] + 10 * a[0] + 8 * b[0] + 3 * b[1] + 16) >> 5);
    q0[dir] = (u8)((4 * a[2] + 5 * a[1] + 4 * a[0] + 3 * b[0] + 8) >> 4);
    q0[2 * dir] = (u8)((2 * a[3] + 2 * a[2] + 2 * a[1] + a[0] + b[0] + 4) >> 3);
}

inline void smooth_side(u8 *q0, ptrdiff_t dir, const i32 *a, const i32 *b)
{
    q0[0] = (u8)((a[2] + 4 * a[1] + 6 * a[0] + 4 * b[0] + b[1] + 8) >> 4);
    q0[dir] = (u8)((3 * a[2] + 8 * a[1] + 4 * a[0] + b[0] + 8) >> 4);
}

inline void medium_side(u8 *q0, const i32 *a, const i32 *b)
{
    q0[0] = (u8)((3 * a[1] + 10 * a[0] + 3 * b[0] + 8) >> 4);
}

inline void weak_side(u8 *q0, const i32 *a, const i32 *b) { q0[0] = (u8)((3 * a[0] + b[0] + 2) >> 2); }

inline void chroma_strong_side(u8 *q0, ptrdiff_t dir, const i32 *a, const i32 *b)
{
    medium_side(q0, a, b);
    q0[dir] = (u8)((3 * a[2] + 8 * a[1] + 3 * a[0] + 2 * b[0] + 8) >> 4);
}

enum class LumaFilter { None, Weak, Medium, Smooth, Strong };

LumaFilter choose_luma(const Line &l, i32 beta, i32 alpha)
{
    // Each side grades 0 to 3, so 6 means both are 3 and 5 means 3 with 2.
    switch (l.fl + l.fr) {
    case 6: return strong_test(l, beta, alpha) ? LumaFilter::Strong : LumaFilter::Smooth;
    case 5: return l.p[1] == l.p[0] && l.q[0] == l.q[1] ? LumaFilter::Smooth : LumaFilter::Medium;
    // A sum of 4 is 2 + 2, which gets Medium, or 3 + 1 in either order, which gets Weak; testing
    // fl alone separates them.
    case 4: return l.fl == 2 ? LumaFilter::Medium : LumaFilter::Weak;
    case 3: return std::abs(l.p[1] - l.q[1]) < beta ? LumaFilter::Weak : LumaFilter::None;
    default: return LumaFilter::None;
    }
}

// step: from one sample of a line to the next across the edge; advance: from
// one line to the next.
void filter_luma(u8 *q0, ptrdiff_t step, ptrdiff_t advance, i32 beta, i32 alpha)
{
    for (int line = 0; line < 4; line++, q0 += advance) {
        Line l = load_line(q0, step, 4);
        classify(l, beta);
        // The P side is filtered with -step, so dir points away from the edge on both sides.
        u8 *p0 = q0 - step;
        switch (choose_luma(l, beta, alpha)) {
        case LumaFilter::Strong:
            strong_side(p0, -step, l.p, l.q);
            strong_side(q0, step, l.q, l.p);
            break;
        case LumaFilter::Smooth:
            smooth_side(p0, -step, l.p, l.q);
            smooth_side(q0, step, l.q, l.p);
            break;
        case LumaFilter::Medium:
            medium_side(p0, l.p, l.q);
            medium_side(q0, l.q, l.p);
            break;
        case LumaFilter::Weak:
            weak_side(p0, l.p, l.q);
            weak_side(q0, l.q, l.p);
            break;
        case LumaFilter::None: break;
        }
    }
}

void filter_chroma(u8 *q0, ptrdiff_t step, ptrdiff_t advance, i32 beta, i32 alpha)
{
    for (int line = 0; line < 2; line++, q0 += advance) {
        Line l = load_line(q0, step, 3);
        classify(l, beta);
        u8 *p0 = q0 - step;
        const i32 fs = l.fl + l.fr;
        // A sum of 6 that fails the strong test falls through to the medium filter; 3 + 1 and
        // lower sums leave chroma untouched.
        if (fs == 6 && strong_test(l, beta, alpha)) {
            chroma_strong_side(p0, -step, l.p, l.q);
            chroma_strong_side(q0, step, l.q, l.p);
        } else if (fs >= 5 || (fs == 4 && l.fl == 2)) {
            medium_side(p0, l.p, l.q);
            medium_side(q0, l.q, l.p);
        }
    }
}

} // namespace

void deblock_filter_luma_ver(u8 *q0, i32 stride, i32 beta, i32 alpha) { filter_luma(q0, 1, stride, beta, alpha); }
void deblock_filter_luma_hor(u8 *q0, i32 stride, i32 beta, i32 alpha) { filter_luma(q0, stride, 1, beta, alpha); }
void deblock_filter_chroma_ver(u8 *q0, i32 stride, i32 beta, i32 alpha)
{
    filter_chroma(q0, 1, stride, beta, alpha);
}
void deblock_filter_chroma_hor(u8 *q0, i32 stride, i32 beta, i32 alpha)
{
    filter_chroma(q0, stride, 1, beta, alpha);
}

void svac3d_fill_portable_deblock(SVAC3D_FXN_TABLE *t)
{
    t->DbLumaVerFxn = deblock_filter_luma_ver;
    t->DbLumaHorFxn = deblock_filter_luma_hor;
    t->DbChromaVerFxn = deblock_filter_chroma_ver;
    t->DbChromaHorFxn = deblock_filter_chroma_hor;
}

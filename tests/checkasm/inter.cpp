// Motion-compensation slots 40-99: single prediction, and the first-list and
// averaging kernels of bi-prediction, luma by quarter-fraction pair and chroma by
// the 00, X0, 0y, Xy cases.
#include "checkasm/checkasm.h"

namespace checkasm {
namespace {

int round_up(int v, int m) { return (v + m - 1) / m * m; }

// Square blocks of the decoder's sizes half of the time, else any size the
// kernels take (1 .. 64 each way).
void size(Case &c, bool luma, int *w, int *h)
{
    const int luma_sizes[] = {8, 16, 32}, chroma_sizes[] = {4, 8, 16};
    if (c.rng.one_in(2)) {
        *w = *h = luma ? c.rng.pick(luma_sizes) : c.rng.pick(chroma_sizes);
    } else {
        *w = c.rng.range(1, 64);
        *h = c.rng.range(1, 64);
    }
}

// The fraction pair of a member: luma 4 fx + fy, chroma one of 00, X0, 0y, Xy
// with fractions 1..7 where the case has them.
struct Phase {
    bool luma;
    int fx, fy;
    // Columns a twin may handle past the block: whole groups of 8 (the luma
    // copy of single prediction: 16).
    int wide(int w, bool copy16) const { return round_up(w, copy16 && !fx && !fy ? 16 : 8) - w; }
    // The source window of the block, its twin's extra columns included.
    Shape source(int w, int h, int wide_cols) const
    {
        const int before = luma ? 3 : 1, after = luma ? 4 : 2;
        return {.w = w,
                .h = h,
                .left = fx ? before : 0,
                .top = fy ? before : 0,
                .right = (fx ? after : 0) + wide_cols,
                .bottom = fy ? after : 0};
    }
};

Phase luma_phase(int i) { return {true, i >> 2, i & 3}; }
// Chroma cases sweep their fractions: X0 and 0y 1..7, Xy every pair.
Phase chroma_phase(Case &c, int i)
{
    const int a = 1 + c.index % 7, b = 1 + c.index / 7 % 7;
    return {false, i & 1 ? a : 0, i == 2 ? a : i == 3 ? b : 0};
}

void note(Case &c, const Phase &p, int w, int h)
{
    c.note("%dx%d, fractions %d,%d", w, h, p.fx, p.fy);
}

// Single prediction into samples, or the first prediction of bi-prediction
// into 16-bit values; the luma copy twin of single prediction works in 16s.
template <bool LUMA, typename T, typename K, bool COPY16>
void check_prediction(Case &c, int i)
{
    const Phase ph = LUMA ? luma_phase(i) : chroma_phase(c, i);
    int w, h;
    size(c, LUMA, &w, &h);
    note(c, ph, w, h);
    const int wide = ph.wide(w, COPY16);
    Plane<u8> &src = c.input<u8>("src", ph.source(w, h, wide), Pixels(c.rng));
    auto any = [&] { return (T)c.rng.next(); };
    Out<T> &dst = c.output<T>(sizeof(T) == 2 ? "tmp" : "dst", {.w = w, .h = h}, any, {.right = wide});
    c.run<K>([&](K f, int s) {
        if constexpr (LUMA) f(dst[s].org(), dst.stride(), src.org(), src.stride(), w, h);
        else f(dst[s].org(), dst.stride(), src.org(), src.stride(), w, h, ph.fx, ph.fy);
    });
}

template <bool LUMA>
void check_average(Case &c, int i)
{
    const Phase ph = LUMA ? luma_phase(i) : chroma_phase(c, i);
    int w, h;
    size(c, LUMA, &w, &h);
    // The other prediction as a first-list kernel leaves it: biased values from
    // the two-dimensional luma kernels, and any nonzero flag says so.
    const int flags[] = {0, 1, 2, -1};
    const i32 biased = LUMA ? c.rng.pick(flags) : 0;
    const int lo = biased ? -25022 : -6120, hi = biased ? 24958 : 22440;
    note(c, ph, w, h);
    c.note("tmp biased %d", biased);
    const int wide = ph.wide(w, false);
    Plane<u8> &src = c.input<u8>("src", ph.source(w, h, wide), Pixels(c.rng));
    // Rows of 64 entries, the fixed stride of the averaging kernels.
    Plane<i16> &tmp = c.input<i16>("tmp", {.w = 64, .h = h, .stride = 64}, [&] {
        return (i16)(c.rng.one_in(8) ? c.rng.pick({lo, hi}) : c.rng.range(lo, hi));
    });
    Out<u8> &dst = c.output<u8>("dst", {.w = w, .h = h}, Pixels(c.rng), {.right = wide});
    if constexpr (LUMA) {
        c.run<LumaMcAvgKernel>([&](LumaMcAvgKernel f, int s) {
            f(dst[s].org(), dst.stride(), src.org(), src.stride(), tmp.org(), w, h, biased);
        });
    } else {
        c.run<ChromaMcAvgKernel>([&](ChromaMcAvgKernel f, int s) {
            f(dst[s].org(), dst.stride(), src.org(), src.stride(), tmp.org(), w, h, ph.fx, ph.fy);
        });
    }
}

} // namespace

std::vector<SlotGroup> inter_groups()
{
    return {
        CHECKASM_GROUP(QuarterPelUnWpFxn, 30, check_prediction<true, u8, LumaMcKernel, true>),
        CHECKASM_GROUP(EighthPelUnWpFxn, 2 * 49, check_prediction<false, u8, ChromaMcKernel, true>),
        CHECKASM_GROUP(QuarterPelWpFxn, 30, check_prediction<true, i16, LumaMc16Kernel, false>),
        CHECKASM_GROUP(QuarterPelWpAvgFxn, 30, check_average<true>),
        CHECKASM_GROUP(EighthPelWpFxn, 2 * 49, check_prediction<false, i16, ChromaMc16Kernel, false>),
        CHECKASM_GROUP(EighthPelWpAvgFxn, 2 * 49, check_average<false>),
    };
}

} // namespace checkasm

// Motion-compensation slots 40-99: single prediction, and the first-list and
// averaging kernels of bi-prediction, luma by quarter-fraction pair and chroma by
// the 00, X0, 0y, Xy cases.
//
// What a twin may do beyond its portable kernel:
// - read the source as far right as whole groups of 8 output columns need (the luma
//   copy of single prediction: groups of 16; the chroma copy: 8 columns up to a width
//   of 8, else groups of 16), and the first-list values up to the width rounded up to 8;
// - store whole groups of 8 first-list values per row.
// It may not store a sample outside the block: the columns right of a block belong to
// blocks reconstructed later. A width or height of 0 or less reads and writes nothing,
// the chroma copy's too.
//
// Cases per slot: the first four are 16x16 (the timing mode's); then the decoder's
// square sizes alternate with a sweep of every width and every height 1..64. Among
// them: empty blocks whose pointers lead into no-access memory; source windows (and
// first-list blocks) whose last or first byte borders a no-access page, as a reference
// window at the edge of its plane would; and sources that drive the filter sums to
// their extremes.
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__unix__)
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "checkasm/checkasm.h"
#include "inter/mc_filter.h"

namespace checkasm {
namespace {

int round_up(int v, int m) { return (v + m - 1) / m * m; }

constexpr int TIMED_CASES = 4;  // 16x16, the first cases of every slot

// The fraction pair of a member: luma 4 fx + fy, chroma one of 00, X0, 0y, Xy
// with fractions 1..7 where the case has them.
struct Phase {
    bool luma;
    int fx, fy;
    bool copy() const { return !fx && !fy; }
    // Columns right of the block that a twin may read, as its output groups need.
    int read_wide(int w, bool single) const
    {
        if (single && copy()) return (luma ? round_up(w, 16) : w <= 8 ? 8 : round_up(w, 16)) - w;
        return round_up(w, 8) - w;
    }
    // The source window of the block, the twin's extra columns included.
    Shape source(int w, int h, int wide) const
    {
        const int before = luma ? 3 : 1, after = luma ? 4 : 2;
        return {.w = w,
                .h = h,
                .left = fx ? before : 0,
                .top = fy ? before : 0,
                .right = (fx ? after : 0) + wide,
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

// What a case's block is made of.
enum Kind { NORMAL, EMPTY, SOURCE_AT_END, SOURCE_AT_START };
Kind kind_of(int index)
{
    if (index < TIMED_CASES) return NORMAL;
    if (index % 16 == 13) return EMPTY;
    if (index % 8 == 3) return SOURCE_AT_END;
    if (index % 8 == 7) return SOURCE_AT_START;
    return NORMAL;
}

void size(Case &c, bool luma, int *w, int *h)
{
    const int k = c.index;
    if (k < TIMED_CASES) {
        *w = *h = 16;
    } else if (k % 2 == 0) {
        const int luma_sizes[] = {8, 16, 32}, chroma_sizes[] = {4, 8, 16};
        *w = *h = luma ? luma_sizes[k / 2 % 3] : chroma_sizes[k / 2 % 3];
    } else {
        // 29 is odd, so over 64 cases every height comes with some width.
        const int j = (k - TIMED_CASES) / 2;
        *w = 1 + j % 64;
        *h = 1 + (29 * j + 11) % 64;
    }
}
// Empty blocks, in turn: a width or a height of 0 or less, the other side any.
void empty_size(Case &c, int *w, int *h)
{
    const int any = c.rng.range(1, 64);
    const int forms[][2] = {{0, any}, {any, 0}, {-1, any}, {any, -1}, {0, 0}, {INT_MIN, any}, {any, INT_MIN}, {-8, -8}};
    const int *f = forms[c.index / 16 % 8];
    *w = f[0], *h = f[1];
}

// Samples that drive the filter sums of the phase to their extremes, at every 8th
// (chroma 4th) position from a random phase: 255 where the taps that weigh the sample
// in the two directions have the same sign, 0 elsewhere; the opposite when `low`.
struct Extremes {
    const i32 *tx, *ty;  // null: no filter that way
    int period, ox, oy;
    bool low;
    int sign(const i32 *t, int pos) const { return t && t[(pos % period + period) % period] < 0 ? -1 : 1; }
    u8 operator()(int x, int y) const { return (sign(tx, x + ox) * sign(ty, y + oy) > 0) != low ? 255 : 0; }
};
Extremes extremes(Case &c, const Phase &p)
{
    const i32 *lt[4] = {nullptr, I_QPEL_COEFF[0], I_QPEL_COEFF[1], I_QPEL_COEFF[2]};
    const int period = p.luma ? 8 : 4;
    auto taps = [&](int f) -> const i32 * { return !f ? nullptr : p.luma ? lt[f] : I_EPEL_COEFF[f - 1]; };
    return {taps(p.fx), taps(p.fy), period, c.rng.range(0, period - 1), c.rng.range(0, period - 1), c.rng.one_in(2)};
}

// Source content of a case: half the time the checker's usual kinds, else
// extreme-sum patterns for a filtering phase.
template <typename Gen>
Plane<u8> &source(Case &c, const Phase &p, const Shape &s, Gen usual)
{
    if (!p.copy() && c.rng.one_in(4)) {
        const Extremes e = extremes(c, p);
        return c.input<u8>("src", s, [e](int x, int y) { return e(x, y); });
    }
    return c.input<u8>("src", s, usual);
}

#if defined(__unix__)
// Memory that no access may touch: a kernel that does stops the program with a
// message naming the case, rather than a bare fault.
char g_case_text[256];
void on_fault(int)
{
    const char head[] = "motion-compensation kernel touched memory outside what it may: ";
    ssize_t r = write(2, head, sizeof head - 1);
    r = write(2, g_case_text, strnlen(g_case_text, sizeof g_case_text));
    r = write(2, "\n", 1);
    (void)r;
    _exit(3);
}
struct FaultTrap {
    struct sigaction old_segv, old_bus;
    FaultTrap(Case &c, int slot, const char *what)
    {
        std::snprintf(g_case_text, sizeof g_case_text, "%s, case %d: %s", slot_name(slot).c_str(), c.index, what);
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_fault;
        sigaction(SIGSEGV, &sa, &old_segv);
        sigaction(SIGBUS, &sa, &old_bus);
    }
    ~FaultTrap()
    {
        sigaction(SIGSEGV, &old_segv, nullptr);
        sigaction(SIGBUS, &old_bus, nullptr);
    }
};

size_t page_size() { return (size_t)sysconf(_SC_PAGESIZE); }

// `bytes` usable bytes whose last (at_end) or first byte borders a no-access page.
class Fenced {
public:
    Fenced(size_t bytes, bool at_end)
    {
        const size_t page = page_size(), data = (bytes + page - 1) / page * page;
        size_ = data + 2 * page;
        void *m = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return;
        base_ = static_cast<u8 *>(m);
        if (mprotect(base_ + page, data, PROT_READ | PROT_WRITE) != 0) return;
        data_ = at_end ? base_ + page + data - bytes : base_ + page;
    }
    ~Fenced()
    {
        if (base_) munmap(base_, size_);
    }
    Fenced(const Fenced &) = delete;
    u8 *data() const { return data_; }

private:
    u8 *base_ = nullptr, *data_ = nullptr;
    size_t size_ = 0;
};
// Pages no access may touch, for the pointers of empty blocks.
u8 *no_access()
{
    static u8 *p = [] {
        const size_t page = page_size();
        void *m = mmap(nullptr, 4 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return m == MAP_FAILED ? nullptr : static_cast<u8 *>(m) + 2 * page;
    }();
    return p;
}

// A copy of a plane's window (block and margins) in fenced memory, with a stride of
// its own: its last byte, or its first, borders a no-access page.
template <typename T>
class FencedWindow {
public:
    FencedWindow(const Plane<T> &p, bool at_end, Rng &rng, int stride = 0)
    {
        const Shape &s = p.shape();
        cols_ = s.left + s.w + s.right;
        rows_ = s.top + s.h + s.bottom;
        stride_ = stride ? stride : cols_ + rng.range(0, 15);
        const size_t n = (size_t)(rows_ - 1) * stride_ + cols_;
        mem_ = std::make_unique<Fenced>(n * sizeof(T), at_end);
        T *first = reinterpret_cast<T *>(mem_->data());
        if (!first) return;
        for (size_t i = 0; i < n; i++) first[i] = (T)rng.next();
        org_ = first + (ptrdiff_t)s.top * stride_ + s.left;
        for (int y = -s.top; y < s.h + s.bottom; y++)
            for (int x = -s.left; x < s.w + s.right; x++) org_[(ptrdiff_t)y * stride_ + x] = p.at(x, y);
    }
    bool ok() const { return org_ != nullptr; }
    const T *org() const { return org_; }
    int stride() const { return stride_; }

private:
    std::unique_ptr<Fenced> mem_;
    int cols_ = 0, rows_ = 0, stride_ = 0;
    T *org_ = nullptr;
};
#endif

void note(Case &c, const Phase &p, int w, int h) { c.note("%dx%d, fractions %d,%d", w, h, p.fx, p.fy); }

// An empty block: both kernels get pointers into no-access memory.
template <typename K, typename Call>
bool run_empty(Case &c, int slot, Call call)
{
#if defined(__unix__)
    u8 *p = no_access();
    if (!p) return false;
    FaultTrap trap(c, slot, "an empty block");
    c.run<K>([&](K f, int) { call(f, p); });
    return true;
#else
    (void)c, (void)slot, (void)call;
    return false;
#endif
}

// Single prediction into samples, or the first prediction of bi-prediction into
// 16-bit values.
template <int FIRST, bool LUMA, typename T, typename K>
void check_prediction(Case &c, int i)
{
    constexpr bool single = sizeof(T) == 1;
    const Phase ph = LUMA ? luma_phase(i) : chroma_phase(c, i);
    const int slot = FIRST + i;
    auto call = [&](K f, T *d, int ds, const u8 *s, int ss, int w, int h) {
        if constexpr (LUMA) f(d, ds, s, ss, w, h);
        else f(d, ds, s, ss, w, h, ph.fx, ph.fy);
    };
    const Kind kind = kind_of(c.index);
    int w, h;
    if (kind == EMPTY) {
        empty_size(c, &w, &h);
        note(c, ph, w, h);
        const int ds = c.rng.range(-200, 200), ss = c.rng.range(-200, 200);
        if (run_empty<K>(c, slot, [&](K f, u8 *p) { call(f, reinterpret_cast<T *>(p), ds, p, ss, w, h); })) return;
        w = h = 8;
    } else {
        size(c, LUMA, &w, &h);
    }
    note(c, ph, w, h);
    Plane<u8> &src = source(c, ph, ph.source(w, h, ph.read_wide(w, single)), Pixels(c.rng));
    auto any = [&] { return (T)c.rng.next(); };
    // Sample outputs: exactly the block; first-list values: whole groups of 8.
    Out<T> &dst = c.output<T>(single ? "dst" : "tmp", {.w = w, .h = h}, any, {.right = single ? 0 : round_up(w, 8) - w});
#if defined(__unix__)
    if (kind == SOURCE_AT_END || kind == SOURCE_AT_START) {
        const bool at_end = kind == SOURCE_AT_END;
        FencedWindow<u8> win(src, at_end, c.rng);
        if (win.ok()) {
            c.note("source window against a no-access page at its %s", at_end ? "end" : "start");
            FaultTrap trap(c, slot, at_end ? "a source window ending at a no-access page"
                                           : "a source window starting at a no-access page");
            c.run<K>([&](K f, int s) { call(f, dst[s].org(), dst.stride(), win.org(), win.stride(), w, h); });
            return;
        }
    }
#endif
    c.run<K>([&](K f, int s) { call(f, dst[s].org(), dst.stride(), src.org(), src.stride(), w, h); });
}

template <int FIRST, bool LUMA>
void check_average(Case &c, int i)
{
    const Phase ph = LUMA ? luma_phase(i) : chroma_phase(c, i);
    const int slot = FIRST + i;
    // The other prediction as a first-list kernel leaves it: biased values from the
    // two-dimensional luma kernels, and any nonzero flag says so.
    const int flags[] = {0, 1, 2, -1, 5, INT_MIN};
    const i32 biased = LUMA ? c.rng.pick(flags) : 0;
    auto call = [&](auto f, u8 *d, int ds, const u8 *s, int ss, const i16 *t, int w, int h) {
        if constexpr (LUMA) f(d, ds, s, ss, t, w, h, biased);
        else f(d, ds, s, ss, t, w, h, ph.fx, ph.fy);
    };
    using K = std::conditional_t<LUMA, LumaMcAvgKernel, ChromaMcAvgKernel>;
    const Kind kind = kind_of(c.index);
    int w, h;
    if (kind == EMPTY) {
        empty_size(c, &w, &h);
        note(c, ph, w, h);
        const int ds = c.rng.range(-200, 200), ss = c.rng.range(-200, 200);
        if (run_empty<K>(c, slot, [&](K f, u8 *p) { call(f, p, ds, p, ss, reinterpret_cast<const i16 *>(p), w, h); }))
            return;
        w = h = 8;
    } else {
        size(c, LUMA, &w, &h);
    }
    note(c, ph, w, h);
    c.note("tmp biased %d", biased);
    const int wide = ph.read_wide(w, false);
    Plane<u8> &src = source(c, ph, ph.source(w, h, wide), Pixels(c.rng));
    // Rows of 64 entries, the fixed row step of the averaging kernels, of which a twin
    // reads the width rounded up to 8. Values that first-list kernels give half the
    // time; any 16-bit value else.
    const int lo = biased ? -25022 : -6120, hi = biased ? 24958 : 22440;
    const bool any_value = c.rng.one_in(2);
    Plane<i16> &tmp = c.input<i16>("tmp", {.w = w + wide, .h = h, .stride = 64}, [&] {
        if (any_value) return c.rng.coef();
        return (i16)(c.rng.one_in(8) ? c.rng.pick({lo, hi}) : c.rng.range(lo, hi));
    });
    Out<u8> &dst = c.output<u8>("dst", {.w = w, .h = h}, Pixels(c.rng));
#if defined(__unix__)
    if (kind == SOURCE_AT_END || kind == SOURCE_AT_START) {
        const bool at_end = kind == SOURCE_AT_END;
        FencedWindow<u8> win(src, at_end, c.rng);
        FencedWindow<i16> tw(tmp, at_end, c.rng, 64);
        if (win.ok() && tw.ok()) {
            c.note("source and tmp against no-access pages at their %s", at_end ? "ends" : "starts");
            FaultTrap trap(c, slot, at_end ? "source and tmp ending at no-access pages"
                                           : "source and tmp starting at no-access pages");
            c.run<K>([&](K f, int s) { call(f, dst[s].org(), dst.stride(), win.org(), win.stride(), tw.org(), w, h); });
            return;
        }
    }
#endif
    c.run<K>([&](K f, int s) { call(f, dst[s].org(), dst.stride(), src.org(), src.stride(), tmp.org(), w, h); });
}

} // namespace

std::vector<SlotGroup> inter_groups()
{
    // Luma: the decoder's sizes and every width and height; chroma: four times its 49
    // fraction pairs.
    const int luma = TIMED_CASES + 128, chroma = 4 * 49;
#define FIRST_SLOT(field) (int)(offsetof(SVAC3D_FXN_TABLE, field) / sizeof(void *))
    return {
        CHECKASM_GROUP(QuarterPelUnWpFxn, luma, check_prediction<FIRST_SLOT(QuarterPelUnWpFxn), true, u8, LumaMcKernel>),
        CHECKASM_GROUP(EighthPelUnWpFxn, chroma,
                       check_prediction<FIRST_SLOT(EighthPelUnWpFxn), false, u8, ChromaMcKernel>),
        CHECKASM_GROUP(QuarterPelWpFxn, luma, check_prediction<FIRST_SLOT(QuarterPelWpFxn), true, i16, LumaMc16Kernel>),
        CHECKASM_GROUP(QuarterPelWpAvgFxn, luma, check_average<FIRST_SLOT(QuarterPelWpAvgFxn), true>),
        CHECKASM_GROUP(EighthPelWpFxn, chroma,
                       check_prediction<FIRST_SLOT(EighthPelWpFxn), false, i16, ChromaMc16Kernel>),
        CHECKASM_GROUP(EighthPelWpAvgFxn, chroma, check_average<FIRST_SLOT(EighthPelWpAvgFxn), false>),
    };
#undef FIRST_SLOT
}

} // namespace checkasm

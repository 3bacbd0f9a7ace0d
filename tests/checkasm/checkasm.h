// Kernel checker. A kernel under test and a reference kernel of the same table
// slot run on identical random inputs; the checker compares what they leave in
// memory byte for byte, and watches a guard area around every buffer.
//
//   Report r = check_tables(reference_table, table_under_test);
//
// compares every slot where the two tables hold different kernels, e.g. the
// portable table (kernels_at(0)) against this processor's (kernels_at(flags)),
// or a table of reference kernels written from the formulas against the portable
// one. Each slot group (slot_groups()) knows how to call its kernels: sizes,
// argument ranges, and the memory contract of the SIMD twins that may fill it
// (readable margins, stores right of the block, alignment).
//
// Buffers: a block with the margins that its kernels may read, then a guard of
// random bytes. Margins hold the same bytes for both kernels; guards differ
// between the two runs, so a kernel that reads a guard gives a different result.
// Any write outside the block is reported, except where the slot allows a twin
// (a kernel that is not the slot's portable one) a wider store. On half of the
// cases a buffer ends, or begins, at an inaccessible page instead of a guard, so
// that a read past it faults even when it changes no result.
//
// A new twin needs no code here when its group already states what it reads and
// stores; its installer puts it in the table, and the test
// KernelCheck.EveryTierOfThisProcessorMatchesThePortableKernels and the program
// (svac3d_checkasm [--flags 20] [--bench]) compare it with the portable kernel.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <type_traits>
#include <vector>
#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "common/kernel_table.h"
#include "common/types.h"

namespace checkasm {

// The kernel table at one processor tier: install_kernels(flags).
SVAC3D_FXN_TABLE kernels_at(u32 cpu_flags);
// The feature bits that the installers read and that this processor runs, found
// apart from the library's detection.
u32 runnable_flags();

// Random values that reach the extremes far more often than uniform ones.
class Rng {
public:
    explicit Rng(u32 seed) : gen_(seed) {}
    u32 next() { return gen_(); }
    int range(int lo, int hi) { return lo + (int)(next() % (u32)(hi - lo + 1)); }  // lo..hi
    bool one_in(int n) { return next() % (u32)n == 0; }
    template <typename T, size_t N>
    T pick(const T (&a)[N]) { return a[next() % N]; }
    u8 pixel() { return one_in(8) ? (u8)(one_in(2) ? 255 : 0) : (u8)next(); }
    i16 coef()
    {
        static constexpr i16 extremes[] = {32767, -32767, -32768};
        return one_in(8) ? pick(extremes) : (i16)next();
    }

private:
    std::mt19937 gen_;
};

// Sample content of one case, one kind per case: uniform with extremes (half the
// cases), flat, or small steps around a level (what the filters' classes need).
class Pixels {
public:
    explicit Pixels(Rng &rng) : rng_(&rng), kind_(rng.range(0, 3)), level_(rng.pixel()), spread_(rng.range(1, 24)) {}
    u8 operator()()
    {
        if (kind_ == 1) return level_;
        if (kind_ == 2) return (u8)std::clamp(level_ + rng_->range(-spread_, spread_), 0, 255);
        return rng_->pixel();
    }

private:
    Rng *rng_;
    int kind_, level_, spread_;
};

// One buffer argument: a w x h block of elements, the margins its kernels may
// read (elements left and right, rows above and below), and the alignment in
// bytes of its origin and stride (0: any, chosen at random).
struct Shape {
    int w = 1, h = 1;
    int left = 0, top = 0, right = 0, bottom = 0;
    int align = 0;
    int stride = 0;  // elements; 0 chooses one at random
    // Set by the checker on half of the cases, on buffers without alignment: an
    // inaccessible page right after the last row's margin (and `slack` elements
    // more), or right before the first row's, so that a read or write past the
    // buffer faults. The guard rows and columns on that side are left out.
    enum Fence { NO_FENCE, FENCE_AFTER, FENCE_BEFORE } fence = NO_FENCE;
    int slack = 0;
};

// What a SIMD twin may do to an output beyond the portable kernel: store its own
// values in `right` columns after the block in every row, or leave the block
// itself undefined (`scratch`, for inputs the twin reuses as work space).
struct Store {
    int right = 0;
    bool scratch = false;
};

constexpr int GUARD_X = 16;  // elements beside each row
constexpr int GUARD_Y = 2;   // rows above and below

// A guarded 2-D buffer laid out as its Shape asks. The allocation ends with the
// last element of the last row's guard, so the sanitizer build also catches an
// access past it; a fenced one ends at an inaccessible page. Copies keep the
// layout, alignment included.
template <typename T>
class Plane {
public:
    Plane(const Shape &shape, Rng &rng) : s_(shape)
    {
#if !defined(__unix__)
        s_.fence = Shape::NO_FENCE;
#endif
        const int used = s_.left + s_.w + s_.right;
        const int step = s_.align > (int)sizeof(T) ? s_.align / (int)sizeof(T) : 1;
        if (s_.stride) {
            stride_ = s_.stride;
        } else {
            stride_ = used + 2 * GUARD_X + rng.range(0, 15);
            stride_ = (stride_ + step - 1) / step * step;
        }
        const int spare = stride_ - used;
        gx_ = spare >= 2 * GUARD_X ? GUARD_X : spare / 2;
        gy_ = s_.fence == Shape::FENCE_BEFORE ? 0 : GUARD_Y;
        rows_ = gy_ + s_.top + s_.h + s_.bottom + (s_.fence == Shape::FENCE_AFTER ? 0 : GUARD_Y);
        const int last_row =
            s_.fence == Shape::FENCE_AFTER ? gx_ + used + s_.slack : std::min(stride_, gx_ + used + GUARD_X);
        count_ = (size_t)(rows_ - 1) * stride_ + (size_t)last_row;
        first_ = s_.fence == Shape::FENCE_BEFORE ? (size_t)gx_ : 0;
        // The origin's address modulo 64: any multiple of the asked alignment, or
        // any element position.
        const int unit = s_.align ? s_.align : (int)sizeof(T);
        const size_t want = (size_t)rng.range(0, 63 / unit) * (size_t)unit;
        slack_ = (want + 64 - org_index() * sizeof(T) % 64) % 64;
        allocate();
    }
    Plane(const Plane &o)
        : s_(o.s_), stride_(o.stride_), gx_(o.gx_), gy_(o.gy_), rows_(o.rows_), count_(o.count_), first_(o.first_),
          slack_(o.slack_)
    {
        allocate();
        std::memcpy(base_ + first_, o.base_ + first_, (count_ - first_) * sizeof(T));
    }
    Plane &operator=(const Plane &) = delete;
    ~Plane()
    {
#if defined(__unix__)
        if (s_.fence != Shape::NO_FENCE) {
            munmap(mem_, map_len_);
            return;
        }
#endif
        ::operator delete(mem_, std::align_val_t{64});
    }

    const Shape &shape() const { return s_; }
    int w() const { return s_.w; }
    int h() const { return s_.h; }
    int stride() const { return stride_; }
    T *org() { return base_ + org_index(); }
    const T *org() const { return base_ + org_index(); }
    T &at(int x, int y) { return org()[(ptrdiff_t)y * stride_ + x]; }
    T at(int x, int y) const { return org()[(ptrdiff_t)y * stride_ + x]; }
    // Block coordinates of element i of the allocation.
    int x_of(size_t i) const { return (int)(i % (size_t)stride_) - gx_ - s_.left; }
    int y_of(size_t i) const { return (int)(i / (size_t)stride_) - gy_ - s_.top; }
    bool in_block(int x, int y) const { return x >= 0 && x < s_.w && y >= 0 && y < s_.h; }
    bool in_margins(int x, int y) const
    {
        return x >= -s_.left && x < s_.w + s_.right && y >= -s_.top && y < s_.h + s_.bottom;
    }
    // The origin's offset from a 64-byte boundary.
    int misalignment() const { return (int)((uintptr_t)org() % 64); }

    // gen() or gen(x, y) gives each element of the block and its margins, in
    // memory order; guards get random bytes.
    template <typename Gen>
    void fill(Gen gen, Rng &rng)
    {
        for (size_t i = first_; i < count_; i++) {
            const int x = x_of(i), y = y_of(i);
            if (!in_margins(x, y)) {
                base_[i] = (T)rng.next();
            } else if constexpr (std::is_invocable_v<Gen, int, int>) {
                base_[i] = (T)gen(x, y);
            } else {
                base_[i] = (T)gen();
            }
        }
    }
    void fill_block(T v)
    {
        for (int y = 0; y < s_.h; y++)
            for (int x = 0; x < s_.w; x++) at(x, y) = v;
    }
    void refill_guards(Rng &rng)
    {
        for (size_t i = first_; i < count_; i++)
            if (!in_margins(x_of(i), y_of(i))) base_[i] = (T)rng.next();
    }
    // First element, in memory order, that differs from `before` outside the
    // w x h area at the origin and outside `allowed` columns right of it (in its
    // rows); false when none does.
    bool changed_outside(const Plane &before, int w, int h, int *x, int *y, int allowed = 0) const
    {
        for (size_t i = first_; i < count_; i++) {
            const int ex = x_of(i), ey = y_of(i);
            if (ey >= 0 && ey < h && ex >= 0 && ex < w + allowed) continue;
            if (base_[i] != before.base_[i]) {
                *x = ex, *y = ey;
                return true;
            }
        }
        return false;
    }
    // First block element, in raster order, that differs from `other`.
    bool block_differs(const Plane &other, int *x, int *y) const
    {
        for (int ey = 0; ey < s_.h; ey++)
            for (int ex = 0; ex < s_.w; ex++)
                if (at(ex, ey) != other.at(ex, ey)) {
                    *x = ex, *y = ey;
                    return true;
                }
        return false;
    }
    std::string describe() const
    {
        char b[96];
        std::snprintf(b, sizeof b, "%dx%d, stride %d, origin %d bytes past a 64-byte boundary%s", s_.w, s_.h, stride_,
                      misalignment(), s_.fence == Shape::FENCE_AFTER    ? ", fenced after"
                      : s_.fence == Shape::FENCE_BEFORE ? ", fenced before"
                                                        : "");
        return b;
    }

private:
    size_t org_index() const { return (size_t)(gy_ + s_.top) * stride_ + gx_ + s_.left; }
    void allocate()
    {
#if defined(__unix__)
        if (s_.fence != Shape::NO_FENCE) {
            // Elements first_ .. count_ - 1 are accessible, with the page beyond
            // the fenced end inaccessible.
            const size_t page = (size_t)sysconf(_SC_PAGESIZE), bytes = (count_ - first_) * sizeof(T);
            map_len_ = (bytes + page - 1) / page * page + page;
            void *m = mmap(nullptr, map_len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (m == MAP_FAILED) throw std::bad_alloc();
            mem_ = static_cast<unsigned char *>(m);
            if (s_.fence == Shape::FENCE_AFTER) {
                mprotect(mem_ + map_len_ - page, page, PROT_NONE);
                base_ = reinterpret_cast<T *>(mem_ + map_len_ - page - bytes);
            } else {
                mprotect(mem_, page, PROT_NONE);
                base_ = reinterpret_cast<T *>(mem_ + page) - first_;
            }
            return;
        }
#endif
        mem_ = (unsigned char *)::operator new(slack_ + count_ * sizeof(T), std::align_val_t{64});
        base_ = reinterpret_cast<T *>(mem_ + slack_);
    }

    Shape s_;
    int stride_ = 0, gx_ = 0, gy_ = GUARD_Y, rows_ = 0;
    size_t count_ = 0, first_ = 0, slack_ = 0, map_len_ = 0;
    unsigned char *mem_ = nullptr;
    T *base_ = nullptr;
};

class Case;

namespace detail {
struct Buffer {
    virtual ~Buffer() = default;
    virtual void before_call(int side, Rng &rng) = 0;
    virtual void after_call(Case &c, int side) = 0;
    virtual void compare(Case &c) = 0;
};
std::string show(u8 v);
std::string show(i16 v);
} // namespace detail

// The two planes of one output: [0] for the reference, [1] for the tested kernel.
template <typename T>
class Out : public detail::Buffer {
public:
    Out(const char *name, const Shape &s, Rng &rng, Store store) : name_(name), store_(store)
    {
        side_[0] = std::make_unique<Plane<T>>(s, rng);
    }
    Plane<T> &operator[](int side) { return *side_[side]; }
    int stride() const { return side_[0]->stride(); }
    template <typename Gen>
    void fill(Gen gen, Rng &rng)
    {
        side_[0]->fill(gen, rng);
        side_[1] = std::make_unique<Plane<T>>(*side_[0]);
        side_[1]->refill_guards(rng);
    }
    void before_call(int side, Rng &) override { before_[side] = std::make_unique<Plane<T>>(*side_[side]); }
    void after_call(Case &c, int side) override;
    void compare(Case &c) override;

private:
    const char *name_;
    Store store_;
    std::unique_ptr<Plane<T>> side_[2], before_[2];
};

// A buffer that both kernels only read.
template <typename T>
class In : public detail::Buffer {
public:
    In(const char *name, const Shape &s, Rng &rng) : name_(name), plane_(s, rng) {}
    Plane<T> &plane() { return plane_; }
    void before_call(int side, Rng &rng) override
    {
        if (side) plane_.refill_guards(rng);
        before_ = std::make_unique<Plane<T>>(plane_);
    }
    void after_call(Case &c, int side) override;
    void compare(Case &) override {}

private:
    const char *name_;
    Plane<T> plane_;
    std::unique_ptr<Plane<T>> before_;
};

// One random case of one slot: its buffers and the two kernels.
class Case {
public:
    Case(Rng &r, int case_index, const SVAC3D_FXN_TABLE &ref, const SVAC3D_FXN_TABLE &test, int slot, bool twin,
         double bench_ns, bool fences = true)
        : rng(r), index(case_index), ref_(ref), test_(test), slot_(slot), twin_(twin), bench_ns_(bench_ns),
          fence_(fence_of(r.range(0, 3), fences))
    {
    }
    Case(const Case &) = delete;

    Rng &rng;
    const int index;  // of the case within its slot: lets a group sweep its argument values

    template <typename T, typename Gen>
    Plane<T> &input(const char *name, const Shape &s, Gen gen)
    {
        auto b = std::make_unique<In<T>>(name, fenced(s, 0), rng);
        b->plane().fill(gen, rng);
        Plane<T> &p = b->plane();
        buffers_.push_back(std::move(b));
        return p;
    }
    // `twin` takes effect only when the tested kernel is not the portable one.
    template <typename T, typename Gen>
    Out<T> &output(const char *name, const Shape &s, Gen gen, Store twin = {})
    {
        auto b = std::make_unique<Out<T>>(name, fenced(s, twin.right), rng, twin_ ? twin : Store{});
        b->fill(gen, rng);
        Out<T> &o = *b;
        buffers_.push_back(std::move(b));
        return o;
    }
    // Arguments that are not buffers, for the failure message.
    void note(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    // call(kernel, side) runs one kernel on the buffers of that side. Both run,
    // then every buffer is checked; in bench mode both are then timed.
    template <typename K, typename Call>
    void run(Call call)
    {
        static_assert(sizeof(K) == sizeof(void *));
        K k[2];
        std::memcpy(&k[0], reinterpret_cast<const char *>(&ref_) + slot_ * sizeof(void *), sizeof(K));
        std::memcpy(&k[1], reinterpret_cast<const char *>(&test_) + slot_ * sizeof(void *), sizeof(K));
        for (int side = 0; side < 2; side++) {
            for (auto &b : buffers_) b->before_call(side, rng);
            call(k[side], side);
            for (auto &b : buffers_) b->after_call(*this, side);
        }
        for (auto &b : buffers_) b->compare(*this);
        if (bench_ns_ > 0) time_both([&](int side) { call(k[side], side); });
    }

    void fail(const std::string &what);
    bool failed() const { return !failures.empty(); }
    std::vector<std::string> failures;
    double ns[2] = {0, 0};  // bench mode: time per call of each kernel

private:
    // The least time per call over a few alternating rounds of both kernels, so
    // that other work on the machine weighs on neither.
    template <typename F>
    void time_both(F call)
    {
        using clock = std::chrono::steady_clock;
        auto rounds_of = [&](int side, long n) {
            const auto t0 = clock::now();
            for (long i = 0; i < n; i++) call(side);
            return std::chrono::duration<double, std::nano>(clock::now() - t0).count();
        };
        long n = 1;
        while (rounds_of(0, n) < bench_ns_ && n < (1L << 24)) n *= 2;
        double best[2] = {1e300, 1e300};
        for (int round = 0; round < 5; round++)
            for (int side = 0; side < 2; side++) best[side] = std::min(best[side], rounds_of(side, n) / (double)n);
        ns[0] += best[0], ns[1] += best[1];
    }

    // Drawn, so that no group's sweep of its arguments by case index meets only
    // one kind of fence.
    static Shape::Fence fence_of(int v, bool fences)
    {
        return !fences ? Shape::NO_FENCE : v == 0 ? Shape::FENCE_BEFORE : v == 1 ? Shape::FENCE_AFTER : Shape::NO_FENCE;
    }
    Shape fenced(Shape s, int slack) const
    {
        if (!s.align) s.fence = fence_, s.slack = slack;
        return s;
    }

    const SVAC3D_FXN_TABLE &ref_, &test_;
    int slot_;
    bool twin_;
    double bench_ns_;
    Shape::Fence fence_;
    std::string notes_;
    std::vector<std::unique_ptr<detail::Buffer>> buffers_;
};

template <typename T>
void Out<T>::after_call(Case &c, int side)
{
    int x, y;
    const Plane<T> &p = *side_[side];
    if (p.changed_outside(*before_[side], p.w(), p.h(), &x, &y, side ? store_.right : 0))
        c.fail(std::string(side ? "" : "reference kernel: ") + name_ + " (" + side_[side]->describe() +
               "): written outside the block at (" + std::to_string(x) + ", " + std::to_string(y) + "): was " +
               detail::show(before_[side]->at(x, y)) + ", now " + detail::show(side_[side]->at(x, y)));
}

template <typename T>
void Out<T>::compare(Case &c)
{
    int x, y;
    if (!store_.scratch && side_[1]->block_differs(*side_[0], &x, &y))
        c.fail(std::string(name_) + " (" + side_[1]->describe() + "): differs at (" + std::to_string(x) + ", " +
               std::to_string(y) + "): reference " + detail::show(side_[0]->at(x, y)) + ", kernel " +
               detail::show(side_[1]->at(x, y)));
}

template <typename T>
void In<T>::after_call(Case &c, int side)
{
    int x, y;
    if (plane_.changed_outside(*before_, plane_.w(), plane_.h(), &x, &y) || plane_.block_differs(*before_, &x, &y))
        c.fail(std::string(side ? "" : "reference kernel: ") + "input " + name_ + " (" + plane_.describe() +
               ") written at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
}

// How to check one group of slots (one field of the table).
struct SlotGroup {
    const char *name;
    int first, count;
    int cases;                          // random cases per slot
    void (*check)(Case &c, int index);  // index within the group
    const char *unchecked = nullptr;    // why a group has no check
};
#define CHECKASM_GROUP(field, ...)                                                                        \
    ::checkasm::SlotGroup                                                                                 \
    {                                                                                                     \
        #field, (int)(offsetof(SVAC3D_FXN_TABLE, field) / sizeof(void *)),                                \
            (int)(sizeof(SVAC3D_FXN_TABLE::field) / sizeof(void *)), __VA_ARGS__                          \
    }

// Every group, in slot order; each family contributes its own.
const std::vector<SlotGroup> &slot_groups();
std::vector<SlotGroup> sao_groups();
std::vector<SlotGroup> residual_groups();
std::vector<SlotGroup> intra_groups();
std::vector<SlotGroup> inter_groups();
std::vector<SlotGroup> deblock_groups();
std::vector<SlotGroup> mem_groups();
// "IntraVerFxn[1] (slot 13)".
std::string slot_name(int slot);

struct Options {
    u32 seed = 1;
    bool all_slots = false;  // also slots where both tables hold the same kernel
    std::string only;        // a group name: only its slots
    int repeat = 1;          // multiplies every group's number of cases
    bool bench = false;      // also time both kernels of every checked slot
    bool fences = true;      // fence half of the cases' buffers with inaccessible pages
    int bench_cases = 4;     // cases timed per slot
    double bench_ns = 2e5;   // least time per kernel and case
};
struct Timing {
    int slot;
    double ref_ns, test_ns;  // mean time per call over the timed cases
};
struct Report {
    std::vector<int> checked;           // slots compared
    std::vector<std::string> failures;  // the first failing case of each failing slot
    std::vector<Timing> timings;
};

// Checks every slot where `test` holds another kernel than `ref` (every slot with
// all_slots). A slot's kernel in `test` that is not its portable kernel is a
// twin and gets its group's twin allowances.
Report check_tables(const SVAC3D_FXN_TABLE &ref, const SVAC3D_FXN_TABLE &test, const Options &opt = {});

} // namespace checkasm

// Kernel tests: the portable table, buffers with guards for hand-made cases, and
// the check of a family's portable kernels against reference kernels.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "checkasm/checkasm.h"
#include "common/kernel_table.h"

namespace test {

inline const SVAC3D_FXN_TABLE &portable_kernels()
{
    static const SVAC3D_FXN_TABLE table = checkasm::kernels_at(0);
    return table;
}

template <typename T>
using Plane = checkasm::Plane<T>;

// A buffer of the shape with every block and margin element at `fill`; stride,
// alignment and guards come from the seed.
template <typename T>
Plane<T> plane(const checkasm::Shape &shape, T fill, u32 seed = 1)
{
    checkasm::Rng rng(seed);
    Plane<T> p(shape, rng);
    p.fill([fill] { return fill; }, rng);
    return p;
}
// An N x N (or w x h) block of random samples.
inline Plane<u8> canvas(int w, int h, u32 seed = 1)
{
    checkasm::Rng rng(seed);
    Plane<u8> p({.w = w, .h = h}, rng);
    p.fill([&] { return (u8)rng.next(); }, rng);
    return p;
}
inline Plane<u8> canvas(int n) { return canvas(n, n); }

// Nothing outside the w x h block at the origin differs from `before`.
template <typename T>
::testing::AssertionResult unchanged_outside(const Plane<T> &now, const Plane<T> &before, int w, int h)
{
    int x, y;
    if (!now.changed_outside(before, w, h, &x, &y)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "written outside the " << w << "x" << h << " block at (" << x << ", " << y
                                         << ")";
}
template <typename T>
::testing::AssertionResult unchanged_outside(const Plane<T> &now, const Plane<T> &before)
{
    return unchanged_outside(now, before, now.w(), now.h());
}

// Every element of the two buffers, guards included, is the same.
template <typename T>
::testing::AssertionResult same_elements(const Plane<T> &a, const Plane<T> &b)
{
    int x, y;
    if (!a.changed_outside(b, 0, 0, &x, &y)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the buffers differ at (" << x << ", " << y << ")";
}

// Fills a slot group, index 0 first: put(t.IntraVerFxn, ref<4>, ref<8>, ...).
template <typename K, size_t N, typename... F>
void put(K (&group)[N], F... kernels)
{
    static_assert(sizeof...(F) == N);
    const K k[] = {kernels...};
    for (size_t i = 0; i < N; i++) group[i] = k[i];
}
// Slots first .. first + count - 1.
inline std::vector<int> slot_range(int first, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; i++) v.push_back(first + i);
    return v;
}

// Checks the portable kernels of `slots` against the reference kernels that
// `reference` (a copy of the portable table) holds there.
inline void expect_portable_matches(const SVAC3D_FXN_TABLE &reference, const std::vector<int> &slots)
{
    const checkasm::Report r = checkasm::check_tables(reference, portable_kernels());
    EXPECT_EQ(r.checked, slots) << "the reference table replaces other slots";
    for (const std::string &f : r.failures) ADD_FAILURE() << f;
}

// An N x N block with guard bytes all around, so that a write outside it shows.
struct Canvas {
    static constexpr int GUARD = 8;
    int n, stride;
    std::vector<u8> buf;

    explicit Canvas(int n_, u32 seed = 1) : n(n_), stride(n_ + 3 * GUARD)
    {
        buf.resize((size_t)stride * (n + 2 * GUARD));
        std::mt19937 rng(seed);
        for (u8 &b : buf) b = (u8)rng();
    }
    u8 *blk() { return buf.data() + (size_t)GUARD * stride + GUARD; }
    u8 &at(int x, int y) { return blk()[(ptrdiff_t)y * stride + x]; }
    void fill_block(u8 v)
    {
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) at(x, y) = v;
    }
    // True when every byte outside the block equals the one in before.
    bool outside_unchanged(const Canvas &before) const
    {
        for (size_t i = 0; i < buf.size(); i++) {
            const int y = (int)(i / stride) - GUARD, x = (int)(i % stride) - GUARD;
            const bool inside = x >= 0 && x < n && y >= 0 && y < n;
            if (!inside && buf[i] != before.buf[i]) return false;
        }
        return true;
    }
};

} // namespace test

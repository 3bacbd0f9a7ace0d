// Kernel tests: the portable table, buffers with guards for hand-made cases, and
// the check of a family's portable kernels against reference kernels.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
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

} // namespace test

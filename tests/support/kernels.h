// Kernel tests: the portable table and a destination block with guard bytes all
// around, so that a write outside the N x N block shows.
#pragma once
#include <cstring>
#include <random>
#include <vector>

#include "common/kernel_table.h"

namespace test {

inline const SVAC3D_FXN_TABLE &portable_kernels()
{
    static const SVAC3D_FXN_TABLE table = [] {
        SVAC3D_FXN_TABLE t;
        std::memset(&t, 0, sizeof t);
        install_kernels(&t, 0);
        return t;
    }();
    return table;
}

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

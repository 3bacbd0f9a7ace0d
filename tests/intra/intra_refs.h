// Reference arrays of one block, sized exactly -3 .. 2N - 1 so that the sanitizer
// build catches any read outside them.
#pragma once
#include <random>
#include <vector>

#include "common/types.h"

namespace test {

struct Refs {
    int n;
    std::vector<u8> top_buf, left_buf;

    explicit Refs(int n_, u8 v = 0) : n(n_), top_buf(3 + 2 * n_, v), left_buf(3 + 2 * n_, v) {}
    u8 *top() { return top_buf.data() + 3; }
    u8 *left() { return left_buf.data() + 3; }
    // Every entry independent, the negative ones included: a kernel must pick
    // exactly the entries it is meant to read.
    void randomise(std::mt19937 &rng)
    {
        for (u8 &b : top_buf) b = (u8)rng();
        for (u8 &b : left_buf) b = (u8)rng();
    }
};

} // namespace test

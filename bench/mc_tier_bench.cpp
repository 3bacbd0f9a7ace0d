// Motion-compensation kernels of the portable table and of the SSE4.1 tier, side by
// side, by slot and square block size: tier 0 portable, 1 SSE4.1 (skipped on a
// processor without it). The ratio of a pair is the SIMD speed-up.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/cpu.h"
#include "common/kernel_table.h"

namespace {

bool has_sse4()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1");
}

const SVAC3D_FXN_TABLE &table(int tier)
{
    static const SVAC3D_FXN_TABLE t[2] = {[] {
                                              SVAC3D_FXN_TABLE k{};
                                              install_kernels(&k, 0);
                                              return k;
                                          }(),
                                          [] {
                                              SVAC3D_FXN_TABLE k{};
                                              install_kernels(&k, has_sse4() ? SVAC3D_CPU_SSE4 : 0);
                                              return k;
                                          }()};
    return t[tier];
}

// A reference plane with room for the taps around a 64 x 64 block, and a destination.
struct Planes {
    static constexpr int STRIDE = 64 + 128, ROWS = 64 + 16;
    std::vector<u8> src, dst;
    std::vector<i16> tmp;
    Planes() : src((size_t)STRIDE * ROWS), dst((size_t)STRIDE * ROWS), tmp(64 * 64)
    {
        std::mt19937 rng(11);
        for (u8 &s : src) s = (u8)rng();
        for (i16 &t : tmp) t = (i16)(rng() % 16320);
    }
    const u8 *s() const { return src.data() + 8 * STRIDE + 8; }
    u8 *d() { return dst.data() + 8 * STRIDE + 8; }
};

bool skip(benchmark::State &state, int tier)
{
    if (tier == 0 || has_sse4()) return false;
    state.SkipWithError("no SSE4.1");
    return true;
}

// (tier, 4 fx + fy, size)
void BM_Luma(benchmark::State &state)
{
    const int tier = (int)state.range(0), i = (int)state.range(1), n = (int)state.range(2);
    if (skip(state, tier)) return;
    Planes p;
    const LumaMcKernel k = table(tier).QuarterPelUnWpFxn[i];
    for (auto _ : state) {
        k(p.d(), Planes::STRIDE, p.s(), Planes::STRIDE, n, n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_Luma)->ArgsProduct({{0, 1}, {0, 1, 2, 4, 8, 5, 10, 15}, {8, 16, 32}});

// (tier, 00 X0 0y Xy, size), fractions 3 and 5.
void BM_Chroma(benchmark::State &state)
{
    const int tier = (int)state.range(0), c = (int)state.range(1), n = (int)state.range(2);
    if (skip(state, tier)) return;
    Planes p;
    const ChromaMcKernel k = table(tier).EighthPelUnWpFxn[c];
    for (auto _ : state) {
        k(p.d(), Planes::STRIDE, p.s(), Planes::STRIDE, n, n, 3, 5);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_Chroma)->ArgsProduct({{0, 1}, {0, 1, 2, 3}, {4, 8, 16}});

// Bi-prediction of a luma block: first list at (tier, 4 fx + fy), then the average of
// the same fractions.
void BM_LumaBi(benchmark::State &state)
{
    const int tier = (int)state.range(0), i = (int)state.range(1), n = (int)state.range(2);
    if (skip(state, tier)) return;
    Planes p;
    const LumaMc16Kernel first = table(tier).QuarterPelWpFxn[i];
    const LumaMcAvgKernel avg = table(tier).QuarterPelWpAvgFxn[i];
    const i32 biased = i / 4 && i % 4;
    for (auto _ : state) {
        first(p.tmp.data(), 64, p.s(), Planes::STRIDE, n, n);
        avg(p.d(), Planes::STRIDE, p.s(), Planes::STRIDE, p.tmp.data(), n, n, biased);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_LumaBi)->ArgsProduct({{0, 1}, {0, 1, 4, 5, 10}, {8, 16, 32}});

void BM_ChromaBi(benchmark::State &state)
{
    const int tier = (int)state.range(0), c = (int)state.range(1), n = (int)state.range(2);
    if (skip(state, tier)) return;
    Planes p;
    const ChromaMc16Kernel first = table(tier).EighthPelWpFxn[c];
    const ChromaMcAvgKernel avg = table(tier).EighthPelWpAvgFxn[c];
    for (auto _ : state) {
        first(p.tmp.data(), 64, p.s(), Planes::STRIDE, n, n, 3, 5);
        avg(p.d(), Planes::STRIDE, p.s(), Planes::STRIDE, p.tmp.data(), n, n, 3, 5);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_ChromaBi)->ArgsProduct({{0, 1}, {0, 1, 2, 3}, {4, 8, 16}});

} // namespace

// Motion-compensation kernels of the portable table and of the SSE4.1 tier, side by
// side, by slot and square block size: tier 0 portable, 1 SSE4.1 (skipped on a
// processor without it). The ratio of a pair is the SIMD speed-up.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "common/cpu.h"
#include "common/kernel_table.h"
#include "dec_obj.h"
#include "svac3d.h"
#include "access_unit.h"
#include "svac3w/random_stream.h"

namespace {

// Compares kernel tiers in two ways: single motion-compensation kernels on a random block, and
// whole streams through the public decoder calls. The kernel benchmarks choose between two tables
// that are built once, and fetch their function pointer before the loop so that the lookup is not
// timed. The stream benchmark assembles its own table for the tier, creates a decoder, overwrites
// the decoder's table and only then decodes. Benchmarks that ask for more than the portable tier
// first go through skip(), which keeps SSE4.1 code from running on a processor without it.
bool has_sse4()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1");
}

// tier must be 0 or 1. Both tables are built on the first call, whichever is asked for.
const SVAC3D_FXN_TABLE &table(int tier)
{
    static const SVAC3D_FXN_TABLE t[2] = {[] {
                                              SVAC3D_FXN_TABLE k{};
                                              install_kernels(&k, 0);
                                              return k;
                                          }(),
                                          [] {
                                              SVAC3D_FXN_TABLE k{};
                                              // Falls back to the portable kernels without SSE4.1,
                                              // so that building the pair is possible on every
                                              // processor; the benchmarks skip tier 1 there.
                                              install_kernels(&k, has_sse4() ? SVAC3D_CPU_SSE4 : 0);
                                              return k;
                                          }()};
    return t[tier];
}

// A reference plane with room for the taps around a 64 x 64 block, and a destination.
struct Planes {
    // Blocks start at row 8 and column 8. A 64 x 64 block then ends at row 71 of 80, which leaves
    // 8 rows above and below for the filter taps.
    static constexpr int STRIDE = 64 + 128, ROWS = 64 + 16;
    std::vector<u8> src, dst;
    std::vector<i16> tmp;
    Planes() : src((size_t)STRIDE * ROWS), dst((size_t)STRIDE * ROWS), tmp(64 * 64)
    {
        std::mt19937 rng(11);
        for (u8 &s : src) s = (u8)rng();
        // Values from 0 to 16319, which fit in 16 bits.
        for (i16 &t : tmp) t = (i16)(rng() % 16320);
    }
    const u8 *s() const { return src.data() + 8 * STRIDE + 8; }
    u8 *d() { return dst.data() + 8 * STRIDE + 8; }
};

// Returns true when the caller must return at once, before entering its timing loop. Every tier
// above 0 needs SSE4.1, including tier 2 of the stream benchmark.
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
// The slots cover the whole-sample copy, single-axis fractions (1, 2, 4, 8) and both axes together
// (5, 10, 15).
BENCHMARK(BM_Luma)->ArgsProduct({{0, 1}, {0, 1, 2, 4, 8, 5, 10, 15}, {8, 16, 32}});

// (tier, 00 X0 0y Xy, size), fractions 3 and 5.
void BM_Chroma(benchmark::State &state)
{
    const int tier = (int)state.range(0), c = (int)state.range(1), n = (int)state.range(2);
    if (skip(state, tier)) return;
    Planes p;
    const ChromaMcKernel k = table(tier).EighthPelUnWpFxn[c];
    for (auto _ : state) {
        // Both fractions are passed to all four kernels; the index c alone decides which kernel
        // runs.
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
    // Set only when both fractions are nonzero: slot 5 (fx 1, fy 1) gives 1, slots 1 and 4 give 0.
    const i32 biased = i / 4 && i % 4;
    for (auto _ : state) {
        // Overwrites the random contents of tmp, which the average then reads with the same row
        // step of 64.
        first(p.tmp.data(), 64, p.s(), Planes::STRIDE, n, n);
        avg(p.d(), Planes::STRIDE, p.s(), Planes::STRIDE, p.tmp.data(), n, n, biased);
        benchmark::ClobberMemory();
    }
    // One block counts once, although two kernels ran on it.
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

// Whole random IPPP streams of 1920x1088 pictures decoded on one thread, the table
// refilled with the tier's kernels after creation: tier 0 portable, 1 the SSE4.1
// motion compensation alone, 2 every twin this processor runs. Reported in pictures
// per second.
void *bench_malloc(void *, size_t size) { return std::malloc(size); }
void bench_free(void *, void *p) { std::free(p); }
void bench_log(void *, int32_t, const char *, ...) {}

// Generated on first use and kept, so every tier decodes the same bytes and the generation stays
// out of the timing loop.
const svac3w::RandomStream &ippp_1080p()
{
    static const svac3w::RandomStream s = [] {
        svac3w::RandomStreamOptions o;
        o.pictures = 8;
        o.width = 1920;
        o.height = 1088;
        o.max_width = 1920;
        o.max_height = 1088;
        o.new_sequences = false;
        return svac3w::random_stream(5, o);
    }();
    return s;
}

void BM_DecodeIppp1080p(benchmark::State &state)
{
    const int tier = (int)state.range(0);
    if (skip(state, tier)) return;
    const svac3w::RandomStream &s = ippp_1080p();
    // A copy, so the changes below do not reach the shared portable table.
    SVAC3D_FXN_TABLE kernels = table(0);
    if (tier == 1) {
        const SVAC3D_FXN_TABLE &simd = table(1);
        // Copies the byte range from QuarterPelUnWpFxn up to, but not including, DbLumaVerFxn.
        // This depends on the member order of the table: a kernel moved into or out of that range
        // changes what tier 1 measures.
        std::memcpy(kernels.QuarterPelUnWpFxn, simd.QuarterPelUnWpFxn,
                    (char *)&simd.DbLumaVerFxn - (char *)simd.QuarterPelUnWpFxn);
    } else if (tier == 2) {
        __builtin_cpu_init();
        // Installed on top of the portable kernels. The SSE4.1 flag needs no test here because
        // skip() has already returned on processors without it.
        install_kernels(&kernels, (__builtin_cpu_supports("sse2") ? SVAC3D_CPU_SSE2 : 0) | SVAC3D_CPU_SSE4 |
                                      (__builtin_cpu_supports("avx") ? SVAC3D_CPU_AVX : 0));
    }
    SVAC3D_INIT_PARAM p{};
    p.iMaxWidth = 1920;
    p.iMaxHeight = 1088;
    p.iMaxRefNum = (int32_t)s.max_refs;
    p.iBitDepth = 8;
    p.eThreadType = SVAC3D_SINGLE_THREAD;
    p.eOutputOrder = SVAC3D_DISPLAY_ORDER;
    p.MallocFxn = bench_malloc;
    p.FreeFxn = bench_free;
    p.LogFxn = bench_log;
    // The spans are offsets and sizes, so they apply equally to the copy of the bytes made in each
    // iteration.
    const std::vector<svac3dec::Span> units = svac3dec::split_access_units(s.bytes.data(), s.bytes.size());
    for (auto _ : state) {
        // Creating and destroying the decoder and copying the stream happen with the timer paused;
        // each iteration starts with a new decoder.
        state.PauseTiming();
        void *h = nullptr;
        if (svac3d_create(&h, &p) != SVAC3D_OK) {
            state.SkipWithError("create failed");
            return;
        }
        // Has to come after creation, which sets up the object, and before the first access unit
        // is decoded.
        static_cast<svac3d_dec_obj *>(h)->FxnTable = kernels;
        // A private copy, so the shared stream stays as generated for later iterations and tiers.
        std::vector<uint8_t> bytes = s.bytes;
        state.ResumeTiming();
        for (const svac3dec::Span &u : units) {
            SVAC3D_IN_ARGS in{bytes.data() + u.offset, (uint32_t)u.size, u.offset, SVAC3D_DECODE_NORMAL};
            SVAC3D_OUT_ARGS out{};
            if (svac3d_decode_au(h, &in, &out) != SVAC3D_OK) {
                state.SkipWithError("decode failed");
                return;
            }
        }
        state.PauseTiming();
        svac3d_destroy(h);
        state.ResumeTiming();
    }
    // The total picture count of all iterations, which kIsRate divides by the elapsed time;
    // UseRealTime below makes that wall-clock time.
    state.counters["pictures/s"] =
        benchmark::Counter((double)(state.iterations() * s.pictures.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeIppp1080p)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Portable loop-filter and motion-compensation kernels, called through the
// kernel table: the baseline for their SIMD forms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/kernel_table.h"
#include "loopfilter/sao_param.h"

namespace {

// Times deblocking, SAO and motion-compensation kernels one at a time on small synthetic planes,
// taking each from a table that is filled on first use and then shared. A Plane supplies the
// samples with a margin around the block, and org() gives the pointer the kernels start from.
// Deblocking restores its plane in every iteration, band offset keeps working on its own output,
// and the remaining benchmarks write to a separate destination. Rates count samples, except for
// deblocking, which counts edge pieces.
const SVAC3D_FXN_TABLE &table()
{
    static const SVAC3D_FXN_TABLE t = [] {
        SVAC3D_FXN_TABLE k{};
        install_kernels(&k, 0);
        return k;
    }();
    return t;
}

// A plane of gently varying samples with a margin for the filter taps, so
// that deblocking and SAO find every class.
struct Plane {
    static constexpr int MARGIN = 16;
    // stride has to be declared before buf, because members are initialised in this order and the
    // size of buf is computed from stride.
    int w, h, stride;
    std::vector<u8> buf;
    Plane(int w_, int h_) : w(w_), h(h_), stride(w_ + 2 * MARGIN), buf((size_t)stride * (h_ + 2 * MARGIN))
    {
        // The seed is fixed, so two planes of equal size start with identical samples.
        std::mt19937 rng(7);
        int v = 128;
        for (auto &s : buf) {
            v = std::clamp(v + (int)(rng() % 9) - 4, 0, 255);
            s = (u8)v;
        }
    }
    // Skips 16 rows and 16 columns, so a kernel may read up to 16 samples outside the block on
    // each side.
    u8 *org() { return buf.data() + (ptrdiff_t)MARGIN * stride + MARGIN; }
};

// Every edge piece of the 8-sample grid of a 64 x 64 area, from the same
// content each iteration.
void BM_Deblock(benchmark::State &state)
{
    const int kind = (int)state.range(0);  // 0 luma ver, 1 luma hor, 2 chroma ver, 3 chroma hor
    const DeblockKernel k[4] = {table().DbLumaVerFxn, table().DbLumaHorFxn, table().DbChromaVerFxn,
                                table().DbChromaHorFxn};
    // Lines covered by one call, and so the step along the edge: four for luma, two for chroma.
    const int lines = kind < 2 ? 4 : 2;
    const bool ver = kind % 2 == 0;
    Plane pristine(64, 64), p(64, 64);
    int64_t calls = 0;
    for (auto _ : state) {
        // The kernels filter in place; this copy is inside the timed part.
        std::memcpy(p.buf.data(), pristine.buf.data(), p.buf.size());
        // Starts at 8 because the area's outer border is not filtered. The seven edges at 8 to 56
        // give 7 * 16 = 112 luma calls or 7 * 32 = 224 chroma calls per iteration.
        for (int e = 8; e < 64; e += 8) {
            for (int along = 0; along < 64; along += lines) {
                // q0 is the first sample behind the edge: for a vertical edge e is its column and
                // along the row, for a horizontal edge the other way round.
                u8 *q0 = ver ? p.org() + (ptrdiff_t)along * p.stride + e : p.org() + (ptrdiff_t)e * p.stride + along;
                k[kind](q0, p.stride, 27, 40);
                calls++;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(calls);
}
BENCHMARK(BM_Deblock)->DenseRange(0, 3);

// One parameter set for both SAO benchmarks, so it fills the band start as well as the edge
// classes; BM_SaoEdge then replaces class 0 by its argument.
svac3_sao_param sao_param()
{
    svac3_sao_param p{};
    const i8 off[5] = {0, 3, 1, -1, -3};
    for (int c = 0; c < 3; c++) {
        p.sao_mode[c] = SAO_MODE_EO;
        p.eo_class[c] = (u8)c;
        p.bo_start[c] = 14;
        std::memcpy(p.sao_offset[c], off, sizeof off);
    }
    return p;
}

void BM_SaoBand(benchmark::State &state)
{
    const int w = (int)state.range(0);
    Plane p(w, 32);
    svac3_sao_param param = sao_param();
    for (auto _ : state) {
        // Source and destination are the same plane, which is not restored, so each iteration
        // starts from the samples the last one left.
        table().SaoBandFxn(p.org(), p.stride, &param, w, 32, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * 32);
}
BENCHMARK(BM_SaoBand)->Arg(32)->Arg(36)->Arg(28);

void BM_SaoEdge(benchmark::State &state)
{
    const int w = (int)state.range(0), cls = (int)state.range(1);
    Plane src(w, 32), dst(w, 32);
    svac3_sao_param param = sao_param();
    param.eo_class[0] = (u8)cls;
    const u32 border[4] = {0, 0, 0, 0};
    for (auto _ : state) {
        // With a separate destination the source stays unchanged, and every iteration does the
        // same work.
        table().SaoEdgeFxn(dst.org(), src.org(), src.stride, &param, border, w, 32, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * 32);
}
BENCHMARK(BM_SaoEdge)->ArgsProduct({{32, 36}, {0, 1, 2, 3}});

// Luma slots by 4 x fx + fy, at the CU sizes the decoder uses.
void BM_LumaMc(benchmark::State &state)
{
    const int slot = (int)state.range(0), n = (int)state.range(1);
    Plane src(64, 64), dst(64, 64);
    for (auto _ : state) {
        // Slot 6, for example, is fx = 1 and fy = 2.
        table().QuarterPelUnWpFxn[slot](dst.org(), dst.stride, src.org(), src.stride, n, n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_LumaMc)->ArgsProduct({benchmark::CreateDenseRange(0, 15, 1), {8, 16, 32}});

void BM_ChromaMc(benchmark::State &state)
{
    const int c = (int)state.range(0), n = (int)state.range(1);
    Plane src(32, 32), dst(32, 32);
    for (auto _ : state) {
        // Bit 0 of c turns on the horizontal fraction and bit 1 the vertical one: c = 2 passes 0
        // and 5.
        table().EighthPelUnWpFxn[c](dst.org(), dst.stride, src.org(), src.stride, n, n, c & 1 ? 3 : 0, c & 2 ? 5 : 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_ChromaMc)->ArgsProduct({{0, 1, 2, 3}, {4, 8, 16}});

void BM_BiPredFirstList(benchmark::State &state)
{
    const int slot = (int)state.range(0), n = 16;
    Plane src(64, 64);
    // Room for 64 rows of 64 values; 64 is also the row step passed to the kernel.
    std::vector<i16> tmp(64 * 64);
    for (auto _ : state) {
        table().QuarterPelWpFxn[slot](tmp.data(), 64, src.org(), src.stride, n, n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_BiPredFirstList)->DenseRange(0, 15);

void BM_BiPredAverage(benchmark::State &state)
{
    const int slot = (int)state.range(0), n = 16;
    Plane src(64, 64), dst(64, 64);
    // A constant first-list result, so that the averaging pass can be timed without the pass that
    // normally produces it.
    std::vector<i16> tmp(64 * 64, 64 * 100);
    for (auto _ : state) {
        table().QuarterPelWpAvgFxn[slot](dst.org(), dst.stride, src.org(), src.stride, tmp.data(), n, n, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_BiPredAverage)->DenseRange(0, 15);

void BM_ChromaBiPred(benchmark::State &state)
{
    const int c = (int)state.range(0), n = 8, fx = c & 1 ? 3 : 0, fy = c & 2 ? 5 : 0;
    Plane src(32, 32), dst(32, 32);
    std::vector<i16> tmp(64 * 64);
    for (auto _ : state) {
        // Both passes are timed together: the first fills tmp and the second averages it with its
        // own prediction.
        table().EighthPelWpFxn[c](tmp.data(), 64, src.org(), src.stride, n, n, fx, fy);
        table().EighthPelWpAvgFxn[c](dst.org(), dst.stride, src.org(), src.stride, tmp.data(), n, n, fx, fy);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_ChromaBiPred)->DenseRange(0, 3);

} // namespace

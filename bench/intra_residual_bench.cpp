// Baselines of the portable intra and residual kernels, one benchmark per family
// and block size, all called through the portable table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/kernel_table.h"
#include "intra/ipred.h"
#include "residual/iqit.h"

namespace {

// Times single prediction and residual kernels on one small block, with the benchmark argument
// giving the log2 of the block side. Each benchmark builds a Work from a fixed seed, so runs see
// the same samples, references and levels, and then calls one kernel repeatedly on it. The table
// is filled once, on the first call, and shared by the benchmarks after that. The angular families
// go through run_family, which steps through their mode numbers, while the other benchmarks repeat
// a single call.
const SVAC3D_FXN_TABLE &table()
{
    static const SVAC3D_FXN_TABLE t = [] {
        SVAC3D_FXN_TABLE x;
        std::memset(&x, 0, sizeof x);
        install_kernels(&x, 0);
        return x;
    }();
    return t;
}

constexpr u32 STRIDE = 64;

// A block in a 64-wide plane, its references and a coefficient block.
struct Work {
    int log2n, n;
    std::vector<u8> plane, top_buf, left_buf;
    std::vector<i16> coef, levels;

    // The reference buffers have three entries before index 0 and 2n from there on: for n = 4 they
    // hold 11 samples, and top() and left() may be indexed from -3 to 7.
    explicit Work(int log2n_)
        : log2n(log2n_), n(1 << log2n_), plane(STRIDE * 64), top_buf(3 + 2 * n), left_buf(3 + 2 * n)
    {
        std::mt19937 rng(1);
        for (u8 &b : plane) b = (u8)rng();
        for (u8 &b : top_buf) b = (u8)rng();
        for (u8 &b : left_buf) b = (u8)rng();
        levels.resize(n * n);
        // Sparse levels, the usual shape of a coded block.
        for (i16 &l : levels) l = rng() % 6 == 0 ? (i16)((int)(rng() % 65) - 32) : 0;
        // levels stays as generated; coef is the working copy that dequantisation overwrites.
        coef = levels;
    }
    // One row down and 16 columns in, so the largest block covers rows 1 to 32 and columns 16 to
    // 47 of the 64 x 64 plane.
    u8 *dst() { return plane.data() + STRIDE + 16; }
    const u8 *top() const { return top_buf.data() + 3; }
    const u8 *left() const { return left_buf.data() + 3; }
    int idx() const { return kt_size_idx(log2n); }
};

void BM_InvQuant(benchmark::State &st)
{
    Work w((int)st.range(0));
    for (auto _ : st) {
        // Dequantisation works in place, so without this reload the next iteration would scale its
        // own output. The copy is timed too, but it reuses the existing storage.
        w.coef = w.levels;
        table().InvQuantFxn(w.n * w.n, 46341, 10, w.coef.data());
        benchmark::DoNotOptimize(w.coef.data());
    }
}

void BM_ITrans(benchmark::State &st)
{
    Work w((int)st.range(0));
    // Done once before the loop, which leaves the transform alone in the timing.
    table().InvQuantFxn(w.n * w.n, 46341, 6, w.coef.data());
    for (auto _ : st) {
        table().ITransFxn[w.idx()](STRIDE, w.coef.data(), w.dst());
        benchmark::ClobberMemory();
    }
}

void no_log(void *, int32_t, const char *, ...) {}

// The whole residual step of one block: dequantisation, transform and addition.
void BM_Iqit(benchmark::State &st)
{
    Work w((int)st.range(0));
    IqitParam p{};
    p.iQp = 30;
    p.iLog2Size = (u32)w.log2n;
    for (auto _ : st) {
        // The same reload as in BM_InvQuant, again inside the timed part.
        w.coef = w.levels;
        iqit_block(&table(), {nullptr, no_log}, 1, &p, STRIDE, w.coef.data(), w.dst());
        benchmark::ClobberMemory();
    }
}

void BM_Pcm(benchmark::State &st)
{
    Work w((int)st.range(0));
    for (auto _ : st) {
        // The levels serve directly as PCM input, without a working copy; they lie between -32 and
        // 32.
        table().IntraPcmFxn[w.idx()](STRIDE, w.levels.data(), w.dst());
        benchmark::ClobberMemory();
    }
}

void BM_Ver(benchmark::State &st)
{
    Work w((int)st.range(0));
    for (auto _ : st) {
        table().IntraVerFxn[w.idx()](w.top(), STRIDE, w.dst());
        benchmark::ClobberMemory();
    }
}

void BM_Hor(benchmark::State &st)
{
    Work w((int)st.range(0));
    for (auto _ : st) {
        table().IntraHorFxn[w.idx()](w.left(), STRIDE, w.dst());
        benchmark::ClobberMemory();
    }
}

void BM_Bilinear(benchmark::State &st)
{
    Work w((int)st.range(0));
    for (auto _ : st) {
        table().IntraBilFxn[w.idx()](w.top(), w.left(), STRIDE, w.dst());
        benchmark::ClobberMemory();
    }
}

void BM_Dc(benchmark::State &st)
{
    Work w((int)st.range(0));
    for (auto _ : st) {
        // A plain function that takes the log2 size itself, where the table kernels are picked by
        // idx().
        intra_pred_dc(w.top(), w.left(), (u32)w.log2n, 1, 1, STRIDE, w.dst());
        benchmark::ClobberMemory();
    }
}

void BM_Plane(benchmark::State &st)
{
    Work w((int)st.range(0));
    for (auto _ : st) {
        intra_pred_plane(w.top(), w.left(), (u32)w.log2n, STRIDE, w.dst());
        benchmark::ClobberMemory();
    }
}

// One iteration predicts the block once in every mode of the family.
template <int LO1, int HI1, int LO2, int HI2, class Call>
void run_family(benchmark::State &st, Call call)
{
    Work w((int)st.range(0));
    for (auto _ : st) {
        // A family is two separate mode ranges, both ends included.
        for (int m = LO1; m <= HI1; m++) call(w, m);
        for (int m = LO2; m <= HI2; m++) call(w, m);
        benchmark::ClobberMemory();
    }
    // Counts predicted blocks, not iterations: for modes 3 to 11 and 34 to 43 that is 9 + 10 = 19
    // per iteration.
    st.SetItemsProcessed(st.iterations() * (HI1 - LO1 + 1 + HI2 - LO2 + 1));
}

void BM_Ang3(benchmark::State &st)
{
    // This family is given only the top references.
    run_family<3, 11, 34, 43>(st,
                              [](Work &w, int m) { table().IntraAng3Fxn[w.idx()](0, m, w.top(), STRIDE, w.dst()); });
}

void BM_Ang25(benchmark::State &st)
{
    // This family is given only the left references.
    run_family<25, 32, 58, 65>(st,
                               [](Work &w, int m) { table().IntraAng25Fxn[w.idx()](0, m, w.left(), STRIDE, w.dst()); });
}

void BM_Ang13(benchmark::State &st)
{
    // Modes between the two pure directions need both reference arrays; this family has 5 + 7 = 12
    // of them.
    run_family<13, 17, 44, 50>(
        st, [](Work &w, int m) { table().IntraAng13Fxn[w.idx()](0, m, w.top(), w.left(), STRIDE, w.dst()); });
}

void BM_Ang18(benchmark::State &st)
{
    run_family<18, 23, 51, 57>(
        st, [](Work &w, int m) { table().IntraAng18Fxn[w.idx()](0, m, w.top(), w.left(), STRIDE, w.dst()); });
}

} // namespace

// Log2 sizes 2 to 5, that is blocks from 4x4 to 32x32, here 16 to 1024 coefficients per call.
BENCHMARK(BM_InvQuant)->DenseRange(2, 5);
BENCHMARK(BM_ITrans)->DenseRange(2, 5);
BENCHMARK(BM_Iqit)->DenseRange(2, 5);
BENCHMARK(BM_Pcm)->DenseRange(2, 5);
BENCHMARK(BM_Ver)->DenseRange(2, 5);
BENCHMARK(BM_Hor)->DenseRange(2, 5);
BENCHMARK(BM_Bilinear)->DenseRange(2, 5);
BENCHMARK(BM_Dc)->DenseRange(2, 5);
BENCHMARK(BM_Plane)->DenseRange(2, 5);
BENCHMARK(BM_Ang3)->DenseRange(2, 5);
BENCHMARK(BM_Ang25)->DenseRange(2, 5);
BENCHMARK(BM_Ang13)->DenseRange(2, 5);
BENCHMARK(BM_Ang18)->DenseRange(2, 5);

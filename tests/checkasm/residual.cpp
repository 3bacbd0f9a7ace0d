// Residual slots 2-7: dequantisation and the four inverse transforms.
#include <cmath>

#include "checkasm/checkasm.h"

namespace checkasm {
namespace {

void check_inv_quant(Case &c, int)
{
    // The decoder's block sizes, else any count: no twin needs whole groups of
    // eight or aligned blocks.
    const int counts[] = {16, 64, 256, 1024};
    const int count = c.rng.one_in(2) ? c.rng.range(1, 1024) : c.rng.pick(counts);
    const u32 scale = (u32)c.rng.range(32768, 65535), shift = (u32)c.rng.range(0, 16);
    c.note("count %d, scale %u, shift %u", count, scale, shift);
    Out<i16> &coef = c.output<i16>("coef", {.w = count}, [&] { return c.rng.coef(); });
    c.run<InvQuantKernel>([&](InvQuantKernel f, int s) { f(count, scale, shift, coef[s].org()); });
}

// Coefficient content of one transform case. REGION keeps values inside a
// top-left rectangle, as coded blocks do, with sides around multiples of 8 and
// the empty block among them.
enum Content { SMALL, SPARSE, FULL, ALL_MAX, ALL_MIN, BASIS_SIGNS, REGION, CONTENT_KINDS };

int region_side(Rng &rng, int n)
{
    const int near8[] = {0, 1, 7, 8, 9, 15, 16, 17, 24, 25, 31, 32};
    const int v = rng.one_in(2) ? rng.pick(near8) : rng.range(0, n);
    return v < n ? v : n;
}

void check_itrans(Case &c, int i)
{
    const int n = 4 << i;
    const int kind = c.index % CONTENT_KINDS;
    // Column u takes the signs of the basis functions at one output sample: the
    // largest first-pass sums there.
    std::vector<int> peak(n);
    for (int &p : peak) p = c.rng.range(0, n - 1);
    const int rows = region_side(c.rng, n), cols = region_side(c.rng, n);
    int k = 0;
    auto gen = [&]() -> i16 {
        const int row = (k / n) % n, col = k % n;
        k++;
        switch (kind) {
        case SMALL: return (i16)c.rng.range(-128, 128);
        case SPARSE: return c.rng.one_in(8) ? (i16)c.rng.range(-4096, 4096) : 0;
        case FULL: return c.rng.coef();
        case ALL_MAX: return 32767;
        case ALL_MIN: return -32768;
        case REGION: return row < rows && col < cols ? c.rng.coef() : 0;
        default: {
            const double v = std::cos((2 * peak[col] + 1) * (32 / n) * row * M_PI / 64.0);
            return row == 0 || v >= 0 ? 32767 : -32768;
        }
        }
    };
    if (kind == REGION) c.note("content %d, values in %d rows x %d columns", kind, rows, cols);
    else c.note("content %d", kind);
    // The twins keep the coefficient block, touch only N bytes of each row and
    // need no alignment.
    Out<i16> &coef = c.output<i16>("coef", {.w = n * n}, gen);
    Out<u8> &dst = c.output<u8>("dst", {.w = n, .h = n}, Pixels(c.rng));
    c.run<ITransKernel>([&](ITransKernel f, int s) { f((u32)dst.stride(), coef[s].org(), dst[s].org()); });
}

} // namespace

std::vector<SlotGroup> residual_groups()
{
    return {
        CHECKASM_GROUP(InvQuantFxn, 200, check_inv_quant),
        CHECKASM_GROUP(InvQuantRefFxn, 0, nullptr, "never called; its twin need not match"),
        CHECKASM_GROUP(ITransFxn, 12 * CONTENT_KINDS, check_itrans),
    };
}

} // namespace checkasm

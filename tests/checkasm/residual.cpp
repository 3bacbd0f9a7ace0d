// Residual slots 2-7: dequantisation and the four inverse transforms.
#include <cmath>

#include "checkasm/checkasm.h"

namespace checkasm {
namespace {

void check_inv_quant(Case &c, int)
{
    // The decoder's block sizes; the twin works eight values at a time with
    // aligned stores, so counts stay multiples of 8 on aligned blocks.
    const int counts[] = {16, 64, 256, 1024};
    const int count = c.rng.one_in(2) ? c.rng.range(1, 128) * 8 : c.rng.pick(counts);
    const u32 scale = (u32)c.rng.range(32768, 65535), shift = (u32)c.rng.range(0, 16);
    c.note("count %d, scale %u, shift %u", count, scale, shift);
    Out<i16> &coef = c.output<i16>("coef", {.w = count, .align = 16}, [&] { return c.rng.coef(); });
    c.run<InvQuantKernel>([&](InvQuantKernel f, int s) { f(count, scale, shift, coef[s].org()); });
}

// Coefficient content of one transform case.
enum Content { SMALL, SPARSE, FULL, ALL_MAX, ALL_MIN, BASIS_SIGNS, CONTENT_KINDS };

void check_itrans(Case &c, int i)
{
    const int n = 4 << i;
    const int kind = c.index % CONTENT_KINDS;
    // Column u takes the signs of the basis functions at one output sample: the
    // largest first-pass sums there.
    std::vector<int> peak(n);
    for (int &p : peak) p = c.rng.range(0, n - 1);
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
        default: {
            const double v = std::cos((2 * peak[col] + 1) * (32 / n) * row * M_PI / 64.0);
            return row == 0 || v >= 0 ? 32767 : -32768;
        }
        }
    };
    c.note("content %d", kind);
    // The 16 and 32 twins need aligned coefficients and rows and leave their
    // residual in the coefficient block; the 4x4 twin reads 8 bytes of each row.
    const int align = n >= 16 ? 16 : 0;
    Out<i16> &coef = c.output<i16>("coef", {.w = n * n, .align = align}, gen, {.scratch = n >= 16});
    Out<u8> &dst = c.output<u8>("dst", {.w = n, .h = n, .right = n == 4 ? 4 : 0, .align = align}, Pixels(c.rng));
    c.run<ITransKernel>([&](ITransKernel f, int s) { f((u32)dst.stride(), coef[s].org(), dst[s].org()); });
}

} // namespace

std::vector<SlotGroup> residual_groups()
{
    return {
        CHECKASM_GROUP(InvQuantFxn, 200, check_inv_quant),
        CHECKASM_GROUP(InvQuantRefFxn, 0, nullptr, "never called; its twin need not match"),
        CHECKASM_GROUP(ITransFxn, 8 * CONTENT_KINDS, check_itrans),
    };
}

} // namespace checkasm

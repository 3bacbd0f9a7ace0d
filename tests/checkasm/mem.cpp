// Memory slots 104-107: border extension, the aligned and unaligned 2-D copies
// and the zero fill.
#include "checkasm/checkasm.h"

namespace checkasm {
namespace {

void check_extend(Case &c, int)
{
    // Plane widths are multiples of 16 (chroma of 32-aligned pictures) and
    // padded rows are exactly one stride long; the decoder pads by 64/80 and 32/40.
    const int w = 16 * c.rng.range(1, 6), h = c.rng.range(1, 24);
    const int pad_x = c.rng.one_in(2) ? 32 : 64;
    const int pad_y = c.rng.one_in(4) ? 0 : c.rng.one_in(2) ? pad_x + pad_x / 4 : c.rng.range(1, 40);
    const i32 skip_hor = c.rng.one_in(3);
    c.note("%dx%d, padding %d,%d, skip sides %d", w, h, pad_x, pad_y, skip_hor);
    const int stride = w + 2 * pad_x;
    Out<u8> &plane = c.output<u8>("plane", {.w = stride, .h = h + 2 * pad_y, .stride = stride}, Pixels(c.rng));
    c.run<PixExtendKernel>([&](PixExtendKernel f, int s) {
        f(skip_hor, &plane[s].at(pad_x, pad_y), w, h, stride, pad_x, pad_y);
    });
}

// SAO copies rows of its window: widths from 1 to the window with its margins.
template <bool ALIGNED>
void check_copy(Case &c, int)
{
    const int w = c.rng.range(1, 80), h = c.rng.range(1, 40);
    // The aligned slot's rows start on 16 bytes for widths that are multiples of
    // 16, on 32 for multiples of 32.
    const int align = !ALIGNED ? 0 : w % 32 == 0 ? 32 : w % 16 == 0 ? 16 : 0;
    c.note("%dx%d", w, h);
    Plane<u8> &src = c.input<u8>("src", {.w = w, .h = h, .align = align}, Pixels(c.rng));
    Out<u8> &dst = c.output<u8>("dst", {.w = w, .h = h, .align = align, .stride = src.stride()}, Pixels(c.rng));
    c.run<MemCopy2dKernel>([&](MemCopy2dKernel f, int s) { f(src.org(), dst[s].org(), w, h, src.stride()); });
}

void check_zero(Case &c, int)
{
    // The decoder clears 3072 bytes of an aligned record; the twins choose their
    // moves by length and alignment.
    const int len = c.rng.one_in(4) ? 3072 : c.rng.range(1, 300);
    const int room = c.rng.one_in(2) ? 0 : c.rng.range(1, 40);
    c.note("length %d, room %d", len, room);
    Out<u8> &dst = c.output<u8>("dst", {.w = len, .right = room, .align = c.rng.one_in(2) ? 32 : 0}, Pixels(c.rng));
    c.run<MemsetZeroKernel>([&](MemsetZeroKernel f, int s) { f(dst[s].org(), (size_t)(len + room), (size_t)len); });
}

} // namespace

std::vector<SlotGroup> mem_groups()
{
    return {
        CHECKASM_GROUP(PixExtendBorderFxn, 40, check_extend),
        CHECKASM_GROUP(MemCopy2d2dFxn, 100, check_copy<true>),
        CHECKASM_GROUP(MemCopy2d2dUnAlignedFxn, 100, check_copy<false>),
        CHECKASM_GROUP(MemsetZeroFxn, 100, check_zero),
    };
}

} // namespace checkasm

// Memory slots 104-107: border extension, the aligned and unaligned 2-D copies
// and the zero fill.
#include "checkasm/checkasm.h"

namespace checkasm {
namespace {

void check_extend(Case &c, int)
{
    // Plane widths are multiples of 16 (chroma of 32-aligned pictures) and
    // padded rows are exactly one stride long; the decoder pads by 64/80 and
    // 32/40. Other paddings, not multiples of the vector size, now and then.
    const int w = 16 * c.rng.range(1, 6), h = c.rng.range(1, 24);
    const int odd_pads[] = {0, 8, 16, 24, 40, 48};
    const int pad_x = c.rng.one_in(8) ? c.rng.pick(odd_pads) : c.rng.one_in(2) ? 32 : 64;
    const int pad_y = c.rng.one_in(4) ? 0 : c.rng.one_in(2) ? pad_x + pad_x / 4 : c.rng.range(1, 40);
    const i32 skip_hor = c.rng.one_in(3);
    c.note("%dx%d, padding %d,%d, skip sides %d", w, h, pad_x, pad_y, skip_hor);
    const int stride = w + 2 * pad_x;
    Out<u8> &plane = c.output<u8>("plane", {.w = stride, .h = h + 2 * pad_y, .stride = stride}, Pixels(c.rng));
    c.run<PixExtendKernel>([&](PixExtendKernel f, int s) {
        f(skip_hor, &plane[s].at(pad_x, pad_y), w, h, stride, pad_x, pad_y);
    });
}

// SAO copies rows of its window: widths from 1 to the window with its margins,
// and now and then the width of a whole picture. Neither slot's twins need
// aligned rows, so the rows fall anywhere.
void check_copy(Case &c, int)
{
    const int wide[] = {256, 1056, 1920, 4096};
    const bool big = c.rng.one_in(8);
    const int w = big ? c.rng.pick(wide) + c.rng.range(0, 1) * c.rng.range(1, 31) : c.rng.range(1, 80);
    const int h = big ? c.rng.range(1, 4) : c.rng.range(1, 40);
    c.note("%dx%d", w, h);
    Plane<u8> &src = c.input<u8>("src", {.w = w, .h = h}, Pixels(c.rng));
    Out<u8> &dst = c.output<u8>("dst", {.w = w, .h = h, .stride = src.stride()}, Pixels(c.rng));
    c.run<MemCopy2dKernel>([&](MemCopy2dKernel f, int s) { f(src.org(), dst[s].org(), w, h, src.stride()); });
}

void check_zero(Case &c, int)
{
    // The decoder clears 3072 bytes of an aligned record; the twins choose their
    // moves by length. A length past the destination's size fills only the size.
    const int len = c.rng.one_in(4) ? 3072 : c.rng.range(1, 300);
    const int room = c.rng.one_in(2) ? 0 : c.rng.range(1, 40);
    const bool too_long = c.rng.one_in(8);
    const int size = too_long ? c.rng.range(0, len - 1) : len + room;
    c.note("length %d, destination size %d", len, size);
    Out<u8> &dst = c.output<u8>("dst", {.w = too_long ? std::max(size, 1) : len, .right = too_long ? 0 : room,
                                        .align = c.rng.one_in(2) ? 32 : 0},
                                Pixels(c.rng));
    c.run<MemsetZeroKernel>([&](MemsetZeroKernel f, int s) { f(dst[s].org(), (size_t)size, (size_t)len); });
}

} // namespace

std::vector<SlotGroup> mem_groups()
{
    return {
        CHECKASM_GROUP(PixExtendBorderFxn, 40, check_extend),
        CHECKASM_GROUP(MemCopy2d2dFxn, 100, check_copy),
        CHECKASM_GROUP(MemCopy2d2dUnAlignedFxn, 100, check_copy),
        CHECKASM_GROUP(MemsetZeroFxn, 100, check_zero),
    };
}

} // namespace checkasm

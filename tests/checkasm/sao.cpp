// SAO slots 0-1: band offset in place, edge offset from the pre-SAO copy.
#include "checkasm/checkasm.h"
#include "loopfilter/sao_param.h"

namespace checkasm {
namespace {

// Block widths of the decoder's SAO windows; the twins step by 16 samples when
// the width allows and by 4 otherwise.
const int WIDTHS[] = {12, 16, 20, 28, 32, 36};

void size(Case &c, int *w, int *h)
{
    *w = c.rng.one_in(2) ? c.rng.pick(WIDTHS) : 4 * c.rng.range(1, 16);
    *h = c.rng.one_in(4) ? 1 : c.rng.range(1, 36);
}

// Every component's fields random, entry 0 of the offsets 0 as the parser writes
// it; the offsets small, at the ends or anywhere in -128..127.
svac3_sao_param random_param(Rng &rng, u8 mode)
{
    svac3_sao_param p{};
    for (int k = 0; k < 3; k++) {
        p.sao_mode[k] = mode;
        p.eo_class[k] = (u8)rng.range(0, 3);
        p.bo_start[k] = (u8)rng.range(0, 31);
        for (int j = 1; j < 5; j++) {
            const int kind = rng.range(0, 3);
            p.sao_offset[k][j] = (i8)(kind == 0 ? rng.pick({-128, 127}) : kind == 1 ? rng.range(-128, 127)
                                                                                     : rng.range(-20, 20));
        }
    }
    return p;
}

// Both runs get their own copy of the record, which no kernel may change.
void expect_record_kept(Case &c, const svac3_sao_param &after, const svac3_sao_param &before, int side)
{
    if (std::memcmp(&after, &before, sizeof after))
        c.fail(std::string(side ? "" : "reference kernel: ") + "changed the parameter record");
}

void check_band(Case &c, int)
{
    int w, h;
    size(c, &w, &h);
    const int comp = c.rng.range(0, 2);
    const svac3_sao_param param = random_param(c.rng, SAO_MODE_BO);
    c.note("%dx%d, comp %d, band start %d", w, h, comp, param.bo_start[comp]);
    // Samples mostly in and around the four offset bands.
    const int first = 8 * param.bo_start[comp];
    auto gen = [&]() -> u8 { return c.rng.one_in(3) ? c.rng.pixel() : (u8)((first + c.rng.range(-8, 40)) & 255); };
    Out<u8> &blk = c.output<u8>("block", {.w = w, .h = h}, gen);
    c.run<SaoBandKernel>([&](SaoBandKernel f, int s) {
        svac3_sao_param p = param;
        f(blk[s].org(), blk.stride(), &p, w, h, comp);
        expect_record_kept(c, p, param, s);
    });
}

void check_edge(Case &c, int)
{
    int w, h;
    size(c, &w, &h);
    const int comp = c.rng.range(0, 2);
    svac3_sao_param param = random_param(c.rng, SAO_MODE_EO);
    // Every class with every combination of border flags, in turn.
    param.eo_class[comp] = (u8)(c.index % 4);
    const int sides = c.index / 4 % 16;
    const u32 border[4] = {sides & 1u, sides >> 1 & 1u, sides >> 2 & 1u, sides >> 3 & 1u};
    c.note("%dx%d, comp %d, class %d, borders %u%u%u%u", w, h, comp, param.eo_class[comp], border[0], border[1],
           border[2], border[3]);
    // The source is read one sample around the block, except across a side the
    // class looks over and whose flag cuts it off; both planes share one stride.
    const bool columns = param.eo_class[comp] != SAO_EO_90, rows = param.eo_class[comp] != SAO_EO_0;
    const Shape shape{.w = w,
                      .h = h,
                      .left = columns && !border[0],
                      .top = rows && !border[1],
                      .right = columns && !border[2],
                      .bottom = rows && !border[3]};
    Plane<u8> &src = c.input<u8>("src", shape, Pixels(c.rng));
    Shape dst_shape{.w = w, .h = h, .stride = src.stride()};
    Out<u8> &dst = c.output<u8>("dst", dst_shape, Pixels(c.rng));
    c.run<SaoEdgeKernel>([&](SaoEdgeKernel f, int s) {
        svac3_sao_param p = param;
        f(dst[s].org(), src.org(), src.stride(), &p, border, w, h, comp);
        expect_record_kept(c, p, param, s);
    });
}

} // namespace

std::vector<SlotGroup> sao_groups()
{
    return {
        CHECKASM_GROUP(SaoBandFxn, 200, check_band),
        CHECKASM_GROUP(SaoEdgeFxn, 6 * 64, check_edge),
    };
}

} // namespace checkasm

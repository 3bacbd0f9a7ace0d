// Deblocking slots 100-103: one short piece of a vertical or horizontal edge.
#include "checkasm/checkasm.h"

namespace checkasm {
namespace {

// The lines of one call, laid out across the edge as rows of p3..q3 (vertical
// edges) or as columns (horizontal edges); q0 is sample 4 of the first line.
template <bool VERTICAL, int LINES, int TAPS>
void check_edge(Case &c, int)
{
    const int across = 2 * TAPS;
    const i32 beta = c.rng.one_in(8) ? 0 : c.rng.range(0, 27), alpha = c.rng.range(0, 59);
    c.note("beta %d, alpha %d", beta, alpha);
    // The vertical luma twin loads 16 samples from p3 of every row.
    Shape shape{.w = VERTICAL ? across : LINES, .h = VERTICAL ? LINES : across};
    if (VERTICAL && TAPS == 4) shape.right = 8;
    // A step across the edge between two nearly flat sides reaches every filter.
    const int p_level = c.rng.pixel(), q_level = std::clamp(p_level + c.rng.range(-40, 40), 0, 255);
    const int noise = c.rng.one_in(4) ? c.rng.range(0, 30) : c.rng.range(0, 3);
    auto gen = [&](int x, int y) {
        const bool p_side = (VERTICAL ? x : y) < TAPS;
        return (u8)std::clamp((p_side ? p_level : q_level) + c.rng.range(-noise, noise), 0, 255);
    };
    Out<u8> &area = c.output<u8>("samples", shape, gen);
    c.run<DeblockKernel>([&](DeblockKernel f, int s) {
        Plane<u8> &p = area[s];
        u8 *q0 = VERTICAL ? &p.at(TAPS, 0) : &p.at(0, TAPS);
        f(q0, p.stride(), beta, alpha);
    });
}

} // namespace

std::vector<SlotGroup> deblock_groups()
{
    return {
        CHECKASM_GROUP(DbLumaVerFxn, 3000, check_edge<true, 4, 4>),
        CHECKASM_GROUP(DbLumaHorFxn, 3000, check_edge<false, 4, 4>),
        CHECKASM_GROUP(DbChromaVerFxn, 3000, check_edge<true, 2, 3>),
        CHECKASM_GROUP(DbChromaHorFxn, 3000, check_edge<false, 2, 3>),
    };
}

} // namespace checkasm

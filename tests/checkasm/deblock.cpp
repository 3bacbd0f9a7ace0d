// Deblocking slots 100-103: one short piece of a vertical or horizontal edge.
#include <climits>

#include "checkasm/checkasm.h"

namespace checkasm {
namespace {

// The thresholds the decoder's tables give, and now and then any i32: the
// kernels compare with them as they come.
i32 threshold(Rng &rng, int table_max)
{
    static constexpr i32 odd[] = {INT_MIN, -256, -1, 255, 256, 257, 1000, INT_MAX};
    return rng.one_in(16) ? rng.pick(odd) : rng.range(0, table_max);
}

// The lines of one call, laid out across the edge as rows of p3..q3 (vertical
// edges) or as columns (horizontal edges); q0 is sample 4 of the first line.
// No kernel reads past p3 and q3.
template <bool VERTICAL, int LINES, int TAPS>
void check_edge(Case &c, int)
{
    const int across = 2 * TAPS;
    const i32 beta = c.rng.one_in(8) ? 0 : threshold(c.rng, 27), alpha = threshold(c.rng, 59);
    c.note("beta %d, alpha %d", beta, alpha);
    const Shape shape{.w = VERTICAL ? across : LINES, .h = VERTICAL ? LINES : across};
    // A step across the edge between two nearly flat sides reaches every filter;
    // half of the cases draw the step and noise per line, so that the lines of
    // one call fall into different classes.
    struct Line {
        int p, q, noise;
    };
    Line lines[4];
    for (int k = 0; k < 4; k++) {
        Line &l = lines[k];
        if (k && c.index % 2 == 0) {
            l = lines[0];
            continue;
        }
        l.p = c.rng.pixel();
        l.q = std::clamp(l.p + c.rng.range(-40, 40), 0, 255);
        l.noise = c.rng.one_in(4) ? c.rng.range(0, 30) : c.rng.range(0, 3);
    }
    auto gen = [&](int x, int y) {
        const int along = VERTICAL ? y : x, across_at = VERTICAL ? x : y;
        const Line &l = lines[std::clamp(along, 0, LINES - 1)];
        return (u8)std::clamp((across_at < TAPS ? l.p : l.q) + c.rng.range(-l.noise, l.noise), 0, 255);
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

// Intra slots 8-39: PCM copy, vertical, horizontal, bilinear and the four angular
// families, one slot per block size.
#include "checkasm/checkasm.h"

namespace checkasm {
namespace {

int size_of(int index) { return 4 << index; }

// A reference array of a block: entries -3 .. 2N - 1.
Plane<u8> &reference(Case &c, const char *name, int n)
{
    return c.input<u8>(name, {.w = 2 * n, .h = 1, .left = 3}, Pixels(c.rng));
}

// Rows at any alignment: no twin needs aligned stores.
Out<u8> &block(Case &c, int n) { return c.output<u8>("dst", {.w = n, .h = n}, Pixels(c.rng)); }

void check_pcm(Case &c, int i)
{
    const int n = size_of(i);
    Plane<i16> &pcm = c.input<i16>("samples", {.w = n * n}, [&] { return c.rng.coef(); });
    Out<u8> &dst = block(c, n);
    c.run<IntraPcmKernel>([&](IntraPcmKernel f, int s) { f((u32)dst.stride(), pcm.org(), dst[s].org()); });
}

void check_ver(Case &c, int i)
{
    const int n = size_of(i);
    Plane<u8> &top = reference(c, "top", n);
    Out<u8> &dst = block(c, n);
    c.run<IntraVerKernel>([&](IntraVerKernel f, int s) { f(top.org(), (u32)dst.stride(), dst[s].org()); });
}

void check_hor(Case &c, int i)
{
    const int n = size_of(i);
    Plane<u8> &left = reference(c, "left", n);
    Out<u8> &dst = block(c, n);
    c.run<IntraHorKernel>([&](IntraHorKernel f, int s) { f(left.org(), (u32)dst.stride(), dst[s].org()); });
}

void check_bil(Case &c, int i)
{
    const int n = size_of(i);
    Plane<u8> &top = reference(c, "top", n), &left = reference(c, "left", n);
    if (c.index < 4) {  // the two corners the blend starts from, at the extremes
        top.at(n - 1, 0) = c.index & 1 ? 255 : 0;
        left.at(n - 1, 0) = c.index & 2 ? 255 : 0;
    } else if (c.index < 6) {  // the largest sums: every reference 255, or all but one corner
        for (int k = 0; k < 2 * n; k++) top.at(k, 0) = left.at(k, 0) = 255;
        if (c.index == 5) top.at(n - 1, 0) = 0;
    }
    Out<u8> &dst = block(c, n);
    c.run<IntraBilKernel>([&](IntraBilKernel f, int s) { f(top.org(), left.org(), (u32)dst.stride(), dst[s].org()); });
}

// The modes of each angular family, two runs of numbers.
struct Modes {
    int lo1, hi1, lo2, hi2;
    int count() const { return hi1 - lo1 + 1 + hi2 - lo2 + 1; }
    int at(int k) const { return k <= hi1 - lo1 ? lo1 + k : lo2 + k - (hi1 - lo1 + 1); }
};
constexpr Modes ANG3{3, 11, 34, 43}, ANG25{25, 32, 58, 65}, ANG13{13, 17, 44, 50}, ANG18{18, 23, 51, 57};
// Cases per size: every mode in every component, three times.
constexpr int angular_cases(const Modes &m) { return 9 * (m.hi1 - m.lo1 + 1 + m.hi2 - m.lo2 + 1); }

template <typename K, const Modes &M, bool TOP, bool LEFT>
void check_angular(Case &c, int i)
{
    const int n = size_of(i), mode = M.at(c.index % M.count()), comp = c.index / M.count() % 3;
    c.note("comp %d, mode %d", comp, mode);
    Plane<u8> *top = TOP ? &reference(c, "top", n) : nullptr;
    Plane<u8> *left = LEFT ? &reference(c, "left", n) : nullptr;
    Out<u8> &dst = block(c, n);
    c.run<K>([&](K f, int s) {
        const u32 stride = (u32)dst.stride();
        if constexpr (TOP && LEFT) f(comp, mode, top->org(), left->org(), stride, dst[s].org());
        else if constexpr (TOP) f(comp, mode, top->org(), stride, dst[s].org());
        else f(comp, mode, left->org(), stride, dst[s].org());
    });
}

} // namespace

std::vector<SlotGroup> intra_groups()
{
    return {
        CHECKASM_GROUP(IntraPcmFxn, 40, check_pcm),
        CHECKASM_GROUP(IntraVerFxn, 40, check_ver),
        CHECKASM_GROUP(IntraHorFxn, 40, check_hor),
        CHECKASM_GROUP(IntraBilFxn, 60, check_bil),
        CHECKASM_GROUP(IntraAng3Fxn, angular_cases(ANG3), check_angular<IntraAngTopKernel, ANG3, true, false>),
        CHECKASM_GROUP(IntraAng25Fxn, angular_cases(ANG25), check_angular<IntraAngLeftKernel, ANG25, false, true>),
        CHECKASM_GROUP(IntraAng13Fxn, angular_cases(ANG13), check_angular<IntraAngBothKernel, ANG13, true, true>),
        CHECKASM_GROUP(IntraAng18Fxn, angular_cases(ANG18), check_angular<IntraAngBothKernel, ANG18, true, true>),
    };
}

} // namespace checkasm

// Known-answer streams of pictures whose last CTU row is 16 lines high. Each CTU of that
// row is one 32x16 leaf, reconstructed as a 32x32 CU, or two squares inside the picture.
// The 32x16 intra leaves predict from the left neighbour's column down to the row's
// bottom, in DC, plane, bilinear, horizontal and every angular mode toward the
// below-left: where the neighbour was a 32x16 leaf too (intra, PCM, inter or skipped)
// that CU wrote those rows, where it was squares they hold 128. Expected pictures come
// from the picture model.
#include <functional>
#include <stdexcept>

#include "known_answer_kit.h"
#include "svac3w/inter_stream.h"
#include "svac3w/known_answer_inter.h"

namespace svac3w {

namespace {

using namespace kit;

constexpr uint32_t kCtu = 32;

// What the CTU left of a reading one holds in the last row.
enum class Left { kSquares, kIntra, kPcm, kInter, kSkip };

// The modes a 32x16 intra leaf reads its left column with.
constexpr uint32_t kReadModes[] = {0, 1, 2, 24, 25, 26, 27, 28, 29, 30, 31, 32, 58, 59, 60, 61, 62, 63, 64, 65};
constexpr uint32_t kReadModeCount = sizeof kReadModes / sizeof kReadModes[0];

class BelowMaker {
public:
    BelowMaker(InterStream &s, uint32_t seed) : s_(s), rng_(seed)
    {
        const InterStreamConfig &c = s.config();
        samples_ = noise(c.width, c.height, rng_);
    }

    void set_picture(bool p_picture, uint32_t refs)
    {
        p_ = p_picture;
        refs_ = refs;
    }

    // The last row's CTUs in pairs: a left kind, then a leaf that reads it. Every mode is
    // read next to squares, then next to a CU that wrote below the picture, whose kind
    // cycles.
    CtuDecision ctu(uint32_t rx, uint32_t ry)
    {
        const uint32_t x = rx * kCtu, y = ry * kCtu;
        if (y + kCtu <= s_.config().height) return ctu_of(upper(x, y, kCtu, true));
        if (rx % 2 == 1) return ctu_of(hor({reader()}));
        static constexpr Left kWritten[] = {Left::kIntra, Left::kPcm, Left::kInter, Left::kSkip};
        const Left kind = read_ % 2 == 0 ? Left::kSquares : kWritten[read_ / 2 % (p_ ? 4 : 2)];
        switch (kind) {
        case Left::kSquares: return ctu_of(hor({ver({square(x, y), square(x + 16, y)})}));
        case Left::kIntra: return ctu_of(hor({leaf(intra(0, kChromaDm, kCtu))}));
        case Left::kPcm: return ctu_of(hor({leaf(pcm_leaf(samples_, x, y, kCtu, 16))}));
        case Left::kInter: {
            const Mv v{rng_.range(-40, 40), rng_.range(-20, 120)};  // down into the reference's border too
            return ctu_of(hor({leaf(s_.to_vector(x, y, {v, rng_.pick(refs_), false}, residual(kCtu, 3)))}));
        }
        default: {
            LeafDecision d;
            d.pred = Pred::kSkip;
            d.merge_idx = 0;  // index 3 would start at a unit below the picture
            return ctu_of(hor({leaf(std::move(d))}));
        }
        }
    }

private:
    Levels levels(uint32_t n)
    {
        Levels l((size_t)n * n, 0);
        const uint32_t reach = std::min(n, 8u);
        for (uint32_t i = 0, count = 1 + rng_.pick(4); i < count; i++)
            l[rng_.pick(reach) * n + rng_.pick(reach)] = rng_.range(1, 20) * (rng_.pick(2) ? 1 : -1);
        return l;
    }

    // Levels for some of the three blocks of an n x n leaf, each with odds of one in odds.
    LeafDecision residual(uint32_t n, uint32_t odds, LeafDecision d = {})
    {
        if (rng_.pick(odds) == 0) d.y = levels(n);
        if (rng_.pick(odds) == 0) d.cb = levels(n / 2);
        if (rng_.pick(odds) == 0) d.cr = levels(n / 2);
        return d;
    }

    LeafDecision intra(uint32_t mode, uint32_t chroma, uint32_t n)
    {
        LeafDecision d = residual(n, 2);
        d.luma_mode = mode;
        d.chroma_mode = chroma;
        return d;
    }

    // Inside the picture: intra leaves in the model's modes, some continuing below-left,
    // and in P pictures inter leaves.
    TreeDecision upper(uint32_t x, uint32_t y, uint32_t n, bool quad_ok)
    {
        if (n > 8 && rng_.pick(3) != 0) {
            const uint32_t h = n / 2;
            if (quad_ok)
                return quad({upper(x, y, h, true), upper(x + h, y, h, true), upper(x, y + h, h, true),
                             upper(x + h, y + h, h, true)});
            return hor({ver({upper(x, y, h, false), upper(x + h, y, h, false)}),
                        ver({upper(x, y + h, h, false), upper(x + h, y + h, h, false)})});
        }
        if (p_ && rng_.pick(2) == 0) {
            const Mv v{rng_.range(-30, 30), rng_.range(-30, 30)};
            return leaf(s_.to_vector(x, y, {v, rng_.pick(refs_), false}, residual(n, 3)));
        }
        static constexpr uint32_t kModes[] = {0, 1, 2, 12, 24, 25, 28, 30, 32, 58, 63};
        return leaf(intra(kModes[rng_.pick(sizeof kModes / sizeof kModes[0])], kChromaDm, n));
    }

    // A 16x16 leaf of the last row, inside the picture.
    TreeDecision square(uint32_t x, uint32_t y)
    {
        if (rng_.pick(4) == 0) return leaf(pcm_leaf(samples_, x, y, 16, 16));
        if (p_ && rng_.pick(2) == 0) {
            const Mv v{rng_.range(-30, 30), rng_.range(-30, 60)};
            return leaf(s_.to_vector(x, y, {v, rng_.pick(refs_), false}, residual(16, 3)));
        }
        static constexpr uint32_t kModes[] = {0, 1, 2, 12, 24, 30};
        return leaf(intra(kModes[rng_.pick(6)], kChromaDm, 16));
    }

    // The leaf that reads its left neighbour below the picture. Chroma follows the luma
    // mode mostly, so that the angular modes read the chroma column too.
    TreeDecision reader()
    {
        const uint32_t mode = kReadModes[read_++ / 2 % kReadModeCount];
        static constexpr uint32_t kChroma[] = {kChromaDm, kChromaDm, kChromaDm, 0, 2, 24};
        uint32_t chroma = kChroma[rng_.pick(6)];
        if (chroma == mode) chroma = kChromaDm;
        return leaf(intra(mode, chroma, kCtu));
    }

    InterStream &s_;
    Rng rng_;
    Yuv samples_;
    bool p_ = false;
    uint32_t refs_ = 1;
    uint32_t read_ = 0;
};

InterKnownAnswer finish(const char *name, const char *about, const InterStream &s)
{
    InterKnownAnswer k;
    k.answer = {name, about, s.bytes(), s.pictures(), s.unfiltered()};
    k.expectation = s.expectation();
    k.motion = s.cu_motion();
    k.choices = s.model().choices();
    k.max_refs = s.max_refs();
    return k;
}

// I pictures, then P pictures predicting from up to two pictures before.
InterKnownAnswer below(const char *name, const char *about, const InterStreamConfig &c, uint32_t seed,
                       uint32_t i_pictures, uint32_t p_pictures)
{
    InterStream s(c);
    BelowMaker m(s, seed);
    const auto decide = [&](uint32_t rx, uint32_t ry) { return m.ctu(rx, ry); };
    for (uint32_t i = 0; i < i_pictures; i++) {
        m.set_picture(false, 0);
        s.picture({false, 1, {}, 0}, decide);
    }
    for (uint32_t i = 0; i < p_pictures; i++) {
        const uint32_t refs = i == 0 ? 1 : 2;
        m.set_picture(true, refs);
        s.picture({true, 1, refs == 1 ? std::vector<uint32_t>{1} : std::vector<uint32_t>{1, 2}, 0}, decide);
    }
    return finish(name, about, s);
}

} // namespace

std::vector<InterKnownAnswer> below_picture_known_answers()
{
    std::vector<InterKnownAnswer> all;
    // Every mode next to squares and next to a CU below the picture takes 40 reads. The I
    // pictures' frames are used again and again, so what a frame held before would show.
    all.push_back(below("below_intra_192x48",
                        "I pictures whose 32x16 intra leaves of the last row read their left neighbour down to the "
                        "CTU row's bottom in every mode that reaches it, next to squares, intra and PCM leaves",
                        {192, 48, 30, 0, false, 0}, 0xB410u, 14, 0));
    all.push_back(below("below_inter_128x80",
                        "P pictures whose last-row intra leaves read below the picture next to squares and to inter, "
                        "skipped, PCM and intra leaves",
                        {128, 80, 32, 0, false, 0}, 0xB480u, 1, 20));
    all.push_back(below("below_filtered_intra_192x80", "the I pictures with the loop filter on",
                        {192, 80, 34, 0, true, 0}, 0xB481u, 14, 0));
    all.push_back(below("below_filtered_128x112", "the P pictures with the loop filter on, in two patches",
                        {128, 112, 30, 2, true, 0}, 0xB411u, 1, 20));
    return all;
}

} // namespace svac3w

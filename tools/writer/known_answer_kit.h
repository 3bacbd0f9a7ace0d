// Pieces the known-answer streams share: a generator that gives the same numbers on
// every platform, CU trees of PCM leaves, flat mosaics, and the stream of blocks
// predicted from PCM neighbours, which the filter streams reuse with the filters on.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "svac3w/ctu_writer.h"
#include "svac3w/exact_intra.h"
#include "svac3w/intra_stream.h"
#include "svac3w/known_answer.h"
#include "svac3w/yuv.h"

namespace svac3w::kit {

// The streams are kept as files and must be rebuilt to the same bytes everywhere, so
// the sequence does not depend on the standard library.
class Rng {
public:
    explicit Rng(uint32_t seed) : s_(seed ? seed : 1) {}
    uint32_t next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    uint32_t pick(uint32_t n) { return next() % n; }
    int32_t range(int32_t lo, int32_t hi) { return lo + (int32_t)pick((uint32_t)(hi - lo + 1)); }

private:
    uint32_t s_;
};

Yuv noise(uint32_t w, uint32_t h, Rng &rng);
// A random mosaic of flat areas that the exact coder codes as DC leaves only.
Yuv mosaic(uint32_t w, uint32_t h, Rng &rng);

using Trees = std::vector<TreeDecision>;
inline TreeDecision leaf(LeafDecision d) { return TreeDecision::leaf_of(std::move(d)); }
inline TreeDecision quad(Trees k) { return TreeDecision::split_of(TreeDecision::kQuad, std::move(k)); }
inline TreeDecision hor(Trees k) { return TreeDecision::split_of(TreeDecision::kHor, std::move(k)); }
inline TreeDecision ver(Trees k) { return TreeDecision::split_of(TreeDecision::kVer, std::move(k)); }
inline TreeDecision pcm(const Yuv &p, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    return leaf(pcm_leaf(p, x, y, w, h));
}
// Four n x n PCM leaves of the 2n x 2n area at (x, y).
TreeDecision pcm_quad(const Yuv &p, uint32_t x, uint32_t y, uint32_t n);
inline CtuDecision ctu_of(TreeDecision t)
{
    CtuDecision d;
    d.tree = std::move(t);
    return d;
}

// The stream of blocks predicted from PCM neighbours (96x112, QP 32, one patch) under
// the given filter switches; sao gives each CTU's SAO decision.
struct ModesStream {
    std::string name;
    IntraStreamConfig config{96, 112, 32, false, {}};
    IntraPictureParams params;
    std::function<SaoDecision(uint32_t rx, uint32_t ry)> sao;
};
KnownAnswer modes_from_pcm(const ModesStream &m, FilterStats *stats = nullptr);

} // namespace svac3w::kit

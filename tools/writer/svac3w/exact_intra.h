// Intra CTUs whose reconstruction is known exactly without a forward transform: PCM
// blocks, and flat blocks predicted by DC from flat neighbours and given one DC level.
// The rules used here are the decoder's dequantisation, inverse transform and DC
// prediction, written out for the cases they cover; they share nothing with it.
#pragma once
#include <cstdint>
#include <optional>

#include "svac3w/ctu_writer.h"
#include "svac3w/yuv.h"

namespace svac3w {

// What a block whose only level is its DC level adds to each of its samples, at the
// QP (0..63) and block size (log2 2..5).
int32_t dc_residual(int32_t level, uint32_t qp, uint32_t log2n);
// The level of least magnitude whose DC residual is r; none when no level gives r.
std::optional<int32_t> dc_level(int32_t r, uint32_t qp, uint32_t log2n);
// The QP of a CU's chroma block for its luma QP and the picture's chroma offset.
uint32_t cu_chroma_qp(uint32_t luma_qp, int8_t offset);
// The DC prediction of the n x n block at (x, y) of plane c, predicted from pic's
// samples: the row above exists when y > top (top: the first row of the block's patch,
// in the plane), the column to the left when x > 0.
uint8_t dc_prediction(const Yuv &pic, uint32_t c, uint32_t x, uint32_t y, uint32_t n, uint32_t top = 0);

// A PCM leaf (PCM chroma as well) carrying pic's samples of the w x h luma area at (x, y).
LeafDecision pcm_leaf(const Yuv &pic, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// A DC leaf of the n x n luma area at (x, y) that reconstructs to pic there, when the
// area is flat in all three planes and the residuals can be reached at the QP. top: the
// first luma row of the leaf's patch; the offsets: the picture's chroma QP offsets.
std::optional<LeafDecision> dc_leaf(const Yuv &pic, uint32_t x, uint32_t y, uint32_t n, uint32_t qp,
                                    uint32_t top = 0, int8_t cb_offset = 0, int8_t cr_offset = 0);

// Codes a picture so that it decodes to exactly that picture: areas flat in every plane
// become DC leaves as large as they can be, the rest PCM. Every leaf is square except
// a PCM 32x16 upper half of a CTU cut by the picture's bottom.
class ExactIntraCoder {
public:
    explicit ExactIntraCoder(uint32_t qp, int8_t cb_offset = 0, int8_t cr_offset = 0)
        : qp_(qp), cb_offset_(cb_offset), cr_offset_(cr_offset)
    {
    }

    // The patch of the CTUs that follow starts at this luma row: nothing above it is
    // predicted from.
    void set_patch_top(uint32_t y) { top_ = y; }
    CtuDecision ctu(const Yuv &target, uint32_t rx, uint32_t ry);

    uint32_t dc_leaves() const { return dc_; }
    uint32_t pcm_leaves() const { return pcm_; }

private:
    TreeDecision node(const Yuv &t, uint32_t x, uint32_t y, uint32_t n, bool quad);

    uint32_t qp_;
    int8_t cb_offset_;
    int8_t cr_offset_;
    uint32_t top_ = 0;
    uint32_t dc_ = 0;
    uint32_t pcm_ = 0;
};

} // namespace svac3w

// SAO of a whole picture, sample by sample, from the deblocked picture: each sample
// takes the parameters of the CTU whose window (its area moved 4 samples up and left,
// not moved at the picture's left and top edges) holds it. Written from the filter's
// formulas alone, as the reference the CTU-by-CTU filter is held against.
#pragma once
#include <cstddef>

#include "common/types.h"
#include "loopfilter/sao_param.h"

namespace test {

struct SaoPicture {
    u32 width = 0;  // luma
    u32 height = 0;
    bool cross_patch = false;                // edge offset may compare across patches
    const svac3_sao_param *params = nullptr;  // per CTU, as parsed
    const u8 *patch = nullptr;               // per CTU
    // Per patch index: nonzero when the patch enables SAO of some component; null
    // when every patch does.
    const u8 *patch_enabled = nullptr;
};

// Plane c (0 Y, 1 Cb, 2 Cr) of the picture: in holds the deblocked samples, out gets
// the filtered ones; both address sample (0, 0) and have their own row stride.
void sao_model_plane(const SaoPicture &p, int c, const u8 *in, ptrdiff_t in_stride, u8 *out, ptrdiff_t out_stride);

} // namespace test

/*
 * Filters one plane by visiting each sample once: it finds the CTU whose parameters apply, then
 * adds a band offset, an edge offset or nothing. Neighbours are read from the input, so the output
 * must be a separate buffer, or samples already filtered would alter later decisions.
 */
#include "support/sao_model.h"

#include <algorithm>

namespace test {

namespace {

int sign(int v) { return (v > 0) - (v < 0); }
u8 clip(int v) { return (u8)std::clamp(v, 0, 255); }

} // namespace

void sao_model_plane(const SaoPicture &p, int c, const u8 *in, ptrdiff_t in_stride, u8 *out, ptrdiff_t out_stride)
{
    const int s = c ? 1 : 0;
    const int size = 32 >> s;
    const int w = (int)p.width >> s, h = (int)p.height >> s;
    // A partial bottom row counts: height 208 gives 7 rows.
    const int cols = (int)p.width / 32, rows = ((int)p.height + 31) / 32;
    const auto ctu_of = [&](int x, int y) { return (y / size) * cols + x / size; };
    const auto at = [&](int x, int y) { return (int)in[y * in_stride + x]; };
    // Neighbours a and b of each edge class.
    static constexpr int kDelta[4][4] = {{-1, 0, 1, 0}, {0, -1, 0, 1}, {-1, -1, 1, 1}, {1, -1, -1, 1}};
    // Indexed by the sum of both signs plus 2. A sample of 10 between two 12s gives -2, index 0,
    // category 1; a sum of zero leaves the sample unchanged.
    static constexpr int kCategory[5] = {1, 2, 0, 3, 4};

    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const int v = at(x, y);
            int r = v;
            // Luma x = 28 already belongs to the next CTU, as (28 + 4) / 32 = 1; in chroma this
            // starts at x = 12. The minimum keeps the last 4 samples in the last CTU.
            const int owner = std::min((y + 4) / size, rows - 1) * cols + std::min((x + 4) / size, cols - 1);
            const svac3_sao_param &q = p.params[owner];
            const bool enabled = !p.patch_enabled || p.patch_enabled[p.patch[owner]];
            const int mode = enabled ? q.sao_mode[c] : SAO_MODE_OFF;
            if (mode == SAO_MODE_BO) {
                // Bands are 8 values wide and wrap: with bo_start 30, v = 5 lies in band 0,
                // matches at k = 2 and takes offset 3.
                for (int k = 0; k < 4; k++)
                    if ((q.bo_start[c] + k) % 32 == v / 8) r = clip(v + q.sao_offset[c][k + 1]);
            } else if (mode == SAO_MODE_EO) {
                const int *d = kDelta[q.eo_class[c]];
                const int ax = x + d[0], ay = y + d[1], bx = x + d[2], by = y + d[3];
                const bool inside = ax >= 0 && ax < w && ay >= 0 && ay < h && bx >= 0 && bx < w && by >= 0 && by < h;
                // Patch membership follows the CTU that contains the sample, not the shifted
                // owner.
                const u8 own = p.patch[ctu_of(x, y)];
                const bool crosses = inside && (p.patch[ctu_of(ax, ay)] != own || p.patch[ctu_of(bx, by)] != own);
                if (inside && (p.cross_patch || !crosses)) {
                    const int cat = kCategory[sign(v - at(ax, ay)) + sign(v - at(bx, by)) + 2];
                    if (cat) r = clip(v + q.sao_offset[c][cat]);
                }
            }
            out[y * out_stride + x] = (u8)r;
        }
    }
}

} // namespace test

#include "loopfilter/sao_kernels.h"

#include <cstring>

#include "common/kernel_table.h"

namespace {

inline u8 clip_pixel(i32 v) { return (u8)(v < 0 ? 0 : v > 255 ? 255 : v); }
inline i32 sign_of(i32 v) { return (v > 0) - (v < 0); }

// (dx a, dy a, dx b, dy b) per edge class, in eo_class order.
constexpr i8 kEoNeighbour[16] = {
    -1, 0, 1, 0,    // SAO_EO_0: left, right
    0, -1, 0, 1,    // SAO_EO_90: above, below
    -1, -1, 1, 1,   // SAO_EO_135: above left, below right
    1, -1, -1, 1,   // SAO_EO_45: above right, below left
};

// sign(c - a) + sign(c - b) + 2 -> category, the index into the offsets: a local
// minimum is 1, a local maximum 4, a flat or monotonic sample 0 (no correction).
constexpr u8 kEoCategory[5] = {1, 2, 0, 3, 4};

} // namespace

i32 sao_band_filter_curr_blk(u8 *blk, i32 stride, svac3_sao_param *param, i32 w, i32 h, i32 comp)
{
    const i8 *offset = param->sao_offset[comp];
    u8 band_class[32] = {};
    for (int k = 0; k < 4; k++) band_class[(param->bo_start[comp] + k) & 31] = (u8)(k + 1);
    const ptrdiff_t s = stride;
    for (i32 y = 0; y < h; y++) {
        u8 *row = blk + y * s;
        for (i32 x = 0; x < w; x++) {
            const int k = band_class[row[x] >> 3];
            if (k) row[x] = clip_pixel(row[x] + offset[k]);
        }
    }
    return 0;
}

i32 sao_edge_filter_curr_blk(u8 *dst, const u8 *src, i32 stride, svac3_sao_param *param, const u32 *border,
                             i32 w, i32 h, i32 comp)
{
    if (w <= 0 || h <= 0) return 0;
    const int cls = param->eo_class[comp];
    const i8 *offset = param->sao_offset[comp];
    const i8 *nb = &kEoNeighbour[4 * cls];
    const ptrdiff_t s = stride;
    const ptrdiff_t da = nb[1] * s + nb[0];
    const ptrdiff_t db = nb[3] * s + nb[2];
    // A side on the picture border has no neighbours there; only classes that
    // look across that side cut its samples off.
    const bool uses_columns = cls != SAO_EO_90;
    const bool uses_rows = cls != SAO_EO_0;
    const i32 x0 = uses_columns && border[0] ? 1 : 0;
    const i32 y0 = uses_rows && border[1] ? 1 : 0;
    const i32 x1 = uses_columns && border[2] ? w - 1 : w;
    const i32 y1 = uses_rows && border[3] ? h - 1 : h;
    for (i32 y = 0; y < h; y++) {
        const u8 *sr = src + y * s;
        u8 *dr = dst + y * s;
        std::memcpy(dr, sr, (size_t)w);
        if (y < y0 || y >= y1) continue;
        for (i32 x = x0; x < x1; x++) {
            const i32 c = sr[x];
            const int cat = kEoCategory[sign_of(c - sr[x + da]) + sign_of(c - sr[x + db]) + 2];
            if (cat) dr[x] = clip_pixel(c + offset[cat]);
        }
    }
    return 0;
}

void svac3d_fill_portable_sao(SVAC3D_FXN_TABLE *t)
{
    t->SaoBandFxn = sao_band_filter_curr_blk;
    t->SaoEdgeFxn = sao_edge_filter_curr_blk;
}

// SSE4.1 twins of the SAO kernels, sixteen samples per step.
//
// An offset o is applied as a saturating add of max(o, 0) followed by a
// saturating subtract of max(-o, 0): one of the two is zero, so this is the sum
// clipped to 0..255 for every offset -128..127.
#include <smmintrin.h>

#include "simd/sao_simd.h"
#include "simd/simd_util.h"

namespace {

inline void split_offset(i8 o, u8 *up, u8 *down)
{
    *up = o > 0 ? (u8)o : 0;
    *down = o < 0 ? (u8)-o : 0;
}

inline __m128i apply(__m128i v, __m128i up, __m128i down) { return _mm_subs_epu8(_mm_adds_epu8(v, up), down); }

// sign(c - a) per byte, as -1, 0 or 1.
inline __m128i sign_of_diff(__m128i c, __m128i a)
{
    const __m128i bias = _mm_set1_epi8((char)0x80);
    const __m128i cs = _mm_xor_si128(c, bias), as = _mm_xor_si128(a, bias);
    return _mm_sub_epi8(_mm_cmpgt_epi8(as, cs), _mm_cmpgt_epi8(cs, as));
}

} // namespace

i32 SaoBandFilterCurrBlkSse4(u8 *blk, i32 stride, svac3_sao_param *param, i32 w, i32 h, i32 comp)
{
    const i8 *offset = param->sao_offset[comp];
    alignas(16) u8 up[32] = {}, down[32] = {};
    for (int k = 0; k < 4; k++) split_offset(offset[k + 1], &up[(param->bo_start[comp] + k) & 31],
                                             &down[(param->bo_start[comp] + k) & 31]);
    const __m128i up_lo = _mm_load_si128((const __m128i *)up), up_hi = _mm_load_si128((const __m128i *)(up + 16));
    const __m128i dn_lo = _mm_load_si128((const __m128i *)down), dn_hi = _mm_load_si128((const __m128i *)(down + 16));
    const __m128i band_mask = _mm_set1_epi8(0x1F);
    const ptrdiff_t s = stride;
    for (i32 y = 0; y < h; y++) {
        u8 *row = blk + y * s;
        for (i32 x = 0; x < w; x += 16) {
            const int n = w - x < 16 ? w - x : 16;
            const __m128i v = load_n(row + x, n);
            // Band = sample >> 3; pshufb looks up its low four bits, and bit 4,
            // moved to bit 7, picks the upper half of the table.
            const __m128i band = _mm_and_si128(_mm_srli_epi16(v, 3), band_mask);
            const __m128i upper = _mm_slli_epi16(band, 3);
            const __m128i u = _mm_blendv_epi8(_mm_shuffle_epi8(up_lo, band), _mm_shuffle_epi8(up_hi, band), upper);
            const __m128i d = _mm_blendv_epi8(_mm_shuffle_epi8(dn_lo, band), _mm_shuffle_epi8(dn_hi, band), upper);
            store_n(row + x, apply(v, u, d), n);
        }
    }
    return 0;
}

i32 SaoEdgeFilterCurrBlkSse4(u8 *dst, const u8 *src, i32 stride, svac3_sao_param *param, const u32 *border, i32 w,
                             i32 h, i32 comp)
{
    if (w <= 0 || h <= 0) return 0;
    // (dx, dy) of neighbours a and b per class: left/right, above/below,
    // above left/below right, above right/below left.
    static constexpr i8 kNeighbour[4][4] = {{-1, 0, 1, 0}, {0, -1, 0, 1}, {-1, -1, 1, 1}, {1, -1, -1, 1}};
    const int cls = param->eo_class[comp] & 3;
    const i8 *nb = kNeighbour[cls];
    const i8 *offset = param->sao_offset[comp];
    // Offsets by index sign(c - a) + sign(c - b) + 2, whose categories are 1, 2,
    // 0, 3, 4; category 0 never takes an offset.
    alignas(16) u8 up[16] = {}, down[16] = {};
    const int category[5] = {1, 2, 0, 3, 4};
    for (int i = 0; i < 5; i++)
        if (category[i]) split_offset(offset[category[i]], &up[i], &down[i]);
    const __m128i vup = _mm_load_si128((const __m128i *)up), vdown = _mm_load_si128((const __m128i *)down);
    const __m128i two = _mm_set1_epi8(2);

    const bool uses_columns = cls != SAO_EO_90, uses_rows = cls != SAO_EO_0;
    const bool cut_left = uses_columns && border[0], cut_top = uses_rows && border[1];
    const bool cut_right = uses_columns && border[2], cut_bottom = uses_rows && border[3];
    const ptrdiff_t s = stride;
    // Samples of a neighbour row at column offset dx, without reading across a
    // cut-off side: there the lane of the cut sample is left zero.
    auto neighbours = [&](const u8 *row, i32 x, int n, int dx) {
        if (dx < 0) return x == 0 && cut_left ? _mm_slli_si128(load_n(row, n), 1) : load_n(row + x - 1, n);
        if (dx > 0) return x + n == w && cut_right ? _mm_srli_si128(load_n(row + x, n), 1) : load_n(row + x + 1, n);
        return load_n(row + x, n);
    };
    for (i32 y = 0; y < h; y++) {
        const u8 *sr = src + y * s;
        u8 *dr = dst + y * s;
        if ((cut_top && y == 0) || (cut_bottom && y == h - 1)) {
            std::memcpy(dr, sr, (size_t)w);
            continue;
        }
        const u8 *ra = sr + nb[1] * s, *rb = sr + nb[3] * s;
        for (i32 x = 0; x < w; x += 16) {
            const int n = w - x < 16 ? w - x : 16;
            const __m128i c = load_n(sr + x, n);
            const __m128i idx = _mm_add_epi8(_mm_add_epi8(sign_of_diff(c, neighbours(ra, x, n, nb[0])),
                                                          sign_of_diff(c, neighbours(rb, x, n, nb[2]))),
                                             two);
            store_n(dr + x, apply(c, _mm_shuffle_epi8(vup, idx), _mm_shuffle_epi8(vdown, idx)), n);
        }
        if (cut_left) dr[0] = sr[0];
        if (cut_right) dr[w - 1] = sr[w - 1];
    }
    return 0;
}

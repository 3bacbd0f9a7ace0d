// Coefficient blocks by scan region, and PCM samples.
#include <algorithm>

#include "common/log.h"
#include "dec_obj.h"
#include "parse/ctu_parse.h"

const i32 SRCC_PREFIX_MAX[33] = {0, 0, 1, 2, 3, 4, 4, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7,
                                 8, 8, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9};
const i32 SRCC_PREFIX_BASE[14] = {0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96};
const i32 SRCC_LUMA_CTX_OFFSET[8] = {0, 0, 0, 3, 6, 10, 15, 21};

const u8 LOG2_TAB[64] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4,
                         4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                         5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};

namespace {

constexpr u32 kMaxBlock = 32;
constexpr u32 kMaxPositions = kMaxBlock * kMaxBlock;
// Significant positions among the next five scan positions raise the context.
constexpr u32 kWindow = 5;

struct ScanPos {
    u8 row;
    u8 col;
};

// Last column or row of the region: a one-run prefix, and for long prefixes a suffix
// whose bits come most significant first.
u32 read_region_side(svac3_sbac *sbac, u32 base, bool luma, u32 n, u32 log2n)
{
    const u32 limit = (u32)SRCC_PREFIX_MAX[std::min(n, 32u)];
    u32 off, shift;
    if (luma) {
        off = (u32)SRCC_LUMA_CTX_OFFSET[log2n];
        shift = (log2n + 1) >> 2;
    } else {
        off = SRCC_CHROMA_CTX_OFFSET;
        shift = std::min(n >> 3, 2u);
    }
    svac3_ctx_model *ctx = &sbac->ctx_models[base + off];
    const u32 p = decode_one_run(sbac, limit, [ctx, shift](u32 i) { return &ctx[i >> shift]; });
    if (p <= 3) return p;
    return (u32)SRCC_PREFIX_BASE[p] + decode_bypass_bits_msb(sbac, (p - 2) >> 1);
}

// Zig-zag over the diagonals of the region, alternating direction; scan index 0 is DC.
void build_scan(u32 last_col, u32 last_row, ScanPos *scan)
{
    u32 k = 0;
    scan[k++] = {0, 0};
    for (u32 d = 1; d <= last_col + last_row; d++) {
        if (d & 1) {
            i32 col = (i32)std::min(d, last_col);
            u32 row = d > last_col ? d - last_col : 0;
            for (; col >= 0 && row <= last_row; col--, row++) scan[k++] = {(u8)row, (u8)col};
        } else {
            i32 row = (i32)std::min(d, last_row);
            u32 col = d > last_row ? d - last_row : 0;
            for (; row >= 0 && col <= last_col; row--, col++) scan[k++] = {(u8)row, (u8)col};
        }
    }
}

u32 zone(u32 v, u32 last)
{
    if (v <= last / 4) return 0;
    if (v <= last / 2) return 1;
    if (v <= 3 * last / 4) return 2;
    return 3;
}

// Context increment of a luma position other than DC, by where it lies in the region;
// s is the neighbourhood count of the pass.
u32 luma_position_inc(bool intra, ScanPos p, u32 last_col, u32 last_row, u32 s)
{
    if (!intra) return (p.col <= last_col / 2 && p.row <= last_row / 2 ? 5 : 9) + s;
    const u32 z = zone(p.col, last_col) + zone(p.row, last_row);
    return (z <= 1 ? 5 : z == 2 ? 13 : 9) + s;
}

} // namespace

u32 parse_srcc_coeff(svac3_sbac *sbac, TuInfo *tu, u8 intra, u32 comp, u32 tree_status, i16 *dst, u32 dst_len,
                     u32)
{
    const bool luma = comp == 0;
    // Chroma is half the luma TU, except in the chroma pass of a luma-only group, whose
    // record is that of its last luma part.
    const u32 halve = !luma && tree_status != TREE_C ? 1 : 0;
    const u32 log2n = (u32)tu->iLog2TuSize - halve;
    if (comp > 2 || tu->iLog2TuSize < 2 + halve || log2n > 5) return SVAC3D_ERR_CTU;
    const u32 n = 1u << log2n;
    if (dst == nullptr || n * n > dst_len) return SVAC3D_ERR_CTU;

    const u32 last_col = read_region_side(sbac, CTX_SRCC_X_PREFIX, luma, n, log2n);
    const u32 last_row = read_region_side(sbac, CTX_SRCC_Y_PREFIX, luma, n, log2n);
    // The prefix limits keep both below n; the test guards the scan table all the same.
    if (last_col >= n || last_row >= n) return SVAC3D_ERR_CTU;
    tu->iScanRegionX[comp] = last_row * n + last_col + 1;
    tu->iScanRegionY[comp] = (last_col + 4) & ~3u;

    const u32 area = (last_col + 1) * (last_row + 1);
    ScanPos scan[kMaxPositions];
    build_scan(last_col, last_row, scan);
    u8 sig[kMaxPositions + kWindow];
    std::fill(sig, sig + area + kWindow, 0);

    svac3_ctx_model *ctx = sbac->ctx_models;
    const u32 sig_set = luma ? (area <= 4 ? CTX_SIG_LUMA_SMALL : area <= 16 ? CTX_SIG_LUMA_MID : CTX_SIG_LUMA_LARGE)
                             : CTX_SIG_CHROMA;
    const u32 level_set = luma ? CTX_LEVEL_LUMA : CTX_LEVEL_CHROMA;
    bool row_hit = false;
    bool col_hit = false;
    u32 first = UINT32_MAX;  // scan index of the first significant position found
    u8 history[kWindow] = {};  // levels 1..3 of the last coefficients given level bins
    u32 history_pos = 0;

    auto level_inc = [&](u32 i, u32 above) {
        if (i == first) return 0u;
        u32 s = 0;
        for (u8 h : history) s += h > above;
        s = std::min(s, 3u);
        const ScanPos p = scan[i];
        if (!luma || (p.row == 0 && p.col == 0)) return 1 + s;
        return luma_position_inc(intra, p, last_col, last_row, s);
    };

    for (i32 g = (i32)((area - 1) >> 4); g >= 0; g--) {
        const u32 lo = (u32)g * 16;
        const u32 hi = std::min(lo + 15, area - 1);
        u32 list[16];
        u32 level[16];
        u32 count = 0;

        for (i32 i = (i32)hi; i >= (i32)lo; i--) {
            const ScanPos p = scan[i];
            u32 flag;
            if (p.col == 0 && p.row == last_row && !row_hit) {
                flag = 1;
            } else if (p.col == last_col && p.row == 0 && !col_hit) {
                flag = 1;
            } else {
                u32 inc = 0;
                if ((u32)i != area - 1) {
                    u32 s = 0;
                    for (u32 k = 1; k <= kWindow; k++) s += sig[i + k];
                    s = std::min(s, 3u);
                    if (p.row == 0 && p.col == 0)
                        inc = 1 + s;
                    else if (!luma)
                        inc = 5 + s;
                    else
                        inc = luma_position_inc(intra, p, last_col, last_row, s);
                }
                flag = decode_sbac_bin(sbac, &ctx[sig_set + inc]);
            }
            dst[p.row * n + p.col] = (i16)flag;
            if (!flag) continue;
            sig[i] = 1;
            list[count++] = (u32)i;
            row_hit |= p.row == last_row;
            col_hit |= p.col == last_col;
            if (first == UINT32_MAX) first = (u32)i;
        }
        if (count == 0) continue;

        bool escape = false;
        for (u32 k = 0; k < count; k++) {
            const u32 i = list[k];
            u32 l = 1 + decode_sbac_bin(sbac, &ctx[level_set + level_inc(i, 1)]);
            if (l == 2) {
                const u32 b2 = decode_sbac_bin(sbac, &ctx[level_set + level_inc(i, 2)]);
                l += b2;
                escape |= b2 != 0;
            }
            level[k] = l;
            history[history_pos] = (u8)l;
            history_pos = (history_pos + 1) % kWindow;
        }
        // Escapes of a damaged stream may exceed 16 bits: the low 16 bits are kept.
        if (escape)
            for (u32 k = 0; k < count; k++)
                if (level[k] == 3) level[k] = 3 + decode_eg0_bypass(sbac);
        for (u32 k = 0; k < count; k++) {
            const u32 v = decode_sbac_bypass(sbac) ? 0u - level[k] : level[k];
            const ScanPos p = scan[list[k]];
            dst[p.row * n + p.col] = (i16)(u16)v;
        }
    }
    return SVAC3D_OK;
}

u32 parse_pcm(svac3d_dec_obj *dec, svac3_sbac *sbac, u8 width, u8 height, i16 *dst, u32 stride, u32 dst_len)
{
    if (width == 0 || height == 0) return SVAC3D_OK;
    SVAC3D_ASSERT_RET(dec, dst != nullptr && stride >= width && (u64)(height - 1) * stride + width <= dst_len,
                      SVAC3D_ERR_CTU);
    for (u32 y = 0; y < height; y++) {
        for (u32 x = 0; x < width; x++) {
            if (sbac->bstream >= sbac->bs_end) {
                SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] Assert Warning: condition %s not match.\n", "parse_pcm",
                           1150, "sbac->bstream < sbac->bs_end");
                // The samples not read count as bytes past the end of the data.
                sbac->past_end += (height - y) * width - x;
                return SVAC3D_OK;
            }
            dst[y * stride + x] = *sbac->bstream++;
        }
    }
    return SVAC3D_OK;
}

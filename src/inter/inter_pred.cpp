#include "inter/inter_pred.h"

#include <cstring>

#include "dec_obj.h"
#include "inter/pred_unit.h"
#include "parse/ctu.h"
#include "picture/frame_status.h"
#include "residual/iqit.h"

namespace {

constexpr u32 COEF_Y = MAX_CTB_SIZE * MAX_CTB_SIZE;
constexpr u32 COEF_C = COEF_Y / 4;
constexpr u32 IQIT_LUMA = 0, IQIT_CB = 2, IQIT_CR = 3;
constexpr u32 INTER_ET_OFFSET = 3;  // inter blocks take the entry of their component plus 3

bool inside(u32 off, u32 count, u32 size) { return off <= size && count <= size - off; }

// Sets n x n entries of a map of size entries, rows row_len apart, from entry first;
// rows past the map's end are left alone.
void mark(u8 *map, u64 size, u64 first, u64 row_len, u32 n)
{
    for (u32 j = 0; j < n; j++) {
        const u64 at = first + j * row_len;
        if (at > size || n > size - at) return;
        std::memset(map + at, 1, n);
    }
}

struct Block {
    u32 comp;  // 0 luma, 1 Cb, 2 Cr
    u32 log2n;
    const TuInfo *words;  // the record whose per-component words travel with the block
    i16 *coef;
    u8 *dst;
    u32 stride;
};

void add_residual(const InterEnv &env, const CuInfo &cu, const Block &b)
{
    static constexpr u32 kCode[3] = {IQIT_LUMA, IQIT_CB, IQIT_CR};
    IqitParam p{};
    p.iCuFlag = cu.iCuFlag;
    p.iTuFlag = b.words->iTuFlag[b.comp];
    p.iPredMode = cu.iPredMode;
    p.iCompType = kCode[b.comp];
    p.iQp = b.comp == 0 ? cu.iQPLuma : b.comp == 1 ? cu.iQpCb : cu.iQpCr;
    p.iLog2Size = b.log2n;
    p.iEtIdx = (u32)ETTABLE[p.iCompType] + INTER_ET_OFFSET;
    p.iScanRegionX = b.words->iScanRegionX[b.comp];
    p.iScanRegionY = b.words->iScanRegionY[b.comp];
    iqit_block(env.kernels, env.log, env.encoding_precision, &p, b.stride, b.coef, b.dst);
}

} // namespace

u32 inter_rec_cu(const InterEnv &env, svac3_rec_frame_status &rs, svac3_ctu &ctu, u32 cu_idx, u32 coef_off,
                 u32 tu_first)
{
    if (cu_idx >= MAX_CU_NUM_IN_LCU || !rs.cur_frm) return 0;
    const CuInfo &cu = ctu.cuInfo[cu_idx];
    if (cu.iLog2CuSize < 3 || cu.iLog2CuSize > 5) return 0;
    const u32 size = 1u << cu.iLog2CuSize;
    pred_unit(env, rs, ctu, cu, cu.x0, cu.y0, size, size);
    if (cu.iPredMode == MODE_SKIP) return 0;

    const svac3_frm &f = *rs.cur_frm;
    const u32 s = rs.frame_stride, sc = rs.frame_stride_c;
    const u64 w4 = rs.frame_width_in_4x4, n4 = rs.max_4x4_num;
    u32 luma_off = coef_off, chroma_off = coef_off >> 2, group = 0;
    for (u32 i = 0; i < cu.iTUIdx; i++) {
        // Checked per block as in intra reconstruction: nothing outside the CTU's TU
        // records and coefficient buffers is read, whatever the CTU's sums claimed.
        if (tu_first + i >= MAX_TU_NUM_IN_LCU) return 0;
        const TuInfo &t = ctu.tuInfo[tu_first + i];
        if (t.iLog2TuSize < 2 || t.iLog2TuSize > 5) return 0;
        const u32 log2n = t.iLog2TuSize, n = 1u << log2n;
        const u32 chroma_need = n >= 8 ? n * n / 4 : group == 3 ? 16 : 0;
        if (!inside(luma_off, n * n, COEF_Y) || !inside(chroma_off, chroma_need, COEF_C)) return 0;

        if (t.iCbfY) {
            mark(rs.luma_cbf_map, n4, (t.iTuY >> 2) * w4 + (t.iTuX >> 2), w4, n / 4);
            add_residual(env, cu, {0, log2n, &t, ctu.coefY + luma_off,
                                   f.plane_org[0] + (ptrdiff_t)t.iTuY * s + t.iTuX, s});
        }
        luma_off += n * n;
        if (n >= 8) {
            if (t.iCbfCb || t.iCbfCr) mark(rs.chroma_cbf_map, n4 / 4, (t.iTuY >> 3) * (w4 / 2) + (t.iTuX >> 3), w4 / 2, n / 8);
            const ptrdiff_t at = (ptrdiff_t)(t.iTuY / 2) * sc + t.iTuX / 2;
            if (t.iCbfCb) add_residual(env, cu, {1, log2n - 1, &t, ctu.coefCb + chroma_off, f.plane_org[1] + at, sc});
            if (t.iCbfCr) add_residual(env, cu, {2, log2n - 1, &t, ctu.coefCr + chroma_off, f.plane_org[2] + at, sc});
            chroma_off += n * n / 4;
            continue;
        }
        if (++group < 4) continue;
        // Four 4x4 luma parts share one 4x4 block per chroma plane: placed by the first
        // part, coded flags in the last, and not marked in the chroma map.
        const TuInfo &first = ctu.tuInfo[tu_first + i - 3];
        const ptrdiff_t at = (ptrdiff_t)(first.iTuY / 2) * sc + first.iTuX / 2;
        if (t.iCbfCb) add_residual(env, cu, {1, 2, &first, ctu.coefCb + chroma_off, f.plane_org[1] + at, sc});
        if (t.iCbfCr) add_residual(env, cu, {2, 2, &first, ctu.coefCr + chroma_off, f.plane_org[2] + at, sc});
        chroma_off += 16;
        group = 0;
    }
    return 0;
}

u32 inter_pred(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 cu_idx, u32 coef_off, u32 tu_first)
{
    return inter_rec_cu(inter_env(ctx), ctx->rec_frame_status, *ctu, cu_idx, coef_off, tu_first);
}

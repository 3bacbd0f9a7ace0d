#include "intra/intra_rec.h"

#include "dec_obj.h"
#include "intra/intra_ref.h"
#include "intra/ipred.h"
#include "residual/iqit.h"

namespace {

constexpr u32 COEF_Y = MAX_CTB_SIZE * MAX_CTB_SIZE;
constexpr u32 COEF_C = COEF_Y / 4;
constexpr u32 PART_MODE_4X4 = 3;  // an 8x8 CU of four 4x4 luma parts

// Prediction numbers the components 0, 1, 2; the residual step codes them 0, 2, 3.
constexpr u32 IQIT_COMP[3] = {0, 2, 3};

struct Planes {
    u8 *org[3];
    u32 stride[3];

    // Block of component comp covering luma position (x, y).
    u8 *at(u32 comp, u32 x, u32 y) const
    {
        const u32 c = comp ? 1 : 0;
        return org[comp] + (ptrdiff_t)(y >> c) * (ptrdiff_t)stride[comp] + (x >> c);
    }
};

Planes planes_of(const svac3_rec_frame_status &fs)
{
    const svac3_frm *f = fs.cur_frm;
    return {{f->plane_org[0], f->plane_org[1], f->plane_org[2]},
            {fs.frame_stride, fs.frame_stride_c, fs.frame_stride_c}};
}

// Coefficient blocks are read only where they lie inside the CTU's buffers. On a
// CTU that passed its check they always do; the bound keeps any other CU from
// reading past them.
bool inside(u32 off, u32 count, u32 size) { return off <= size && count <= size - off; }

i16 *coef_of(svac3_ctu *ctu, u32 comp, u32 off)
{
    i16 *base = comp == 0 ? ctu->coefY : comp == 1 ? ctu->coefCb : ctu->coefCr;
    return base + off;
}

// Fields that iqit does not read (flags, scan region) travel with the block.
void add_residual(svac3d_dec_obj *ctx, const CuInfo &cu, u32 comp, u32 log2n, u8 tu_flag, u32 scan_x, u32 scan_y,
                  u32 stride, i16 *coef, u8 *dst)
{
    IqitParam p{};
    p.iCuFlag = cu.iCuFlag;
    p.iTuFlag = tu_flag;
    p.iPredMode = cu.iPredMode;
    p.iCompType = IQIT_COMP[comp];
    p.iQp = comp == 0 ? cu.iQPLuma : comp == 1 ? cu.iQpCb : cu.iQpCr;
    p.iLog2Size = log2n;
    p.iEtIdx = (u32)ETTABLE[p.iCompType];
    p.iScanRegionX = scan_x;
    p.iScanRegionY = scan_y;
    iqit(ctx, &p, stride, coef, dst);
}

// Chroma coded-block flags of a PCM-luma CU, kept in the CU record because the TU
// record the parser read them into is reused by the next TU.
u8 pcm_chroma_cbf(const CuInfo &cu, u32 comp) { return comp == 1 ? cu.iPcmCbfCb : cu.iPcmCbfCr; }

void rec_pcm(svac3d_dec_obj *ctx, svac3_ctu *ctu, const CuInfo &cu, u32 coef_off, const Planes &pl)
{
    const u32 log2n = cu.iLog2CuSize, n = 1u << log2n;
    if (!inside(coef_off, n * n, COEF_Y)) return;
    const SVAC3D_FXN_TABLE &t = ctx->FxnTable;
    const u32 chroma_off = coef_off / 4;
    t.IntraPcmFxn[kt_size_idx((int)log2n)](pl.stride[0], ctu->coefY + coef_off, pl.at(0, cu.x0, cu.y0));
    if (cu.iChromaIpm == SVAC3D_INTRA_PCM) {
        for (u32 comp = 1; comp <= 2; comp++)
            t.IntraPcmFxn[kt_size_idx((int)log2n - 1)](pl.stride[comp], coef_of(ctu, comp, chroma_off),
                                                      pl.at(comp, cu.x0, cu.y0));
        return;
    }
    // Chroma in an ordinary mode: the buffers hold its coefficient levels, not samples.
    NbAvail av;
    intra_get_neighbor_avail(ctx, ctu, cu.x0, cu.y0, n, &av);
    for (u32 comp = 1; comp <= 2; comp++) {
        u8 *dst = pl.at(comp, cu.x0, cu.y0);
        intra_pred_block(ctx, ctu, cu.x0, cu.y0, log2n - 1, comp, cu.iChromaIpm, &av, pl.stride[comp], dst);
        if (pcm_chroma_cbf(cu, comp))
            add_residual(ctx, cu, comp, log2n - 1, 0, 0, 0, pl.stride[comp], coef_of(ctu, comp, chroma_off), dst);
    }
}

} // namespace

void intra_pred(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 cu_idx, u32 coef_off, u32 tu_first)
{
    const CuInfo &cu = ctu->cuInfo[cu_idx];
    const Planes pl = planes_of(ctx->rec_frame_status);
    if (cu.pcm_flag) {
        rec_pcm(ctx, ctu, cu, coef_off, pl);
        return;
    }
    if ((i32)cu.iTUIdx <= 0) return;
    u32 chroma_off = coef_off / 4, group = 0;
    for (u32 i = 0; i < cu.iTUIdx && tu_first + i < MAX_TU_NUM_IN_LCU; i++) {
        const TuInfo &tu = ctu->tuInfo[tu_first + i];
        const u32 log2n = tu.iLog2TuSize, n = 1u << log2n;
        u32 quad = 0;
        if (cu.iPartMode == PART_MODE_4X4) {
            const u32 half = 1u << (cu.iLog2CuSize - 1);
            quad = (tu.iTuX >= cu.x0 + half ? 1 : 0) + (tu.iTuY >= cu.y0 + half ? 2 : 0);
        }
        // The fourth 4x4 part also brings the group's chroma pair.
        const u32 chroma_need = n >= 8 ? n * n / 4 : group == 3 ? 16 : 0;
        if (coef_off > 1023 || chroma_off > 255 || !inside(coef_off, n * n, COEF_Y) ||
            !inside(chroma_off, chroma_need, COEF_C))
            return;
        const u32 x = tu.iTuX, y = tu.iTuY;
        NbAvail av;
        if (n >= 8) {
            intra_get_neighbor_avail(ctx, ctu, x, y, n, &av);
            u8 *dst = pl.at(0, x, y);
            intra_pred_block(ctx, ctu, x, y, log2n, 0, cu.iLumaIpm[quad], &av, pl.stride[0], dst);
            if (tu.iCbfY)
                add_residual(ctx, cu, 0, log2n, tu.iTuFlag[0], tu.iScanRegionX[0], tu.iScanRegionY[0], pl.stride[0],
                             ctu->coefY + coef_off, dst);
            for (u32 comp = 1; comp <= 2; comp++) {
                u8 *dc = pl.at(comp, x, y);
                intra_pred_block(ctx, ctu, x, y, log2n - 1, comp, cu.iChromaIpm, &av, pl.stride[comp], dc);
                if (comp == 1 ? tu.iCbfCb : tu.iCbfCr)
                    add_residual(ctx, cu, comp, log2n - 1, tu.iTuFlag[comp], tu.iScanRegionX[comp],
                                 tu.iScanRegionY[comp], pl.stride[comp], coef_of(ctu, comp, chroma_off), dc);
            }
            chroma_off += n * n / 4;
            coef_off += n * n;
            continue;
        }
        group++;
        intra_get_neighbor_avail(ctx, ctu, x, y, 4, &av);
        u8 *dst = pl.at(0, x, y);
        intra_pred_block4x4(ctx, ctu, x, y, 0, cu.iLumaIpm[quad], &av, pl.stride[0], dst);
        if (tu.iCbfY) {
            const svac3_rec_frame_status &fs = ctx->rec_frame_status;
            fs.luma_cbf_map[(size_t)(y / 4) * fs.frame_width_in_4x4 + x / 4] = 1;
            add_residual(ctx, cu, 0, 2, tu.iTuFlag[0], tu.iScanRegionX[0], tu.iScanRegionY[0], pl.stride[0],
                         ctu->coefY + coef_off, dst);
        }
        coef_off += 16;
        if (group < 4) continue;
        // The group's chroma pair: the 8x8 area of its first part, with the coded
        // flags that the chroma pass stored in the fourth.
        const TuInfo &first = ctu->tuInfo[tu_first + i - 3];
        const u32 gx = first.iTuX, gy = first.iTuY;
        intra_get_neighbor_avail(ctx, ctu, gx, gy, 8, &av);
        for (u32 comp = 1; comp <= 2; comp++) {
            u8 *dc = pl.at(comp, gx, gy);
            intra_pred_block4x4(ctx, ctu, gx, gy, comp, cu.iChromaIpm, &av, pl.stride[comp], dc);
            if (comp == 1 ? tu.iCbfCb : tu.iCbfCr)
                add_residual(ctx, cu, comp, 2, first.iTuFlag[comp], first.iScanRegionX[comp], tu.iScanRegionY[comp],
                             pl.stride[comp], coef_of(ctu, comp, chroma_off), dc);
        }
        chroma_off += 16;
        group = 0;
    }
}

u32 intra_pred_check_mode(const CuInfo *cu)
{
    if (cu->iPredMode != MODE_INTRA || cu->pcm_flag) return SVAC3D_OK;
    for (u32 m : cu->iLumaIpm)
        if (m >= SVAC3D_INTRA_MODES) return SVAC3D_ERR_CTU;
    return cu->iChromaIpm >= SVAC3D_INTRA_MODES ? SVAC3D_ERR_CTU : SVAC3D_OK;
}

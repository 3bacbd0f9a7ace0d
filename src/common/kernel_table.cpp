#include "common/kernel_table.h"

#include "common/mem_kernels.h"

namespace {

// Kernels that leave their output untouched: slot 3 has no caller and keeps one.
void inv_quant_ref_common(i32, u32, u32, i16 *) {}

i32 nop_sao_band(u8 *, i32, svac3_sao_param *, i32, i32, i32) { return 0; }
i32 nop_sao_edge(u8 *, const u8 *, i32, svac3_sao_param *, const u32 *, i32, i32, i32) { return 0; }
void nop_inv_quant(i32, u32, u32, i16 *) {}
void nop_itrans(u32, const i16 *, u8 *) {}
void nop_pcm(u32, const i16 *, u8 *) {}
void nop_ver(const u8 *, u32, u8 *) {}
void nop_hor(const u8 *, u32, u8 *) {}
void nop_bil(const u8 *, const u8 *, u32, u8 *) {}
void nop_ang_top(i32, i32, const u8 *, u32, u8 *) {}
void nop_ang_left(i32, i32, const u8 *, u32, u8 *) {}
void nop_ang_both(i32, i32, const u8 *, const u8 *, u32, u8 *) {}
void nop_luma_mc(u8 *, i32, const u8 *, i32, i32, i32) {}
void nop_chroma_mc(u8 *, i32, const u8 *, i32, i32, i32, i32, i32) {}
void nop_luma_mc16(i16 *, i32, const u8 *, i32, i32, i32) {}
void nop_chroma_mc16(i16 *, i32, const u8 *, i32, i32, i32, i32, i32) {}
void nop_luma_avg(u8 *, i32, const u8 *, i32, const i16 *, i32, i32, i32) {}
void nop_chroma_avg(u8 *, i32, const u8 *, i32, const i16 *, i32, i32, i32, i32) {}
void nop_deblock(u8 *, i32, i32, i32) {}

template <typename F, size_t N>
void fill(F (&slots)[N], F f)
{
    for (F &s : slots) s = f;
}

} // namespace

void svac3d_fill_portable_kernels(SVAC3D_FXN_TABLE *t)
{
    t->SaoBandFxn = nop_sao_band;
    t->SaoEdgeFxn = nop_sao_edge;
    t->InvQuantFxn = nop_inv_quant;
    t->InvQuantRefFxn = inv_quant_ref_common;
    fill(t->ITransFxn, nop_itrans);
    fill(t->IntraPcmFxn, nop_pcm);
    fill(t->IntraVerFxn, nop_ver);
    fill(t->IntraHorFxn, nop_hor);
    fill(t->IntraBilFxn, nop_bil);
    fill(t->IntraAng3Fxn, nop_ang_top);
    fill(t->IntraAng25Fxn, nop_ang_left);
    fill(t->IntraAng13Fxn, nop_ang_both);
    fill(t->IntraAng18Fxn, nop_ang_both);
    fill(t->QuarterPelUnWpFxn, nop_luma_mc);
    fill(t->EighthPelUnWpFxn, nop_chroma_mc);
    fill(t->QuarterPelWpFxn, nop_luma_mc16);
    fill(t->QuarterPelWpAvgFxn, nop_luma_avg);
    fill(t->EighthPelWpFxn, nop_chroma_mc16);
    fill(t->EighthPelWpAvgFxn, nop_chroma_avg);
    t->DbLumaVerFxn = nop_deblock;
    t->DbLumaHorFxn = nop_deblock;
    t->DbChromaVerFxn = nop_deblock;
    t->DbChromaHorFxn = nop_deblock;
    t->PixExtendBorderFxn = PixExtendBorder;
    t->MemCopy2d2dFxn = MemCopy2d2d;
    t->MemCopy2d2dUnAlignedFxn = MemCopy2d2d;
    t->MemsetZeroFxn = memset_zero;
}

// Installer of the dequantisation and transform twins (slots 2, 4-7, SSE4.1); the
// twins are in iqit_sse4.cpp. Slot 3 has no caller and keeps its portable kernel.
#include "common/cpu.h"
#include "residual/iqit.h"
#include "simd/iqit_simd.h"

void SVAC3D_InitIqItFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags)
{
    if (!(cpu_flags & SVAC3D_CPU_SSE4)) return;
    t->InvQuantFxn = svac3_inv_quant_sse4;
    t->ITransFxn[0] = svac3_itrans4_sse4;
    t->ITransFxn[1] = svac3_itrans8_sse4;
    t->ITransFxn[2] = svac3_itrans16_sse4;
    t->ITransFxn[3] = svac3_itrans32_sse4;
}

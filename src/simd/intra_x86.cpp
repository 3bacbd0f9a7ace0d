// Installer of the intra twins (slots 8-23, SSE4.1); the twins are in intra_sse4.cpp.
#include "common/cpu.h"
#include "intra/ipred.h"
#include "simd/intra_simd.h"

// Leaves the table untouched without the SSE4 flag, so usable kernels have to be installed before
// this call.
void SVAC3D_InitIntraFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags)
{
    if (!(cpu_flags & SVAC3D_CPU_SSE4)) return;
    // Index i stands for block size 4 << i, so entry 2 is the 16 x 16 kernel. The four arrays must
    // keep this order, since the loop below copies them index for index.
    const IntraPcmKernel pcm[4] = {svac3_intra_pcm4_sse4, svac3_intra_pcm8_sse4, svac3_intra_pcm16_sse4,
                                   svac3_intra_pcm32_sse4};
    const IntraVerKernel ver[4] = {svac3_intra_verpred4_sse4, svac3_intra_verpred8_sse4, svac3_intra_verpred16_sse4,
                                   svac3_intra_verpred32_sse4};
    const IntraHorKernel hor[4] = {svac3_intra_horpred4_sse4, svac3_intra_horpred8_sse4, svac3_intra_horpred16_sse4,
                                   svac3_intra_horpred32_sse4};
    const IntraBilKernel bil[4] = {svac3_intra_bilpred4_sse4, svac3_intra_bilpred8_sse4, svac3_intra_bilpred16_sse4,
                                   svac3_intra_bilpred32_sse4};
    for (int i = 0; i < 4; i++) {
        t->IntraPcmFxn[i] = pcm[i];
        t->IntraVerFxn[i] = ver[i];
        t->IntraHorFxn[i] = hor[i];
        t->IntraBilFxn[i] = bil[i];
    }
}

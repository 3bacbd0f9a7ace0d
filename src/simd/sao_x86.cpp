// Installer of the SAO twins (slots 0-1, SSE4.1); the twins are in sao_sse4.cpp.
#include "common/cpu.h"
#include "loopfilter/sao_kernels.h"
#include "simd/sao_simd.h"

void SVAC3D_InitSaoFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags)
{
    if (!(cpu_flags & SVAC3D_CPU_SSE4)) return;
    t->SaoBandFxn = SaoBandFilterCurrBlkSse4;
    t->SaoEdgeFxn = SaoEdgeFilterCurrBlkSse4;
}

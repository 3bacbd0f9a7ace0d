// Installer of the luma deblocking twins (slots 100-101, SSE4.1); the twins are in
// deblock_sse4.cpp. The chroma slots keep their portable kernels.
#include "common/cpu.h"
#include "loopfilter/deblock_kernels.h"
#include "simd/deblock_simd.h"

void SVAC3D_InitDbFxn(SVAC3D_FXN_TABLE *t, u32 cpu_flags)
{
    if (!(cpu_flags & SVAC3D_CPU_SSE4)) return;
    t->DbLumaVerFxn = svac3_db_ver_luma_sse4;
    t->DbLumaHorFxn = svac3_db_hor_luma_sse4;
}

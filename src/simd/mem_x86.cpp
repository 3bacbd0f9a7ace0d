// Installers of the border extension (slot 104) and of the 2-D copies and zero
// fill (slots 105-107): the SSE2 forms, then the AVX forms over them, each on its
// own flag, so AVX wins where both are set. The forms are in mem_sse2.cpp and
// mem_avx.cpp; the unaligned copy has no AVX form.
#include "common/cpu.h"
#include "common/mem_kernels.h"
#include "simd/mem_simd.h"

void SVAC3D_InitBorderExtendFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags)
{
    if (cpu_flags & SVAC3D_CPU_SSE2) t->PixExtendBorderFxn = PixExtendBorderSse2;
    if (cpu_flags & SVAC3D_CPU_AVX) t->PixExtendBorderFxn = PixExtendBorderAvx;
}

void SVAC3D_InitMemFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags)
{
    if (cpu_flags & SVAC3D_CPU_SSE2) {
        t->MemCopy2d2dFxn = MemCopy2d2dSse2;
        t->MemCopy2d2dUnAlignedFxn = MemCopy2d2dUnAlignedSse2;
        t->MemsetZeroFxn = memset_zero_align_sse2;
    }
    if (cpu_flags & SVAC3D_CPU_AVX) {
        t->MemCopy2d2dFxn = MemCopy2d2dAvx;
        t->MemsetZeroFxn = memset_zero_align_avx;
    }
}

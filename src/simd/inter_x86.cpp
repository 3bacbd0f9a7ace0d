// Installer of the motion-compensation twins (slots 40-99, SSE4.1); the twins go in
// inter_luma_sse4.cpp, inter_chroma_sse4.cpp and inter_bipred_sse4.cpp.
#include "common/cpu.h"
#include "inter/mc_kernels.h"
#include "simd/inter_sse4.h"

// Replaces the motion-compensation entries of the function table with SSE4.1 kernels when the CPU
// flags allow it. Three luma groups of 16 and three chroma groups of 4 make up the 60 slots 40-99.
// The portable kernels have to be in the table before this call: without SSE4.1 it changes
// nothing, and installing them afterwards would overwrite these entries.
void SVAC3D_InitInterFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags)
{
    if (!(cpu_flags & SVAC3D_CPU_SSE4)) return;
    // By 4 x horizontal + vertical quarter fraction.
    const LumaMcKernel luma[16] = {
        QuarterPelUnWP00Sse, QuarterPelUnWP01Sse, QuarterPelUnWP02Sse, QuarterPelUnWP03Sse,
        QuarterPelUnWP10Sse, QuarterPelUnWP11Sse, QuarterPelUnWP12Sse, QuarterPelUnWP13Sse,
        QuarterPelUnWP20Sse, QuarterPelUnWP21Sse, QuarterPelUnWP22Sse, QuarterPelUnWP23Sse,
        QuarterPelUnWP30Sse, QuarterPelUnWP31Sse, QuarterPelUnWP32Sse, QuarterPelUnWP33Sse,
    };
    // Same order as above. All entries of an array share one type, so a swapped pair would compile
    // and silently predict from the wrong fraction.
    const LumaMc16Kernel luma16[16] = {
        QuarterPelWP00Sse, QuarterPelWP01Sse, QuarterPelWP02Sse, QuarterPelWP03Sse,
        QuarterPelWP10Sse, QuarterPelWP11Sse, QuarterPelWP12Sse, QuarterPelWP13Sse,
        QuarterPelWP20Sse, QuarterPelWP21Sse, QuarterPelWP22Sse, QuarterPelWP23Sse,
        QuarterPelWP30Sse, QuarterPelWP31Sse, QuarterPelWP32Sse, QuarterPelWP33Sse,
    };
    const LumaMcAvgKernel luma_avg[16] = {
        QuarterPelWpAvg00Sse, QuarterPelWpAvg01Sse, QuarterPelWpAvg02Sse, QuarterPelWpAvg03Sse,
        QuarterPelWpAvg10Sse, QuarterPelWpAvg11Sse, QuarterPelWpAvg12Sse, QuarterPelWpAvg13Sse,
        QuarterPelWpAvg20Sse, QuarterPelWpAvg21Sse, QuarterPelWpAvg22Sse, QuarterPelWpAvg23Sse,
        QuarterPelWpAvg30Sse, QuarterPelWpAvg31Sse, QuarterPelWpAvg32Sse, QuarterPelWpAvg33Sse,
    };
    // One index serves all three luma groups: i = 6 is horizontal 1, vertical 2, and picks the 12
    // kernel in each.
    for (int i = 0; i < 16; i++) {
        t->QuarterPelUnWpFxn[i] = luma[i];
        t->QuarterPelWpFxn[i] = luma16[i];
        t->QuarterPelWpAvgFxn[i] = luma_avg[i];
    }
    // 00, X0, 0y, Xy.
    const ChromaMcKernel chroma[4] = {EighthPelUnWP00Sse, EighthPelUnWPx0Sse, EighthPelUnWP0ySse, EighthPelUnWPxySse};
    // Horizontal counts 1 and vertical 2, the reverse weighting of luma: fx = 3, fy = 0 gives
    // index 1.
    const ChromaMc16Kernel chroma16[4] = {EighthPelWP00Sse, EighthPelWPx0Sse, EighthPelWP0ySse, EighthPelWPxySse};
    const ChromaMcAvgKernel chroma_avg[4] = {EighthPelWpAvg00Sse, EighthPelWpAvgx0Sse, EighthPelWpAvg0ySse,
                                             EighthPelWpAvgxySse};
    for (int i = 0; i < 4; i++) {
        t->EighthPelUnWpFxn[i] = chroma[i];
        t->EighthPelWpFxn[i] = chroma16[i];
        t->EighthPelWpAvgFxn[i] = chroma_avg[i];
    }
}

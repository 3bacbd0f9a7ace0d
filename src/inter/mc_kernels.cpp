/*
 * Points the inter prediction slots of a kernel table at the portable functions. Local arrays
 * typed by kernel signature list the functions in slot order, and two loops copy them across, so a
 * function with the wrong signature fails to compile.
 */
#include "inter/mc_kernels.h"

#include "inter/bipred_mc.h"
#include "inter/chroma_mc.h"
#include "inter/luma_mc.h"

// Writes 60 entries unconditionally, replacing whatever they held; a call made after faster
// kernels are installed would undo them. t must not be null.
void svac3d_fill_portable_inter(SVAC3D_FXN_TABLE *t)
{
    // The index is 4 * horizontal + vertical fraction, so QuarterPelUnWp21 is entry 9. The two
    // luma arrays below keep this order.
    const LumaMcKernel luma[16] = {
        QuarterPelUnWp00, QuarterPelUnWp01, QuarterPelUnWp02, QuarterPelUnWp03,
        QuarterPelUnWp10, QuarterPelUnWp11, QuarterPelUnWp12, QuarterPelUnWp13,
        QuarterPelUnWp20, QuarterPelUnWp21, QuarterPelUnWp22, QuarterPelUnWp23,
        QuarterPelUnWp30, QuarterPelUnWp31, QuarterPelUnWp32, QuarterPelUnWp33,
    };
    const LumaMc16Kernel luma16[16] = {
        QuarterPelWp00, QuarterPelWp01, QuarterPelWp02, QuarterPelWp03,
        QuarterPelWp10, QuarterPelwp11, QuarterPelwp12, QuarterPelwp13,
        QuarterPelWp20, QuarterPelWp21, QuarterPelWp22, QuarterPelWp23,
        QuarterPelwp30, QuarterPelwp31, QuarterPelwp32, QuarterPelwp33,
    };
    const LumaMcAvgKernel luma_avg[16] = {
        QuarterPelWpAvg00, QuarterPelWpAvg01, QuarterPelWpAvg02, QuarterPelWpAvg03,
        QuarterPelWpAvg10, QuarterPelWpAvg11, QuarterPelWpAvg12, QuarterPelWpAvg13,
        QuarterPelWpAvg20, QuarterPelWpAvg21, QuarterPelWpAvg22, QuarterPelWpAvg23,
        QuarterPelWpAvg30, QuarterPelWpAvg31, QuarterPelWpAvg32, QuarterPelWpAvg33,
    };
    for (int i = 0; i < 16; i++) {
        t->QuarterPelUnWpFxn[i] = luma[i];
        t->QuarterPelWpFxn[i] = luma16[i];
        t->QuarterPelWpAvgFxn[i] = luma_avg[i];
    }
    // Chroma groups in the order 00, X0, 0y, Xy.
    const ChromaMcKernel chroma[4] = {EighthPelUnWp00, EighthPelUnWpX0, EighthPelUnWp0y, EighthPelUnWPXy};
    // Here the horizontal direction is the low bit, unlike luma: vertical-only filtering is entry
    // 2 and both directions entry 3.
    const ChromaMc16Kernel chroma16[4] = {EighthPelWp00, EighthPelWPX0, EighthPelWp0y, EighthPelWPXy};
    const ChromaMcAvgKernel chroma_avg[4] = {EighthPelWpAvg00, EighthPelWpAvgX0, EighthPelWpAvg0y, EighthPelWpAvgXy};
    for (int i = 0; i < 4; i++) {
        t->EighthPelUnWpFxn[i] = chroma[i];
        t->EighthPelWpFxn[i] = chroma16[i];
        t->EighthPelWpAvgFxn[i] = chroma_avg[i];
    }
}

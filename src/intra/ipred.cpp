/*
 * Routes one intra block to the predictor for its mode and fills the table through which the sized
 * predictors are called. Plane and DC are called directly, while the other modes go through slot
 * groups holding one kernel per block side: entry 0 for 4, 1 for 8, 2 for 16 and 3 for 32. The
 * table must be filled before the first block is predicted, because the dispatcher calls its
 * entries without a null check.
 */
#include "intra/ipred.h"

#include "intra/ipred_angular.h"

// The mode ranges do not overlap, and modes 1, 2, 12 and 24 have branches of their own, so of
// 0..65 just 0 and 33 reach the last branch. A mode above 65 would land there too and never index
// the 66-row direction table.
void intra_pred_by_mode(const SVAC3D_FXN_TABLE *t, u32 comp, u32 mode, u32 log2n, const u8 *top, const u8 *left,
                        u32 avail_l, u32 avail_t, u32 stride, u8 *dst)
{
    const int k = kt_size_idx((int)log2n);
    // The angular kernels take both as signed values: the mode selects the displacement and the
    // component selects the filter.
    const i32 c = (i32)comp, m = (i32)mode;
    if (mode == SVAC3D_INTRA_PLANE) {
        intra_pred_plane(top, left, log2n, stride, dst);
    } else if (mode == SVAC3D_INTRA_BI) {
        t->IntraBilFxn[k](top, left, stride, dst);
    } else if (mode == SVAC3D_INTRA_VER) {
        t->IntraVerFxn[k](top, stride, dst);
    } else if (mode == SVAC3D_INTRA_HOR) {
        t->IntraHorFxn[k](left, stride, dst);
    } else if ((mode >= 3 && mode <= 11) || (mode >= 34 && mode <= 43)) {
        t->IntraAng3Fxn[k](c, m, top, stride, dst);
    } else if ((mode >= 25 && mode <= 32) || (mode >= 58 && mode <= 65)) {
        t->IntraAng25Fxn[k](c, m, left, stride, dst);
    } else if ((mode >= 13 && mode <= 17) || (mode >= 44 && mode <= 50)) {
        t->IntraAng13Fxn[k](c, m, top, left, stride, dst);
    } else if ((mode >= 18 && mode <= 23) || (mode >= 51 && mode <= 57)) {
        t->IntraAng18Fxn[k](c, m, top, left, stride, dst);
    } else {
        // DC, and the PCM mark 33, which reaches here only from an inconsistent CU:
        // it still gets a fully written block.
        intra_pred_dc(top, left, log2n, avail_l, avail_t, stride, dst);
    }
}

void svac3d_fill_portable_intra(SVAC3D_FXN_TABLE *t)
{
    // The position inside each group has to agree with kt_size_idx; a kernel in the wrong entry
    // would write a block of the wrong size.
    t->IntraPcmFxn[0] = GetRecFromPcm4x4;
    t->IntraPcmFxn[1] = GetRecFromPcm8x8;
    t->IntraPcmFxn[2] = GetRecFromPcm16x16;
    t->IntraPcmFxn[3] = GetRecFromPcm32x32;
    t->IntraVerFxn[0] = svac3_intra_verpred4;
    t->IntraVerFxn[1] = svac3_intra_verpred8;
    t->IntraVerFxn[2] = svac3_intra_verpred16;
    t->IntraVerFxn[3] = svac3_intra_verpred32;
    t->IntraHorFxn[0] = svac3_intra_horpred4;
    t->IntraHorFxn[1] = svac3_intra_horpred8;
    t->IntraHorFxn[2] = svac3_intra_horpred16;
    t->IntraHorFxn[3] = svac3_intra_horpred32;
    t->IntraBilFxn[0] = svac3_intra_bilpred4;
    t->IntraBilFxn[1] = svac3_intra_bilpred8;
    t->IntraBilFxn[2] = svac3_intra_bilpred16;
    t->IntraBilFxn[3] = svac3_intra_bilpred32;
    t->IntraAng3Fxn[0] = svac3_intra_ang3pred4;
    t->IntraAng3Fxn[1] = svac3_intra_ang3pred8;
    t->IntraAng3Fxn[2] = svac3_intra_ang3pred16;
    t->IntraAng3Fxn[3] = svac3_intra_ang3pred32;
    t->IntraAng25Fxn[0] = svac3_intra_ang25pred4;
    t->IntraAng25Fxn[1] = svac3_intra_ang25pred8;
    t->IntraAng25Fxn[2] = svac3_intra_ang25pred16;
    t->IntraAng25Fxn[3] = svac3_intra_ang25pred32;
    t->IntraAng13Fxn[0] = svac3_intra_ang13pred4;
    t->IntraAng13Fxn[1] = svac3_intra_ang13pred8;
    t->IntraAng13Fxn[2] = svac3_intra_ang13pred16;
    t->IntraAng13Fxn[3] = svac3_intra_ang13pred32;
    t->IntraAng18Fxn[0] = svac3_intra_ang18pred4;
    t->IntraAng18Fxn[1] = svac3_intra_ang18pred8;
    t->IntraAng18Fxn[2] = svac3_intra_ang18pred16;
    t->IntraAng18Fxn[3] = svac3_intra_ang18pred32;
}

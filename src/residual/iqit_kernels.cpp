#include "common/kernel_table.h"

namespace {
// Slot 3 has no caller and keeps this kernel for good.
void inv_quant_ref_common(i32, u32, u32, i16 *) {}
void nop_inv_quant(i32, u32, u32, i16 *) {}
void nop_itrans(u32, const i16 *, u8 *) {}
} // namespace

void svac3d_fill_portable_residual(SVAC3D_FXN_TABLE *t)
{
    t->InvQuantFxn = nop_inv_quant;
    t->InvQuantRefFxn = inv_quant_ref_common;
    for (auto &f : t->ITransFxn) f = nop_itrans;
}

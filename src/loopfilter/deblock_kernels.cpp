#include "common/kernel_table.h"

namespace {
void nop_deblock(u8 *, i32, i32, i32) {}
} // namespace

void svac3d_fill_portable_deblock(SVAC3D_FXN_TABLE *t)
{
    t->DbLumaVerFxn = nop_deblock;
    t->DbLumaHorFxn = nop_deblock;
    t->DbChromaVerFxn = nop_deblock;
    t->DbChromaHorFxn = nop_deblock;
}

#include "common/kernel_table.h"

namespace {
i32 nop_sao_band(u8 *, i32, svac3_sao_param *, i32, i32, i32) { return 0; }
i32 nop_sao_edge(u8 *, const u8 *, i32, svac3_sao_param *, const u32 *, i32, i32, i32) { return 0; }
} // namespace

void svac3d_fill_portable_sao(SVAC3D_FXN_TABLE *t)
{
    t->SaoBandFxn = nop_sao_band;
    t->SaoEdgeFxn = nop_sao_edge;
}

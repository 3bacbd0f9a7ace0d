// The motion-compensation kernels of the table: single prediction (luma_mc.h,
// chroma_mc.h) and the bi-prediction kernels (bipred_mc.h).
#pragma once
#include "common/kernel_table.h"
#include "common/types.h"

// Slots 40-99: the portable kernels, then their SSE4.1 twins (src/simd).
void svac3d_fill_portable_inter(SVAC3D_FXN_TABLE *t);
void SVAC3D_InitInterFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);

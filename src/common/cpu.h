// Processor detection and the installers that put SIMD kernels into the table.
#pragma once
#include "common/kernel_table.h"
#include "common/types.h"

u32 SVAC3D_DetectCpu(void);

void SVAC3D_InitDbFxn(SVAC3D_FXN_TABLE *t, u32 cpu_flags);
void SVAC3D_InitSaoFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);
void SVAC3D_InitIntraFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);
void SVAC3D_InitInterFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);
void SVAC3D_InitIqItFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);
void SVAC3D_InitBorderExtendFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);
void SVAC3D_InitMemFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);

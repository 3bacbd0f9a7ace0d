// Processor detection and the installers that put SIMD kernels into the table.
#pragma once
#include "common/kernel_table.h"
#include "common/types.h"

// Feature word bits.
constexpr u32 SVAC3D_CPU_MMX = 0x00000001;
constexpr u32 SVAC3D_CPU_MMX2 = 0x00000002;
constexpr u32 SVAC3D_CPU_SSE = 0x00000004;
constexpr u32 SVAC3D_CPU_SSE2 = 0x00000008;
constexpr u32 SVAC3D_CPU_SSE3 = 0x00000010;
constexpr u32 SVAC3D_CPU_SSE4 = 0x00000020;
constexpr u32 SVAC3D_CPU_SSSE3 = 0x00000200;
constexpr u32 SVAC3D_CPU_SSE42 = 0x00000400;
constexpr u32 SVAC3D_CPU_AVX = 0x00000800;
constexpr u32 SVAC3D_CPU_CACHELINE_32 = 0x20000000;
constexpr u32 SVAC3D_CPU_CACHELINE_64 = 0x40000000;

u32 SVAC3D_DetectCpu(void);

void SVAC3D_InitDbFxn(SVAC3D_FXN_TABLE *t, u32 cpu_flags);
void SVAC3D_InitSaoFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);
void SVAC3D_InitIntraFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);
void SVAC3D_InitInterFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);
void SVAC3D_InitIqItFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);
void SVAC3D_InitBorderExtendFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);
void SVAC3D_InitMemFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);

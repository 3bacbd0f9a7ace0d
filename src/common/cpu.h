// Processor detection: the feature word that the kernel installers read
// (install_kernels, common/kernel_table.h).
#pragma once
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

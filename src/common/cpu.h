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

// Nonzero when the processor has CPUID (always on x86-64; 0 off x86).
i32 SVAC3D_VerifyCpuId(void);
// CPUID with EAX = leaf and ECX = *ecx (the sub-leaf); all zero off x86.
void SVAC3D_CpuId(u32 leaf, u32 *eax, u32 *ebx, u32 *ecx, u32 *edx);
// 1 when leaf 1 reports OSXSAVE and AVX and the system saves XMM and YMM state.
u32 SVAC3D_CpuSupportAVX(u32 leaf1_eax, u32 leaf1_ecx);
// The feature word of this processor.
u32 SVAC3D_DetectCpu(void);

// What detection asks the processor. Tests hand detect_cpu recorded answers.
struct CpuProbe {
    i32 (*verify_cpuid)(void);
    void (*cpuid)(u32 leaf, u32 *eax, u32 *ebx, u32 *ecx, u32 *edx);
    u64 (*xgetbv0)(void);  // XCR0; asked only when leaf 1 reports OSXSAVE
};
extern const CpuProbe SVAC3D_NATIVE_CPU;

u32 detect_cpu(const CpuProbe &probe);
u32 cpu_support_avx(u32 leaf1_ecx, u64 (*xgetbv0)(void));

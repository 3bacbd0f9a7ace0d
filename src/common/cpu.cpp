/*
 * Builds a word of feature bits from CPUID answers and from the register state the system saves.
 * detect_cpu does the work through a CpuProbe, so the same logic runs on the real processor or on
 * recorded answers. It first asks whether CPUID exists, then reads leaf 0 for the vendor and
 * highest leaf, then leaf 1 for the features. Vendor-specific adjustments come last, because they
 * clear or add bits in a word that is already complete.
 */
#include "common/cpu.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define SVAC3D_X86 1
#endif

namespace {

u64 native_xgetbv0(void)
{
#ifdef SVAC3D_X86
    // Inline rather than _xgetbv, which needs the xsave target on this file.
    u32 lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (u64)hi << 32 | lo;
#else
    return 0;
#endif
}

// Compares exactly 12 bytes, since the vendor text from CPUID has no terminating zero.
bool vendor_is(const char vendor[12], const char *name) { return std::memcmp(vendor, name, 12) == 0; }

} // namespace

i32 SVAC3D_VerifyCpuId(void)
{
#if defined(__x86_64__)
    return 1;
#elif defined(__i386__)
    // A processor with CPUID lets the ID flag (bit 21 of EFLAGS) be toggled.
    u32 before, after;
    // The first push keeps the original flags on the stack for the final popfl, so the toggled ID
    // bit does not outlive the test.
    __asm__ volatile("pushfl\n\t"
                     "pushfl\n\t"
                     "popl %0\n\t"
                     "movl %0, %1\n\t"
                     "xorl $0x200000, %1\n\t"
                     "pushl %1\n\t"
                     "popfl\n\t"
                     "pushfl\n\t"
                     "popl %1\n\t"
                     "popfl"
                     : "=&r"(before), "=&r"(after)
                     :
                     : "cc");
    return ((before ^ after) & 0x200000u) != 0;
#else
    return 0;
#endif
}

void SVAC3D_CpuId(u32 leaf, u32 *eax, u32 *ebx, u32 *ecx, u32 *edx)
{
#ifdef SVAC3D_X86
    unsigned a, b, c, d;
    // *ecx is an input as well as an output, so callers must set it before the call.
    __cpuid_count(leaf, *ecx, a, b, c, d);
    *eax = a, *ebx = b, *ecx = c, *edx = d;
#else
    (void)leaf;
    *eax = *ebx = *ecx = *edx = 0;
#endif
}

u32 cpu_support_avx(u32 leaf1_ecx, u64 (*xgetbv0)(void))
{
    const u32 osxsave = 1u << 27, avx = 1u << 28;
    if ((leaf1_ecx & (osxsave | avx)) != (osxsave | avx)) return 0;
    // XGETBV faults unless the system has enabled it (OSXSAVE).
    const u64 xmm_ymm = 0x6;
    // Both bits are needed: an XCR0 of 0x7 gives 1, while 0x3 (no YMM state) gives 0.
    return (xgetbv0() & xmm_ymm) == xmm_ymm ? 1 : 0;
}

u32 SVAC3D_CpuSupportAVX(u32, u32 leaf1_ecx) { return cpu_support_avx(leaf1_ecx, native_xgetbv0); }

const CpuProbe SVAC3D_NATIVE_CPU = {SVAC3D_VerifyCpuId, SVAC3D_CpuId, native_xgetbv0};

u32 detect_cpu(const CpuProbe &p)
{
    if (!p.verify_cpuid()) return 0;
    u32 max_leaf, b, c = 0, d;
    p.cpuid(0, &max_leaf, &b, &c, &d);
    char vendor[12];
    // The vendor text is spread over EBX, EDX, ECX in that order, not in register order.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    if (max_leaf == 0) return 0;

    u32 eax1, ebx1, ecx1 = 0, edx1;
    p.cpuid(1, &eax1, &ebx1, &ecx1, &edx1);
    if (!(edx1 >> 23 & 1)) return 0;
    const bool sse = edx1 >> 25 & 1, sse2 = edx1 >> 26 & 1;
    // SSE also brings the MMX2 bit, so SSE with SSE2 gives 0xF, and SSE2 alone gives 0x9 (MMX and
    // SSE2).
    u32 f = sse2 ? (sse ? 0xF : 0x9) : (sse ? 0x7 : 0x1);
    if (ecx1 & 1) f |= SVAC3D_CPU_SSE3;
    if (ecx1 >> 9 & 1) f |= SVAC3D_CPU_SSSE3;
    if (ecx1 >> 19 & 1) f |= SVAC3D_CPU_SSE4;
    if (ecx1 >> 20 & 1) f |= SVAC3D_CPU_SSE42;
    if (cpu_support_avx(ecx1, p.xgetbv0)) f |= SVAC3D_CPU_AVX;

    const bool intel = vendor_is(vendor, "GenuineIntel");
    if (intel) {
        // For eax1 = 0x206A7 the family is 6 + 0 = 6 and the model is 0xA | 2 << 4 = 42.
        const u32 family = (eax1 >> 8 & 0xF) + (eax1 >> 20 & 0xFF);
        const u32 model = (eax1 >> 4 & 0xF) | (eax1 >> 16 & 0xF) << 4;
        // Models whose SSE2 and SSE3 are slower than the portable kernels; AVX stays.
        if (family == 6 && (model == 9 || model == 13 || model == 14)) f &= ~(SVAC3D_CPU_SSE2 | SVAC3D_CPU_SSE3);
    }
    if (intel || vendor_is(vendor, "CyrixInstead")) {
        // The field counts units of 8 bytes, so 8 means 64; other sizes than 64 and 32 leave both
        // bits clear.
        const u32 line = (ebx1 >> 8 & 0xFF) * 8;  // CLFLUSH line size
        if (line == 64) f |= SVAC3D_CPU_CACHELINE_64;
        else if (line == 32) f |= SVAC3D_CPU_CACHELINE_32;
    }
    return f;
}

u32 SVAC3D_DetectCpu(void) { return detect_cpu(SVAC3D_NATIVE_CPU); }

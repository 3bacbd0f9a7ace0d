// Processor detection from recorded CPUID and XGETBV answers, and what the
// installers put in the table for each feature word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/cpu.h"
#include "common/kernel_table.h"
#include "common/mem_kernels.h"
#include "support/kernels.h"

namespace {

// CPUID EDX and ECX bits of leaf 1.
constexpr u32 MMX = 1u << 23, SSE = 1u << 25, SSE2 = 1u << 26;
constexpr u32 SSE3 = 1u << 0, SSSE3 = 1u << 9, SSE41 = 1u << 19, SSE42 = 1u << 20, OSXSAVE = 1u << 27,
              AVX = 1u << 28;
constexpr u32 XMM_YMM = 0x6;

// One processor's answers.
struct Answers {
    bool has_cpuid = true;
    u32 max_leaf = 1;
    const char *vendor = "GenuineIntel";
    u32 eax1 = 0, ebx1 = 0, ecx1 = 0, edx1 = 0;
    u64 xcr0 = 0;
};

const Answers *g_cpu = nullptr;
int g_xgetbv_calls = 0;

i32 fake_verify(void) { return g_cpu->has_cpuid; }
void fake_cpuid(u32 leaf, u32 *a, u32 *b, u32 *c, u32 *d)
{
    *a = *b = *c = *d = 0;
    if (leaf == 0) {
        *a = g_cpu->max_leaf;
        std::memcpy(b, g_cpu->vendor, 4);
        std::memcpy(d, g_cpu->vendor + 4, 4);
        std::memcpy(c, g_cpu->vendor + 8, 4);
    } else if (leaf == 1 && g_cpu->max_leaf >= 1) {
        *a = g_cpu->eax1, *b = g_cpu->ebx1, *c = g_cpu->ecx1, *d = g_cpu->edx1;
    }
}
u64 fake_xgetbv0(void)
{
    g_xgetbv_calls++;
    return g_cpu->xcr0;
}

u32 detect(const Answers &a)
{
    g_cpu = &a;
    g_xgetbv_calls = 0;
    return detect_cpu({fake_verify, fake_cpuid, fake_xgetbv0});
}

// Leaf-1 EAX of an Intel family and model, split into base and extended fields.
constexpr u32 signature(u32 family, u32 model)
{
    const u32 ext_family = family > 15 ? family - 15 : 0, base_family = family > 15 ? 15 : family;
    return (ext_family << 20) | ((model >> 4) << 16) | (base_family << 8) | ((model & 0xF) << 4);
}
constexpr u32 clflush_line(u32 bytes) { return (bytes / 8) << 8; }

TEST(CpuDetection, FeatureWordFromTheProcessorsAnswers)
{
    const u32 all_edx = MMX | SSE | SSE2, avx_ecx = OSXSAVE | AVX;
    struct Row {
        const char *what;
        Answers cpu;
        u32 word;
    };
    const Row rows[] = {
        {"no CPUID", {.has_cpuid = false, .edx1 = all_edx}, 0},
        {"no leaf 1", {.max_leaf = 0, .edx1 = all_edx}, 0},
        {"SSE4.1 but MMX reported absent", {.ecx1 = SSE41 | SSE42, .edx1 = SSE | SSE2}, 0},
        {"MMX alone", {.vendor = "AuthenticAMD", .edx1 = MMX}, 0x1},
        {"MMX and SSE", {.vendor = "AuthenticAMD", .edx1 = MMX | SSE}, 0x7},
        {"MMX and SSE2 without SSE", {.vendor = "AuthenticAMD", .edx1 = MMX | SSE2}, 0x9},
        {"MMX, SSE, SSE2", {.vendor = "AuthenticAMD", .edx1 = all_edx}, 0xF},
        {"every ECX extension", {.vendor = "AuthenticAMD", .ecx1 = SSE3 | SSSE3 | SSE41 | SSE42, .edx1 = all_edx},
         0xF | 0x10 | 0x200 | 0x20 | 0x400},
        {"SSE4.1 without SSE2", {.vendor = "AuthenticAMD", .ecx1 = SSE41, .edx1 = MMX | SSE}, 0x27},
        // Intel family 6, models 9, 13 and 14: SSE2 and SSE3 dropped, AVX kept.
        {"family 6 model 9", {.eax1 = signature(6, 9), .ecx1 = SSE3, .edx1 = all_edx}, 0x7},
        {"family 6 model 13", {.eax1 = signature(6, 13), .ecx1 = SSE3 | SSE41, .edx1 = all_edx}, 0x27},
        {"family 6 model 14", {.eax1 = signature(6, 14), .ecx1 = SSE3, .edx1 = all_edx}, 0x7},
        {"family 6 model 13 with AVX",
         {.eax1 = signature(6, 13), .ecx1 = SSE3 | avx_ecx, .edx1 = all_edx, .xcr0 = 0x7},
         0x7 | 0x800},
        {"family 6 model 0x1E: the extended model counts",
         {.eax1 = signature(6, 0x1E), .ecx1 = SSE3, .edx1 = all_edx},
         0x1F},
        {"family 7 model 13: the extended family counts",
         {.eax1 = (1u << 20) | signature(6, 13), .ecx1 = SSE3, .edx1 = all_edx},
         0x1F},
        {"family 6 model 13 of another vendor",
         {.vendor = "AuthenticAMD", .eax1 = signature(6, 13), .ecx1 = SSE3, .edx1 = all_edx},
         0x1F},
        // AVX needs OSXSAVE, the AVX bit and both XMM and YMM state enabled.
        {"AVX with XMM and YMM state", {.vendor = "AuthenticAMD", .ecx1 = avx_ecx, .edx1 = all_edx, .xcr0 = XMM_YMM},
         0xF | 0x800},
        {"AVX without YMM state", {.vendor = "AuthenticAMD", .ecx1 = avx_ecx, .edx1 = all_edx, .xcr0 = 0x3}, 0xF},
        {"AVX without XMM state", {.vendor = "AuthenticAMD", .ecx1 = avx_ecx, .edx1 = all_edx, .xcr0 = 0x5}, 0xF},
        {"AVX without OSXSAVE", {.vendor = "AuthenticAMD", .ecx1 = AVX, .edx1 = all_edx, .xcr0 = XMM_YMM}, 0xF},
        {"OSXSAVE without AVX", {.vendor = "AuthenticAMD", .ecx1 = OSXSAVE, .edx1 = all_edx, .xcr0 = XMM_YMM}, 0xF},
        {"AVX without SSE2", {.vendor = "AuthenticAMD", .ecx1 = avx_ecx, .edx1 = MMX | SSE, .xcr0 = XMM_YMM},
         0x7 | 0x800},
        // Cache-line bits: Intel and Cyrix only, 32 or 64 bytes only.
        {"Intel, 64-byte lines", {.ebx1 = clflush_line(64), .edx1 = all_edx}, 0x4000000F},
        {"Intel, 32-byte lines", {.ebx1 = clflush_line(32), .edx1 = all_edx}, 0x2000000F},
        {"Intel, 128-byte lines", {.ebx1 = clflush_line(128), .edx1 = all_edx}, 0xF},
        {"Cyrix, 32-byte lines", {.vendor = "CyrixInstead", .ebx1 = clflush_line(32), .edx1 = MMX}, 0x20000001},
        {"Cyrix, 64-byte lines", {.vendor = "CyrixInstead", .ebx1 = clflush_line(64), .edx1 = MMX}, 0x40000001},
        {"AMD, 64-byte lines", {.vendor = "AuthenticAMD", .ebx1 = clflush_line(64), .edx1 = all_edx}, 0xF},
        {"a vendor string one letter off", {.vendor = "GenuineIntek", .ebx1 = clflush_line(64), .edx1 = all_edx},
         0xF},
    };
    for (const Row &r : rows) EXPECT_EQ(detect(r.cpu), r.word) << r.what;
}

// XGETBV faults unless the system has set OSXSAVE: it must not be asked then.
TEST(CpuDetection, AsksXgetbvOnlyWithOsxsaveAndAvx)
{
    struct Row {
        u32 ecx1;
        int calls;
    };
    const Row rows[] = {{0, 0}, {AVX, 0}, {OSXSAVE, 0}, {OSXSAVE | AVX, 1}};
    for (const Row &r : rows) {
        const Answers cpu{.ecx1 = r.ecx1, .edx1 = MMX | SSE | SSE2, .xcr0 = XMM_YMM};
        detect(cpu);
        EXPECT_EQ(g_xgetbv_calls, r.calls) << std::hex << r.ecx1;
    }
}

// The processor's own answers agree with the compiler's view of it. On 32-bit
// x86 this also runs the ID-flag test, which any processor that runs the suite passes.
TEST(CpuDetection, ThisProcessor)
{
    const u32 word = SVAC3D_DetectCpu();
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(SVAC3D_VerifyCpuId(), 1);
    __builtin_cpu_init();
    EXPECT_EQ((word & SVAC3D_CPU_SSE4) != 0, __builtin_cpu_supports("sse4.1") != 0);
    EXPECT_EQ((word & SVAC3D_CPU_AVX) != 0, __builtin_cpu_supports("avx") != 0);
    u32 a, b, c = 0, d;
    SVAC3D_CpuId(0, &a, &b, &c, &d);
    EXPECT_GE(a, 1u) << "maximum leaf";
#else
    EXPECT_EQ(word, 0u);
#endif
}

// Which slots each feature word moves off their portable kernels: the SSE4.1
// families, the SSE2 memory kernels, the AVX ones over them (the unaligned copy
// has none). Slots 40-99 belong to the motion-compensation family, and are not
// looked at here.
TEST(KernelInstallation, SlotsThatLeaveThePortableKernelPerFeatureWord)
{
    const std::string sse4 = "0 1 2 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 100 101";
    struct Row {
        const char *what;
        u32 flags;
        std::string slots;
    };
    const Row rows[] = {
        {"none", 0, ""},
        {"MMX, SSE", SVAC3D_CPU_MMX | SVAC3D_CPU_MMX2 | SVAC3D_CPU_SSE, ""},
        {"SSE4.1 without SSE2", 0x27, sse4},
        {"SSE2 only", 0xF, "104 105 106 107"},
        {"AVX only", SVAC3D_CPU_AVX, "104 105 107"},
        {"everything", 0xF | SVAC3D_CPU_SSE4 | SVAC3D_CPU_AVX, sse4 + " 104 105 106 107"},
    };
    const SVAC3D_FXN_TABLE portable = test::portable_kernels();
    auto slot = [](const SVAC3D_FXN_TABLE &t, int i) { return reinterpret_cast<void *const *>(&t)[i]; };
    for (const Row &r : rows) {
        SVAC3D_FXN_TABLE t;
        install_kernels(&t, r.flags);
        std::string moved;
        for (int i = 0; i < FXN_TABLE_SLOTS; i++) {
            if ((i >= 40 && i < 100) || slot(t, i) == slot(portable, i)) continue;
            if (!moved.empty()) moved += ' ';
            moved += std::to_string(i);
        }
        EXPECT_EQ(moved, r.slots) << r.what;
    }
}

// AVX forms replace the SSE2 ones wherever both exist, and without the YMM state
// the SSE2 forms stay.
TEST(KernelInstallation, AvxFormsWinOverSse2)
{
    const u32 avx_cpu = detect({.vendor = "AuthenticAMD", .ecx1 = OSXSAVE | AVX, .edx1 = MMX | SSE | SSE2,
                                .xcr0 = XMM_YMM});
    const u32 no_ymm = detect({.vendor = "AuthenticAMD", .ecx1 = OSXSAVE | AVX, .edx1 = MMX | SSE | SSE2,
                               .xcr0 = 0x3});
    SVAC3D_FXN_TABLE both, sse2_only, avx_only, sse2;
    install_kernels(&both, avx_cpu);
    install_kernels(&sse2_only, no_ymm);
    install_kernels(&avx_only, SVAC3D_CPU_AVX);
    install_kernels(&sse2, SVAC3D_CPU_SSE2);
    EXPECT_EQ(both.PixExtendBorderFxn, avx_only.PixExtendBorderFxn);
    EXPECT_EQ(both.MemCopy2d2dFxn, avx_only.MemCopy2d2dFxn);
    EXPECT_EQ(both.MemsetZeroFxn, avx_only.MemsetZeroFxn);
    EXPECT_EQ(both.MemCopy2d2dUnAlignedFxn, sse2.MemCopy2d2dUnAlignedFxn);
    EXPECT_NE(avx_only.PixExtendBorderFxn, sse2.PixExtendBorderFxn);
    for (int i = 104; i < 108; i++)
        EXPECT_EQ(reinterpret_cast<void **>(&sse2_only)[i], reinterpret_cast<void **>(&sse2)[i]) << "slot " << i;
}

} // namespace

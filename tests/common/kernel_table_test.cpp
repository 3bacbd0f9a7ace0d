/*
 * Views the kernel table as a flat array of pointers, so that a slot number can stand for a
 * member, and checks how that array is filled and indexed. The first tests run the installers on
 * tables with a known fill and look at which slots changed or stayed empty. Another compares the
 * table inside a newly created decoder with one built from the same detected feature word. The
 * last turns member addresses back into slot numbers, pinning the layout that the index helpers
 * rely on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "common/cpu.h"
#include "common/kernel_table.h"
#include "common/mem_kernels.h"
#include "dec_obj.h"
#include "support/host.h"

namespace {

using Slots = void *const *;
// Holds only while the table consists of pointer-sized members with no padding; any other member
// would shift the slot numbers after it.
Slots slots(const SVAC3D_FXN_TABLE &t) { return reinterpret_cast<Slots>(&t); }

TEST(KernelTable, NoFlagsKeepEveryPortableKernel)
{
    SVAC3D_FXN_TABLE t;
    // Zeroed first, so a slot the installers skip shows up as null in the loop below.
    std::memset(&t, 0, sizeof t);
    install_kernels(&t, 0);
    for (int i = 0; i < FXN_TABLE_SLOTS; i++) EXPECT_NE(slots(t)[i], nullptr) << "slot " << i << " empty";
    EXPECT_EQ(t.PixExtendBorderFxn, &PixExtendBorder);
    EXPECT_EQ(t.MemCopy2d2dFxn, &MemCopy2d2d);
    EXPECT_EQ(t.MemCopy2d2dUnAlignedFxn, &MemCopy2d2d);
    EXPECT_EQ(t.MemsetZeroFxn, &memset_zero);
}

TEST(KernelTable, InstallerFamiliesCoverEverySlotOnce)
{
    int owner[FXN_TABLE_SLOTS];
    // -1 means unowned, since 0 is already the index of the first installer.
    std::fill(std::begin(owner), std::end(owner), -1);
    for (int k = 0; k < KERNEL_INSTALLER_COUNT; k++) {
        const KernelInstaller &in = KERNEL_INSTALLERS[k];
        for (int s = in.first_slot; s < in.first_slot + in.slot_count; s++) {
            // Must be a fatal assertion: it returns before owner[s] is indexed out of bounds.
            ASSERT_TRUE(s >= 0 && s < FXN_TABLE_SLOTS) << in.name;
            EXPECT_EQ(owner[s], -1) << "slot " << s << " in two families";
            owner[s] = k;
        }
    }
    for (int s = 0; s < FXN_TABLE_SLOTS; s++) EXPECT_NE(owner[s], -1) << "slot " << s << " in no family";
}

// Whatever the feature word, an installer writes only its own family's slots,
// and with no flag it writes none.
TEST(KernelTable, InstallersWriteOnlyTheirSlots)
{
    const u32 words[] = {0,
                         SVAC3D_CPU_SSE2,
                         SVAC3D_CPU_SSE4,
                         SVAC3D_CPU_AVX,
                         SVAC3D_CPU_MMX | SVAC3D_CPU_SSE | SVAC3D_CPU_SSE2 | SVAC3D_CPU_SSE4 | SVAC3D_CPU_AVX,
                         0xFFFFFFFFu};
    for (const KernelInstaller &in : KERNEL_INSTALLERS) {
        for (u32 flags : words) {
            SVAC3D_FXN_TABLE before, t;
            // A non-null fill also exposes an installer that writes null. These pointers are only
            // compared, never called.
            std::memset(&before, 0xA5, sizeof before);
            t = before;
            in.install(&t, flags);
            for (int s = 0; s < FXN_TABLE_SLOTS; s++) {
                // Own slots go unchecked when a flag is set, because an installer may either
                // replace or leave them.
                const bool own = s >= in.first_slot && s < in.first_slot + in.slot_count;
                if (!own || flags == 0) {
                    EXPECT_EQ(slots(t)[s], slots(before)[s]) << in.name << " flags " << std::hex << flags
                                                             << std::dec << " wrote slot " << s;
                }
            }
        }
    }
}

TEST(KernelTable, CreationInstallsTheKernelsOfThisProcessor)
{
    test::Host host;
    SVAC3D_INIT_PARAM p = host.param();
    void *h = nullptr;
    ASSERT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
    auto *dec = static_cast<svac3d_dec_obj *>(h);
    SVAC3D_FXN_TABLE want;
    std::memset(&want, 0, sizeof want);
    install_kernels(&want, SVAC3D_DetectCpu());
    EXPECT_EQ(dec->cpu_flags, SVAC3D_DetectCpu());
    for (int i = 0; i < FXN_TABLE_SLOTS; i++) EXPECT_EQ(slots(dec->FxnTable)[i], slots(want)[i]) << "slot " << i;
    svac3d_destroy(h);
}

TEST(KernelTable, IndexRules)
{
    // Slot numbers as the decoder computes them: group base + index.
    const SVAC3D_FXN_TABLE *t = nullptr;
    // Captures t by reference, so it sees the storage address assigned below rather than the
    // initial null. With 8-byte pointers, a byte offset of 96 gives slot 12.
    auto slot = [&](const void *p) { return (int)(((uintptr_t)p - (uintptr_t)t) / sizeof(void *)); };
    struct SizeRow {
        int log2, ver, pcm, itrans;
    };
    const SizeRow sizes[] = {{2, 12, 8, 4}, {3, 13, 9, 5}, {4, 14, 10, 6}, {5, 15, 11, 7}};
    // Only member addresses are taken from this storage, so no kernels need installing.
    alignas(SVAC3D_FXN_TABLE) static unsigned char storage[sizeof(SVAC3D_FXN_TABLE)];
    t = reinterpret_cast<const SVAC3D_FXN_TABLE *>(storage);
    for (const SizeRow &r : sizes) {
        EXPECT_EQ(slot(&t->IntraVerFxn[kt_size_idx(r.log2)]), r.ver);
        EXPECT_EQ(slot(&t->IntraPcmFxn[kt_size_idx(r.log2)]), r.pcm);
        EXPECT_EQ(slot(&t->ITransFxn[kt_size_idx(r.log2)]), r.itrans);
        EXPECT_EQ(slot(&t->IntraAng18Fxn[kt_size_idx(r.log2)]), 36 + r.log2 - 2);
    }
    struct McRow {
        int fx, fy, luma;
    };
    // Name digits are horizontal then vertical: QuarterPelUnWp12 is fx 1, fy 2.
    const McRow mc[] = {{0, 0, 40}, {0, 3, 43}, {1, 0, 44}, {1, 2, 46}, {2, 1, 49}, {3, 0, 52}, {3, 3, 55}};
    for (const McRow &r : mc) {
        EXPECT_EQ(slot(&t->QuarterPelUnWpFxn[kt_luma_mc_idx(r.fx, r.fy)]), r.luma);
        EXPECT_EQ(slot(&t->QuarterPelWpAvgFxn[kt_luma_mc_idx(r.fx, r.fy)]), r.luma + 36);
    }
    struct ChromaRow {
        int fx, fy, slot;
    };
    // Only whether each fraction is zero matters: 1,1 and 7,3 share slot 59, while 5,0 takes 57
    // and 0,7 takes 58.
    const ChromaRow chroma[] = {{0, 0, 56}, {5, 0, 57}, {0, 7, 58}, {1, 1, 59}, {7, 3, 59}};
    for (const ChromaRow &r : chroma) {
        EXPECT_EQ(slot(&t->EighthPelUnWpFxn[kt_chroma_mc_idx(r.fx, r.fy)]), r.slot);
        EXPECT_EQ(slot(&t->EighthPelWpAvgFxn[kt_chroma_mc_idx(r.fx, r.fy)]), r.slot + 40);
    }
    EXPECT_EQ(slot(&t->DbLumaVerFxn), 100);
    EXPECT_EQ(slot(&t->MemsetZeroFxn), 107);
}

} // namespace

#include <gtest/gtest.h>

#include <cstring>

#include "common/cpu.h"
#include "common/kernel_table.h"
#include "common/mem_kernels.h"
#include "dec_obj.h"
#include "support/host.h"

namespace {

void run_installers(SVAC3D_FXN_TABLE *t, u32 flags)
{
    SVAC3D_InitDbFxn(t, flags);
    SVAC3D_InitSaoFxn_X86(t, flags);
    SVAC3D_InitIntraFxn_X86(t, flags);
    SVAC3D_InitInterFxn_X86(t, flags);
    SVAC3D_InitIqItFxn_X86(t, flags);
    SVAC3D_InitBorderExtendFxn_X86(t, flags);
    SVAC3D_InitMemFxn_X86(t, flags);
}

TEST(KernelTable, NoFlagsKeepEveryPortableKernel)
{
    SVAC3D_FXN_TABLE portable, installed;
    std::memset(&portable, 0, sizeof portable);
    svac3d_fill_portable_kernels(&portable);
    void *const *slot = reinterpret_cast<void *const *>(&portable);
    for (int i = 0; i < FXN_TABLE_SLOTS; i++) EXPECT_NE(slot[i], nullptr) << "slot " << i << " empty";
    installed = portable;
    run_installers(&installed, 0);
    EXPECT_EQ(std::memcmp(&portable, &installed, sizeof portable), 0);
    EXPECT_EQ(portable.PixExtendBorderFxn, &PixExtendBorder);
    EXPECT_EQ(portable.MemCopy2d2dFxn, &MemCopy2d2d);
    EXPECT_EQ(portable.MemCopy2d2dUnAlignedFxn, &MemCopy2d2d);
    EXPECT_EQ(portable.MemsetZeroFxn, &memset_zero);
}

TEST(KernelTable, CreationFillsEverySlot)
{
    test::Host host;
    SVAC3D_INIT_PARAM p = host.param();
    void *h = nullptr;
    ASSERT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
    auto *dec = static_cast<svac3d_dec_obj *>(h);
    void *const *slot = reinterpret_cast<void *const *>(&dec->FxnTable);
    for (int i = 0; i < FXN_TABLE_SLOTS; i++) EXPECT_NE(slot[i], nullptr) << "slot " << i;
    svac3d_destroy(h);
}

TEST(KernelTable, IndexRules)
{
    // Slot numbers as the decoder computes them: group base + index.
    const SVAC3D_FXN_TABLE *t = nullptr;
    auto slot = [&](const void *p) { return (int)(((uintptr_t)p - (uintptr_t)t) / sizeof(void *)); };
    struct SizeRow {
        int log2, ver, pcm, itrans;
    };
    const SizeRow sizes[] = {{2, 12, 8, 4}, {3, 13, 9, 5}, {4, 14, 10, 6}, {5, 15, 11, 7}};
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
    const ChromaRow chroma[] = {{0, 0, 56}, {5, 0, 57}, {0, 7, 58}, {1, 1, 59}, {7, 3, 59}};
    for (const ChromaRow &r : chroma) {
        EXPECT_EQ(slot(&t->EighthPelUnWpFxn[kt_chroma_mc_idx(r.fx, r.fy)]), r.slot);
        EXPECT_EQ(slot(&t->EighthPelWpAvgFxn[kt_chroma_mc_idx(r.fx, r.fy)]), r.slot + 40);
    }
    EXPECT_EQ(slot(&t->DbLumaVerFxn), 100);
    EXPECT_EQ(slot(&t->MemsetZeroFxn), 107);
}

} // namespace

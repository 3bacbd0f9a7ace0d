/*
 * Tests the kernel checker itself: that it passes kernels that agree and reports the ones that
 * don't. Each test builds a table of kernel pointers with kernels_at, hands a reference table and
 * a second table to check_tables, and inspects the returned Report. To plant a fault, a test
 * copies the portable table and overwrites one slot with a wrapper that calls or imitates the real
 * kernel and then misbehaves in one known way. Bad writes and wrong results must come back as text
 * in the report, while bad reads must end a child process with a message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "checkasm/checkasm.h"
#include "common/cpu.h"
#include "common/mem_kernels.h"
#include "inter/luma_mc.h"
#include "intra/ipred.h"
#include "loopfilter/sao_kernels.h"
#include "residual/itrans.h"

namespace {

using checkasm::Report;

// Treats the table as a flat array of pointers, so slot 13 starts at byte 13 * sizeof(void *).
// Copying the bytes avoids needing the member's own function type. The slot isn't range-checked,
// so it must be below FXN_TABLE_SLOTS.
void set_slot(SVAC3D_FXN_TABLE &t, int slot, void *kernel)
{
    std::memcpy(reinterpret_cast<char *>(&t) + slot * sizeof(void *), &kernel, sizeof kernel);
}

std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &f : v) s += f + "\n";
    return s;
}

TEST(KernelCheck, GroupsCoverEverySlotOnce)
{
    // Counts how many groups claim each slot: 0 is a gap and 2 an overlap. A group running past
    // the table makes at() throw instead of writing beyond the vector.
    std::vector<int> owner(FXN_TABLE_SLOTS, 0);
    for (const checkasm::SlotGroup &g : checkasm::slot_groups()) {
        for (int s = g.first; s < g.first + g.count; s++) owner.at(s)++;
        EXPECT_TRUE(g.check || g.unchecked) << g.name;
    }
    for (int s = 0; s < FXN_TABLE_SLOTS; s++) EXPECT_EQ(owner[s], 1) << checkasm::slot_name(s);
}

// Every portable kernel against itself: deterministic kernels that read only the
// margins their groups declare give no failure, although the guards differ
// between the two runs.
TEST(KernelCheck, PortableKernelsPassAgainstThemselves)
{
    const SVAC3D_FXN_TABLE t = checkasm::kernels_at(0);
    checkasm::Options opt;
    // Only slots whose pointers differ are checked by default; with the same table on both sides
    // that would be none.
    opt.all_slots = true;
    const Report r = checkasm::check_tables(t, t, opt);
    EXPECT_EQ(r.failures, std::vector<std::string>{}) << joined(r.failures);
    EXPECT_EQ((int)r.checked.size(), FXN_TABLE_SLOTS - 1) << "all but the never-called slot 3";
}

// The SIMD tiers this processor can run, each against the portable table.
TEST(KernelCheck, EveryTierOfThisProcessorMatchesThePortableKernels)
{
    const u32 cpu = checkasm::runnable_flags();
    const u32 tiers[] = {SVAC3D_CPU_SSE2, SVAC3D_CPU_SSE4, SVAC3D_CPU_AVX, SVAC3D_CPU_SSE2 | SVAC3D_CPU_SSE4, cpu};
    const SVAC3D_FXN_TABLE portable = checkasm::kernels_at(0);
    for (u32 tier : tiers) {
        // Masking with the processor's flags keeps out kernels it can't run. A tier it lacks
        // entirely becomes flags 0, which compares the portable table with itself.
        const Report r = checkasm::check_tables(portable, checkasm::kernels_at(cpu & tier));
        EXPECT_EQ(r.failures, std::vector<std::string>{}) << "flags " << std::hex << (cpu & tier) << "\n"
                                                          << joined(r.failures);
    }
}

// Broken copies of portable kernels, as a SIMD kernel might break.
void ver8_past_last_row(const u8 *top, u32 stride, u8 *dst)
{
    svac3_intra_verpred8(top, stride, dst);
    // Column 8 of row 7 is the first sample right of the last row. The XOR changes the byte
    // whatever value it held, so the fault can't be hidden by chance.
    dst[7 * stride + 8] ^= 0xFF;
}
void ver8_one_wrong_sample(const u8 *top, u32 stride, u8 *dst)
{
    svac3_intra_verpred8(top, stride, dst);
    dst[2 * stride + 3]++;
}
void bil4_writes_top(const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    svac3_intra_bilpred4(top, left, stride, dst);
    // Index 5 lies beyond the 4 samples directly above the block, so the checker has to compare
    // the rest of the input too.
    const_cast<u8 *>(top)[5] ^= 1;
}
void itrans4_stores_8_per_row(u32 stride, const i16 *coef, u8 *dst)
{
    svac3_itrans4(stride, coef, dst);
    // Column 4 stays intact and column 5 changes in every row; the expected report names the first
    // of these, (5, 0).
    for (int y = 0; y < 4; y++) dst[y * stride + 5] ^= 0x10;
}
// Reads 8 samples past the window that a twin may read.
void qpel11_reads_too_far(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    QuarterPelUnWp11(dst, dst_stride, src, src_stride, w, h);
    // Columns needed to fill the last group of 8: a width of 10 gives 6. The read below is then at
    // column 10 + 4 + 6 + 8 = 28. Its value comes from guard data that differs between the two
    // runs, so mixing it into dst[0] shows up as a wrong sample.
    const int wide = (w + 7) / 8 * 8 - w;
    dst[0] ^= src[w + 4 + wide + 8];
}
// The copy in whole 16-byte pieces of each row: samples right of an 8-wide block.
void qpel00_copies_16(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    // A width of 16 stays 16 and does no harm, so the 16x16 cases can't expose this; a width of 1
    // stores 15 samples too many per row.
    const int w16 = (w + 15) / 16 * 16;
    for (int y = 0; y < h; y++) std::memcpy(dst + y * dst_stride, src + y * src_stride, (size_t)w16);
}
// The first-list copy as its twin does it: whole groups of 8 values per row.
void qpel_wp00_whole_groups(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    if (w <= 0 || h <= 0) return;
    const int w8 = (w + 7) / 8 * 8;
    // The largest value is 64 * 255 = 16320, which fits an i16.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w8; x++) tmp[y * tmp_stride + x] = (i16)(64 * src[y * src_stride + x]);
}
void qpel_wp00_one_past(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h)
{
    // Needed here as well as in the called function: for an empty block the extra store below
    // would go through a pointer that may lead into no-access memory.
    if (w <= 0 || h <= 0) return;
    qpel_wp00_whole_groups(tmp, tmp_stride, src, src_stride, w, h);
    // First value after the permitted groups, in the last row: column 16 for widths 9 to 16.
    tmp[(h - 1) * tmp_stride + (w + 7) / 8 * 8] ^= 1;
}
// Gives wrong samples unless its rows are aligned, which no group promises.
void pcm16_needs_alignment(u32 stride, const i16 *samples, u8 *dst)
{
    GetRecFromPcm16x16(stride, samples, dst);
    if ((uintptr_t)dst % 16 || stride % 16) dst[0] ^= 1;
}
i32 zero_one_too_many(void *dst, size_t dst_max, size_t len) { return memset_zero(dst, dst_max, len + 1); }
// The samples come out right; only the record differs afterwards, so comparing the output alone
// would miss it.
i32 band_changes_record(u8 *blk, i32 stride, svac3_sao_param *param, i32 w, i32 h, i32 comp)
{
    sao_band_filter_curr_blk(blk, stride, param, w, h, comp);
    param->bo_start[comp] ^= 1;
    return 0;
}

TEST(KernelCheck, PlantedFaultsAreNamed)
{
    struct Fault {
        const char *what;
        int slot;
        void *kernel;
        std::vector<std::string> message;  // parts of the failure; none: must pass
    };
    // Casts kernels of different signatures to one pointer type so that they fit in a single
    // array.
    auto k = [](auto f) { return reinterpret_cast<void *>(f); };
    const Fault faults[] = {
        {"a byte past the last row", 13, k(ver8_past_last_row),
         {"IntraVerFxn[1] (slot 13), twin", "dst (8x8, stride ", "written outside the block at (8, 7)"}},
        {"one wrong sample", 13, k(ver8_one_wrong_sample), {"dst (8x8, stride ", "differs at (3, 2): reference "}},
        {"a write to an input", 20, k(bil4_writes_top), {"IntraBilFxn[0] (slot 20)", "input top", "written at (5, 0)"}},
        {"a store past the rows of a 4x4 block", 4, k(itrans4_stores_8_per_row),
         {"ITransFxn[0] (slot 4)", "written outside the block at (5, 0)"}},
        {"a read past the window", 45, k(qpel11_reads_too_far),
         {"QuarterPelUnWpFxn[5] (slot 45)", "differs at (0, 0)"}},
        {"samples stored right of the block", 40, k(qpel00_copies_16),
         {"QuarterPelUnWpFxn[0] (slot 40), twin", "written outside the block"}},
        {"a twin's allowed wider store", 60, k(qpel_wp00_whole_groups), {}},
        {"one value past the allowed store", 60, k(qpel_wp00_one_past), {"QuarterPelWpFxn[0]", "written outside"}},
        {"a twin that needs aligned rows", 10, k(pcm16_needs_alignment), {"IntraPcmFxn[2] (slot 10)", "differs at"}},
        {"a zero fill one byte too long", 107, k(zero_one_too_many), {"MemsetZeroFxn (slot 107)", "written outside"}},
        {"a change to the parameter record", 0, k(band_changes_record), {"SaoBandFxn", "changed the parameter record"}},
    };
    const SVAC3D_FXN_TABLE portable = checkasm::kernels_at(0);
    checkasm::Options unfenced;  // a write past the last row faults in a fenced buffer
    unfenced.fences = false;
    for (const Fault &f : faults) {
        // A fresh copy for each fault, so that exactly one slot differs from the portable table
        // and the check of r.checked below holds.
        SVAC3D_FXN_TABLE broken = portable;
        set_slot(broken, f.slot, f.kernel);
        const Report r = checkasm::check_tables(portable, broken, unfenced);
        EXPECT_EQ(r.checked, std::vector<int>{f.slot}) << f.what;
        if (f.message.empty()) {
            EXPECT_EQ(r.failures, std::vector<std::string>{}) << f.what << "\n" << joined(r.failures);
            continue;
        }
        // Must be an ASSERT, because failures[0] is read next; it also ends the test, leaving
        // later faults untried.
        ASSERT_EQ(r.failures.size(), 1u) << f.what;
        for (const std::string &part : f.message)
            EXPECT_NE(r.failures[0].find(part), std::string::npos) << f.what << ": no \"" << part << "\" in\n"
                                                                   << r.failures[0];
    }
}

// Reads that change nothing but pass the end or the start of a buffer: in a
// fenced case they fault, and the case is named.
void itrans4_reads_past_rows(u32 stride, const i16 *coef, u8 *dst)
{
    svac3_itrans4(stride, coef, dst);
    // The volatile access keeps the compiler from dropping a read whose value is unused. Column 4
    // is just right of the block; in row 3 it can lie past the end of the buffer, while in earlier
    // rows it usually falls in the gap between rows.
    for (int y = 0; y < 4; y++) (void)*(volatile const u8 *)(dst + y * stride + 4);
}
i32 band_reads_16(u8 *blk, i32 stride, svac3_sao_param *param, i32 w, i32 h, i32 comp)
{
    // Touches the last byte of a 16-byte load that starts 4 samples before the row's end: for a
    // width of 8, column 4 + 15 = 19.
    for (i32 y = 0; y < h; y++) (void)*(volatile const u8 *)(blk + y * stride + w - 4 + 15);
    return sao_band_filter_curr_blk(blk, stride, param, w, h, comp);
}
// Reads the sample left of the block without consulting border, so it faults when src is the first
// byte after a no-access page.
i32 edge_reads_left_column(u8 *dst, const u8 *src, i32 stride, svac3_sao_param *param, const u32 *border, i32 w,
                           i32 h, i32 comp)
{
    (void)*(volatile const u8 *)(src - 1);
    return sao_edge_filter_curr_blk(dst, src, stride, param, border, w, h, comp);
}

// Runs with the default options, since the fences must be on for these reads to fault. On other
// than Unix systems the body is empty and the test passes without checking anything.
TEST(KernelCheckDeathTest, ReadsPastAFencedBufferAreNamed)
{
#if defined(__unix__)
    // This style starts the test program anew for each death test instead of continuing from a
    // bare fork, which is safer if threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Fault {
        int slot;
        void *kernel;
        // A regular expression searched for in the child's error output, hence the escaped
        // brackets and parentheses.
        const char *message;
    };
    auto k = [](auto f) { return reinterpret_cast<void *>(f); };
    const Fault faults[] = {
        {4, k(itrans4_reads_past_rows), "memory fault past a fenced buffer.*ITransFxn\\[0\\] \\(slot 4\\), twin, case"},
        {0, k(band_reads_16), "memory fault past a fenced buffer.*SaoBandFxn"},
        {1, k(edge_reads_left_column), "memory fault past a fenced buffer.*SaoEdgeFxn"},
    };
    const SVAC3D_FXN_TABLE portable = checkasm::kernels_at(0);
    for (const Fault &f : faults) {
        SVAC3D_FXN_TABLE broken = portable;
        set_slot(broken, f.slot, f.kernel);
        // The statement runs in a child process, so the fault ends only that process and the loop
        // goes on to the next kernel.
        EXPECT_DEATH(checkasm::check_tables(portable, broken), f.message);
    }
#endif
}

TEST(KernelCheck, BenchModeTimesBothKernels)
{
    const SVAC3D_FXN_TABLE t = checkasm::kernels_at(0);
    checkasm::Options opt;
    opt.all_slots = true;
    opt.bench = true;
    // A tiny time budget keeps the test short; it only has to show that both kernels were timed,
    // not how fast they are.
    opt.bench_ns = 1000;
    opt.only = "IntraHorFxn";
    const Report r = checkasm::check_tables(t, t, opt);
    // The name filter should leave the 4 slots of this one group, with one timing each.
    ASSERT_EQ(r.timings.size(), 4u);
    for (const checkasm::Timing &tm : r.timings) {
        EXPECT_GT(tm.ref_ns, 0) << checkasm::slot_name(tm.slot);
        EXPECT_GT(tm.test_ns, 0) << checkasm::slot_name(tm.slot);
    }
}

} // namespace

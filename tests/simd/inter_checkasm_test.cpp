// The kernel checker's motion-compensation groups against the faults a SIMD form of
// these kernels is prone to: each broken twin, put into a copy of the portable table,
// must be reported for its slot (or, where it touches memory no access may reach,
// stop the program naming the case).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "checkasm/checkasm.h"
#include "inter/bipred_mc.h"
#include "inter/chroma_mc.h"
#include "inter/luma_mc.h"
#include "inter/mc_filter.h"

namespace {

void set_slot(SVAC3D_FXN_TABLE &t, int slot, void *kernel)
{
    std::memcpy(reinterpret_cast<char *>(&t) + slot * sizeof(void *), &kernel, sizeof kernel);
}

// The chroma copy as first described, where it differs from the portable one: for
// w = 0 and h > 0 it moves 8 bytes a row of an empty block.
void chroma_copy_writes_empty_rows(u8 *dst, i32 ds, const u8 *src, i32 ss, i32 w, i32 h, i32, i32)
{
    if (w == 0 && h > 0)
        for (i32 y = 0; y < h; y++) std::memcpy(dst + y * ds, src + y * ss, 8);
    EighthPelUnWp00(dst, ds, src, ss, w, h, 0, 0);
}
// The vertical chroma kernel making two rows per step for an odd height: a row below
// the block.
void chroma_ver_row_below(u8 *dst, i32 ds, const u8 *src, i32 ss, i32 w, i32 h, i32 fx, i32 fy)
{
    EighthPelUnWp0y(dst, ds, src, ss, w, h, fx, fy);
    if (w > 0 && h > 0 && h % 2) std::memcpy(dst + h * ds, dst + (h - 1) * ds, (size_t)w);
}
// The half/half luma kernel wrapping its second-pass value to 16 bits instead of
// saturating it: the sums past 32767 turn negative.
void luma22_wraps(u8 *dst, i32 ds, const u8 *src, i32 ss, i32 w, i32 h)
{
    if (w <= 0 || h <= 0) return;
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            i32 s = 0;
            for (int j = 0; j < 8; j++) {
                i32 t = 0;
                for (int k = 0; k < 8; k++) t += I_QPEL_COEFF[1][k] * src[(y + j - 3) * ss + x + k - 3];
                s += I_QPEL_COEFF[1][j] * t;
            }
            const i32 u = (i16)(s >> 6);
            dst[y * ds + x] = (u8)std::clamp((u + 32) >> 6, 0, 255);
        }
}
// A horizontal luma kernel loading one byte past the last source column its twin may
// read, in its last row, without using it: only a window at a plane's end shows it.
void luma10_loads_past_window(u8 *dst, i32 ds, const u8 *src, i32 ss, i32 w, i32 h)
{
    QuarterPelUnWp10(dst, ds, src, ss, w, h);
    if (w <= 0 || h <= 0) return;
    const volatile u8 *p = src + (ptrdiff_t)(h - 1) * ss + (w + 7) / 8 * 8 + 4;
    (void)*p;
}
// A vertical luma kernel loading the row below its window, unused.
void luma01_loads_row_below(u8 *dst, i32 ds, const u8 *src, i32 ss, i32 w, i32 h)
{
    QuarterPelUnWp01(dst, ds, src, ss, w, h);
    if (w <= 0 || h <= 0) return;
    const volatile u8 *p = src + (ptrdiff_t)(h + 4) * ss;
    (void)*p;
}
// An averaging kernel loading the first-list value after the width rounded up to 8
// in the last row, unused.
void avg00_loads_past_tmp(u8 *dst, i32 ds, const u8 *src, i32 ss, const i16 *tmp, i32 w, i32 h, i32 biased)
{
    QuarterPelWpAvg00(dst, ds, src, ss, tmp, w, h, biased);
    if (w <= 0 || h <= 0) return;
    const volatile i16 *p = tmp + 64 * (h - 1) + (w + 7) / 8 * 8;
    (void)*p;
}
// Averages that take only a flag of 1 as biased.
void avg00_flag_one_only(u8 *dst, i32 ds, const u8 *src, i32 ss, const i16 *tmp, i32 w, i32 h, i32 biased)
{
    QuarterPelWpAvg00(dst, ds, src, ss, tmp, w, h, biased == 1);
}
// Averages formed in 16 bits with wrap-around.
void chroma_avg00_adds_in_16_bits(u8 *dst, i32 ds, const u8 *src, i32 ss, const i16 *tmp, i32 w, i32 h, i32, i32)
{
    if (w <= 0 || h <= 0) return;
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            const i16 sum = (i16)(64 * src[y * ss + x] + tmp[64 * y + x] + 64);
            dst[y * ds + x] = (u8)std::clamp(sum >> 7, 0, 255);
        }
}
// A first-list kernel storing the values of a row up to 16 for every width.
void first01_stores_16(i16 *tmp, i32 ts, const u8 *src, i32 ss, i32 w, i32 h)
{
    if (w <= 0 || h <= 0) return;
    QuarterPelWp01(tmp, ts, src, ss, std::max(w, 16), h);
}
// The 0y chroma kernel reading fx for its taps, as a slip between the two fractions.
void chroma_ver_reads_fx(u8 *dst, i32 ds, const u8 *src, i32 ss, i32 w, i32 h, i32 fx, i32 fy)
{
    EighthPelUnWp0y(dst, ds, src, ss, w, h, fx, fy == 4 ? 3 : fy);
}

struct Fault {
    const char *what;
    int slot;
    void *kernel;
    std::vector<std::string> message;  // parts of the failure
};

TEST(InterKernelCheck, FaultsOfTwinsAreReported)
{
    auto k = [](auto f) { return reinterpret_cast<void *>(f); };
    const Fault faults[] = {
        {"a row below an odd-height block", 58, k(chroma_ver_row_below),
         {"EighthPelUnWpFxn[2] (slot 58), twin", "written outside the block at ("}},
        {"a second-pass value wrapped, not saturated", 50, k(luma22_wraps),
         {"QuarterPelUnWpFxn[10] (slot 50), twin", "differs at"}},
        {"a bias flag other than 1 ignored", 76, k(avg00_flag_one_only), {"QuarterPelWpAvgFxn[0] (slot 76)", "differs at"}},
        {"averages wrapped in 16 bits", 96, k(chroma_avg00_adds_in_16_bits), {"EighthPelWpAvgFxn[0] (slot 96)", "differs"}},
        {"first-list values past whole groups", 61, k(first01_stores_16),
         {"QuarterPelWpFxn[1] (slot 61)", "written outside the block"}},
        {"taps of the other fraction", 58, k(chroma_ver_reads_fx), {"EighthPelUnWpFxn[2] (slot 58)", "differs at"}},
    };
    const SVAC3D_FXN_TABLE portable = checkasm::kernels_at(0);
    for (const Fault &f : faults) {
        SVAC3D_FXN_TABLE broken = portable;
        set_slot(broken, f.slot, f.kernel);
        const checkasm::Report r = checkasm::check_tables(portable, broken);
        EXPECT_EQ(r.checked, std::vector<int>{f.slot}) << f.what;
        ASSERT_EQ(r.failures.size(), 1u) << f.what;
        for (const std::string &part : f.message)
            EXPECT_NE(r.failures[0].find(part), std::string::npos) << f.what << ": no \"" << part << "\" in\n"
                                                                   << r.failures[0];
    }
}

#if defined(__unix__)
// Accesses that the checker's guard bytes cannot show: an empty block's write, and
// loads past the window whose values the kernel never uses.
TEST(InterKernelCheckDeathTest, AccessesPastWhatATwinMayTouchStopTheCheck)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto k = [](auto f) { return reinterpret_cast<void *>(f); };
    const Fault faults[] = {
        {"an empty block's rows", 56, k(chroma_copy_writes_empty_rows), {"EighthPelUnWpFxn\\[0\\].*an empty block"}},
        {"a load past the last source column", 44, k(luma10_loads_past_window),
         {"QuarterPelUnWpFxn\\[4\\].*source window ending at a no-access page"}},
        {"a load of the row below the window", 41, k(luma01_loads_row_below),
         {"QuarterPelUnWpFxn\\[1\\].*source window ending at a no-access page"}},
        {"a load past the first-list values", 76, k(avg00_loads_past_tmp),
         {"QuarterPelWpAvgFxn\\[0\\].*source and tmp ending at no-access pages"}},
    };
    const SVAC3D_FXN_TABLE portable = checkasm::kernels_at(0);
    for (const Fault &f : faults) {
        SVAC3D_FXN_TABLE broken = portable;
        set_slot(broken, f.slot, f.kernel);
        // The shared page fences would stop the run first, without naming the access.
        checkasm::Options o;
        o.fences = false;
        EXPECT_EXIT((void)checkasm::check_tables(portable, broken, o), testing::ExitedWithCode(3), f.message[0])
            << f.what;
    }
}
#endif

} // namespace

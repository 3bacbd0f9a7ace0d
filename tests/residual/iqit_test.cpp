/*
 * Checks the residual block step, which scales coefficients in place by a QP-dependent multiplier
 * and shift, then hands the same buffer to an inverse transform that adds into the picture. Some
 * tests run the portable kernels and compare numbers. Others swap in spies that only note their
 * arguments in the shared record calls, which has to be cleared before a block whose call order is
 * checked. The rest call the quantiser kernel directly, or enter through the decoder object to see
 * that its own table, log and sequence header are used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "dec_obj.h"
#include "residual/iqit.h"
#include "support/host.h"
#include "support/kernels.h"

namespace {


// kt is this fixture's own copy of the portable table, so a test can replace kernels in it.
// precision is read at each run, so it can change between two blocks.
struct IqitTest : ::testing::Test {
    test::Host host;
    SVAC3D_FXN_TABLE kt = test::portable_kernels();
    u32 precision = 1;

    void run(const IqitParam &p, u32 stride, i16 *coef, u8 *dst)
    {
        iqit_block(&kt, {&host, test::host_log}, precision, &p, stride, coef, dst);
    }
    static IqitParam param(i32 qp, u32 log2n)
    {
        IqitParam p{};
        p.iQp = qp;
        p.iLog2Size = log2n;
        return p;
    }
};

// Scale and base shift as listed per QP, at the edges of each shift step.
struct QpRow {
    i32 qp;
    u32 scale, shift;
};
// The shift is the one before block size is counted in. QP 0 on a 4x4 block shifts by 14 + 2 - 6 =
// 10, a gain of 32768 / 1024 = 32, so level 5 becomes 160; at 32x32 the shift is 13, the gain 4
// and the result 20.
const QpRow kQpRows[] = {{0, 32768, 14},  {7, 60424, 14},  {8, 32932, 13},  {15, 59933, 13}, {16, 65535, 13},
                         {17, 35734, 12}, {23, 60097, 12}, {24, 32809, 11}, {32, 65535, 11}, {33, 35734, 10},
                         {40, 65535, 10}, {41, 35744, 9},  {48, 65535, 9},  {49, 35734, 8},  {55, 60097, 8},
                         {56, 32771, 7},  {63, 60099, 7},  {64, 32768, 6},  {79, 59933, 5}};

TEST_F(IqitTest, DequantisesByQpAndSizeAndLeavesTheValues)
{
    const i16 levels[] = {0, 1, -1, 3, -3, 100, -100, 1234, -1234, 32767, -32768};
    for (const QpRow &r : kQpRows) {
        for (u32 log2n = 2; log2n <= 5; log2n++) {
            const int n = 1 << log2n;
            const u32 shift = r.shift + log2n - 6;
            std::vector<i16> coef(n * n, 0), want(n * n, 0);
            for (int i = 0; i < n * n; i++) {
                // The eleven levels repeat through the block, so even the 16 values of a 4x4 block
                // include both 16-bit extremes.
                const i16 l = levels[i % std::size(levels)];
                coef[i] = l;
                // The 64-bit cast keeps the sign: i16 times u32 would be unsigned, and a negative
                // level would then shift as a huge positive number. The shift is at least 5 + 2 -
                // 6 = 1 here, so the rounding term is defined.
                const i64 v = ((i64)l * r.scale + (1 << (shift - 1))) >> shift;
                want[i] = (i16)std::clamp<i64>(v, -32768, 32767);
            }
            auto c = test::canvas(n);
            const IqitParam p = param(r.qp, log2n);
            run(p, (u32)c.stride(), coef.data(), c.org());
            ASSERT_EQ(coef, want) << "QP " << r.qp << " N " << n;
        }
    }
}

TEST_F(IqitTest, KnownLevels)
{
    struct Case {
        i32 qp;
        u32 log2n;
        i16 level, expect;
    };
    // The last case pins rounding of negatives: (-32809 + 64) >> 7 is -256, where division
    // truncating toward zero would give -255.
    const Case cases[] = {
        {0, 2, 5, 160},          {0, 2, -7, -224},        {0, 5, 5, 20},           {0, 5, -7, -28},
        {63, 2, 32767, 32767},   {63, 5, 32767, 32767},   {63, 3, -32768, -32768}, {63, 4, -32768, -32768},
        {16, 2, 100, 12800},     {15, 2, 100, 11706},     {17, 2, 100, 13959},     {24, 2, -1, -256},
    };
    for (const Case &cs : cases) {
        const int n = 1 << cs.log2n;
        std::vector<i16> coef(n * n, 0);
        // Row 1, column 1: a lone value away from the DC position, whose zero must survive the
        // rounding term.
        coef[n + 1] = cs.level;
        auto c = test::canvas(n);
        const IqitParam p = param(cs.qp, cs.log2n);
        run(p, (u32)c.stride(), coef.data(), c.org());
        EXPECT_EQ(coef[n + 1], cs.expect) << "QP " << cs.qp << " N " << n << " level " << cs.level;
        EXPECT_EQ(coef[0], 0);
    }
}

// Records what iqit hands to the table.
struct Calls {
    // Positions count from 1, so 0 means the kernel was not called, just as slot -1 means no
    // transform ran. The record is global because kernels are plain function pointers with no
    // context argument.
    int order = 0, quant_at = 0, trans_at = 0, trans_slot = -1;
    i32 count = 0;
    u32 scale = 0, shift = 0, stride = 0;
    const void *quant_coef = nullptr, *trans_coef = nullptr;
    const u8 *dst = nullptr;
} calls;

void spy_quant(i32 count, u32 scale, u32 shift, i16 *coef)
{
    calls.quant_at = ++calls.order;
    calls.count = count;
    calls.scale = scale;
    calls.shift = shift;
    calls.quant_coef = coef;
}
// One instantiation per slot gives each table entry its own function, which is how the record
// tells which entry was taken.
template <int SLOT>
void spy_trans(u32 stride, const i16 *coef, u8 *dst)
{
    calls.trans_at = ++calls.order;
    calls.trans_slot = SLOT;
    calls.stride = stride;
    calls.trans_coef = coef;
    calls.dst = dst;
}

void install_spies(SVAC3D_FXN_TABLE &t)
{
    t.InvQuantFxn = spy_quant;
    t.ITransFxn[0] = spy_trans<4>;
    t.ITransFxn[1] = spy_trans<5>;
    t.ITransFxn[2] = spy_trans<6>;
    t.ITransFxn[3] = spy_trans<7>;
}

TEST_F(IqitTest, ReachesKernelsThroughTheTableBySize)
{
    install_spies(kt);
    // Neither buffer needs contents, and four bytes of dst are enough, because the spies store the
    // pointers without reading or writing through them.
    i16 coef[1024];
    u8 dst[4];
    for (i32 qp = 0; qp < 80; qp++) {
        for (u32 log2n = 2; log2n <= 5; log2n++) {
            calls = {};
            const IqitParam p = param(qp, log2n);
            run(p, 96, coef, dst);
            ASSERT_EQ(calls.quant_at, 1);
            ASSERT_EQ(calls.trans_at, 2);
            EXPECT_EQ(calls.trans_slot, (int)(4 + log2n - 2));
            EXPECT_EQ(calls.count, 1 << (2 * log2n));
            // The bounds follow from the table's extremes: 5 + 2 - 6 = 1 for a 4x4 block at the
            // highest QPs, and 14 + 5 - 6 = 13 for 32x32 at the lowest.
            EXPECT_GE(calls.shift, 1u);
            EXPECT_LE(calls.shift, 13u);
            EXPECT_EQ(calls.quant_coef, coef);
            EXPECT_EQ(calls.trans_coef, coef);
            EXPECT_EQ(calls.dst, dst);
            EXPECT_EQ(calls.stride, 96u);
        }
    }
    const QpRow &r = kQpRows[4];  // QP 16: 65535 with the shift of QP 15
    const IqitParam p = param(r.qp, 3);
    run(p, 96, coef, dst);
    EXPECT_EQ(calls.scale, r.scale);
    EXPECT_EQ(calls.shift, r.shift - 3);
}

TEST(InverseQuant, RoundsTowardMinusInfinityAndClips)
{
    struct Case {
        i16 in;
        u32 scale, shift;
        i16 out;
    };
    // Adding half a step before an arithmetic shift sends ties upward: 3 gives (3 + 1) >> 1 = 2,
    // but -3 gives (-3 + 1) >> 1 = -1. A shift of 0 adds nothing. The last case has a product of
    // 60000, past 16 bits, that must not be clipped until after the shift.
    const Case cases[] = {{3, 1, 1, 2},         {-3, 1, 1, -1},        {-1, 1, 2, 0},         {-3, 1, 2, -1},
                          {7, 5, 0, 35},        {-7, 5, 0, -35},       {32767, 65535, 1, 32767},
                          {-32768, 65535, 1, -32768}, {-32768, 4096, 13, -16384}, {20000, 3, 1, 30000}};
    const InvQuantKernel quant = test::portable_kernels().InvQuantFxn;
    for (const Case &cs : cases) {
        i16 v = cs.in;
        quant(1, cs.scale, cs.shift, &v);
        EXPECT_EQ(v, cs.out) << cs.in << " * " << cs.scale << " >> " << cs.shift;
    }
}

TEST(InverseQuant, CountBoundsTheValuesTouched)
{
    const InvQuantKernel quant = test::portable_kernels().InvQuantFxn;
    // Counts of -1 and 0 must leave the buffer alone, and 5 must stop inside the eight values; a
    // touched value becomes (10 * 4 + 1) >> 1 = 20.
    for (i32 count : {-1, 0, 5}) {
        std::vector<i16> v(8, 10);
        quant(count, 4, 1, v.data());
        for (int i = 0; i < 8; i++) EXPECT_EQ(v[i], i < count ? 20 : 10) << "count " << count << " at " << i;
    }
}

TEST_F(IqitTest, OtherPrecisionLogsOncePerBlockAndDecodesAlike)
{
    std::mt19937 rng(3);
    std::vector<i16> levels(256);
    for (i16 &l : levels) l = (i16)((int)(rng() % 41) - 20);
    const IqitParam p = param(30, 4);
    auto ref = test::canvas(16, 16, 9);
    // Copied before the first run, so it still holds the prediction once ref has been decoded
    // over; each later run starts from the same pixels.
    const auto got = ref;

    std::vector<i16> coef = levels;
    run(p, (u32)ref.stride(), coef.data(), ref.org());
    EXPECT_TRUE(host.log.empty());

    for (u32 other : {0u, 2u}) {
        host.log.clear();
        precision = other;
        auto c = got;
        // Restored for each run, since the previous one left scaled values in the buffer.
        coef = levels;
        run(p, (u32)c.stride(), coef.data(), c.org());
        ASSERT_EQ(host.log.size(), 1u);
        EXPECT_EQ(host.log[0].level, 0);
        EXPECT_EQ(host.log[0].text, "[itrans_from_MxN 353] assert: reza3RarObj->sqh.encoding_precision == 1\n");
        EXPECT_TRUE(test::same_elements(c, ref));
    }
}

// The decoder's entry hands its own kernels, log and sequence header to the block step.
TEST(Iqit, DecoderEntryUsesItsKernelsLogAndSequenceHeader)
{
    test::Host host;
    auto dec = std::make_unique<svac3d_dec_obj>();
    dec->pUserData = &host;
    dec->LogFxn = test::host_log;
    install_spies(dec->FxnTable);
    // Any value but 1 triggers the log line, so its arrival shows that both the header field and
    // the decoder's log callback were used.
    dec->sqh.encoding_precision = 2;
    i16 coef[64];
    u8 dst[4];
    IqitParam p{};
    p.iQp = 20;
    p.iLog2Size = 3;
    calls = {};
    iqit(dec.get(), &p, 48, coef, dst);
    EXPECT_EQ(calls.quant_at, 1);
    EXPECT_EQ(calls.trans_at, 2);
    EXPECT_EQ(calls.trans_slot, 5);
    EXPECT_EQ(calls.stride, 48u);
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0].text, "[itrans_from_MxN 353] assert: reza3RarObj->sqh.encoding_precision == 1\n");
}

} // namespace

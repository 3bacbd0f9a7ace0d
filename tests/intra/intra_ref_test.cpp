/*
 * Checks the two steps that come before an intra kernel runs: deciding which neighbours of a block
 * are available, and filling the top and left reference arrays from those flags. Availability is
 * compared with a table of hand-written cases. For the arrays, recording kernels replace the
 * bilinear ones, so that the test sees what intra_pred_block hands over and can compare it with
 * both a table and the shared model. Two more tests check DC prediction without neighbours and the
 * agreement of the separate 4x4 path with the general one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "intra/intra_picture.h"
#include "intra/intra_ref.h"
#include "intra/ipred.h"

namespace {

using test::Corner;
using test::IntraPicture;
using test::RefArrays;

// rx and ry select the current CTU, the four booleans say which neighbour CTUs may be used, and x,
// y and size give the block in luma samples of the whole picture.
struct AvailCase {
    const char *what;
    u32 rx, ry;
    bool up, left, up_left, up_right;
    u32 x, y, size;
    // The flags stand in the order below-left, left, above-left, above, above-right.
    NbAvail want;
};

// 96x48: three CTU columns, a full first CTU row and a second one of 16 rows.
// Every CTU up to the current one is split into 4x4 leaves in quad-tree order,
// except the block itself, which is one leaf.
const AvailCase kAvailCases[] = {
    {"first block of the picture", 0, 0, 0, 0, 0, 0, 0, 0, 8, {0, 0, 0, 0, 0}},
    {"right of the first block: below-left is parsed later", 0, 0, 0, 0, 0, 0, 8, 0, 8, {0, 1, 0, 0, 0}},
    {"at x = 0 below the first block: above-right decoded", 0, 0, 0, 0, 0, 0, 0, 8, 8, {0, 0, 0, 1, 1}},
    {"both continuations in later leaves", 0, 0, 0, 0, 0, 0, 8, 8, 8, {0, 1, 1, 1, 0}},
    {"both continuations in earlier leaves", 0, 0, 0, 0, 0, 0, 16, 16, 8, {1, 1, 1, 1, 1}},
    {"four parts: the top-right part cannot use the bottom-left one", 0, 0, 0, 0, 0, 0, 12, 8, 4, {0, 1, 1, 1, 0}},
    {"four parts: the bottom-left part uses the top-right one", 0, 0, 0, 0, 0, 0, 8, 12, 4, {0, 1, 1, 1, 1}},
    {"CTU right edge on its top row: the above-right CTU", 1, 1, 1, 1, 1, 1, 56, 32, 8, {0, 1, 1, 1, 1}},
    {"CTU right edge on its top row: above-right CTU elsewhere", 1, 1, 1, 1, 1, 0, 56, 32, 8, {0, 1, 1, 1, 0}},
    {"CTU right edge below its top row: never", 1, 1, 1, 1, 1, 1, 56, 40, 8, {0, 1, 1, 1, 0}},
    {"below-left in the CTU to the left", 1, 0, 0, 1, 0, 0, 32, 8, 8, {1, 1, 1, 1, 1}},
    {"CTU to the left in another patch", 1, 0, 0, 0, 0, 0, 32, 8, 8, {0, 0, 0, 1, 1}},
    {"CTU corner: the above-left CTU in another patch", 1, 1, 1, 1, 0, 1, 32, 32, 8, {1, 1, 0, 1, 1}},
    {"CTU corner with every neighbour CTU", 1, 1, 1, 1, 1, 1, 32, 32, 8, {1, 1, 1, 1, 1}},
    {"below-left stops at the CTU's bottom bound", 1, 1, 1, 1, 1, 1, 32, 40, 8, {0, 1, 1, 1, 1}},
    {"first CTU row of a patch below another", 1, 1, 0, 1, 0, 0, 40, 32, 8, {0, 1, 0, 0, 0}},
    {"last CTU column: above-right lies past the picture", 2, 1, 1, 1, 1, 1, 88, 32, 8, {0, 1, 1, 1, 0}},
    {"32x32 with only the CTU to the left", 1, 0, 0, 1, 0, 0, 32, 0, 32, {0, 1, 0, 0, 0}},
    {"32x32 with every neighbour CTU", 1, 1, 1, 1, 1, 1, 32, 32, 32, {0, 1, 1, 1, 1}},
};

TEST(IntraNeighbours, AvailabilityAtPictureCtuAndPatchEdges)
{
    for (const AvailCase &cs : kAvailCases) {
        IntraPicture p(96, 48);
        p.set_ctu(cs.rx, cs.ry, cs.up, cs.left, cs.up_left, cs.up_right);
        // The order matters: this call lays out the 4x4 leaves, and set_leaf then replaces those
        // under the block with a single leaf.
        p.order_up_to(cs.rx, cs.ry);
        p.set_leaf(cs.x, cs.y, cs.size);
        // 9 is no valid flag value, so a flag the function forgets to write fails the comparison.
        NbAvail got{9, 9, 9, 9, 9};
        intra_get_neighbor_avail(p.dec.get(), p.ctu(), cs.x, cs.y, cs.size, &got);
        EXPECT_EQ(got, cs.want) << cs.what;
    }
}

// A bilinear kernel that only records the arrays it is given.
RefArrays g_seen;
// Stands in for a kernel of size N and keeps a copy of entries -3 to 2N - 1 of both arrays, 11
// entries each for N = 4. It leaves dst alone, so no block is drawn.
template <int N>
void record_refs(const u8 *top, const u8 *left, u32, u8 *)
{
    g_seen.top.assign(top - 3, top + 2 * N);
    g_seen.left.assign(left - 3, left + 2 * N);
}

struct RefCase {
    const char *what;
    u32 comp, x, y, log2n;
    NbAvail a;
    // Set when the row above belongs to the CTU above, in which case its samples come from the
    // line buffer and not from the picture.
    bool from_line;
    // How many entries from index 0 on are real samples; the rest is padding. The 16x16 block at y
    // = 24 would take 32 on the left with below-left available, but only 48 - 24 = 24 rows remain
    // in the picture.
    u32 top_count, left_count;
    Corner corner;
};

// 96x48 as above, random samples in the planes and the line buffers.
const RefCase kRefCases[] = {
    {"nothing available", 0, 0, 0, 3, {0, 0, 0, 0, 0}, false, 0, 0, Corner::Default},
    {"x = 0 below the row above: the corner is top[0]", 0, 0, 8, 3, {0, 0, 0, 1, 1}, false, 16, 0, Corner::Top0},
    {"16x16 with above-right: 32 copied", 0, 16, 16, 4, {0, 1, 1, 1, 1}, false, 32, 16, Corner::FromAbove},
    {"16x16 above only: the 16th repeated", 0, 16, 16, 4, {0, 0, 0, 1, 0}, false, 16, 0, Corner::Top0},
    {"below-left cut at the picture's bottom", 0, 16, 24, 4, {1, 1, 1, 1, 0}, false, 16, 24, Corner::FromAbove},
    {"left only: the corner is left[0]", 0, 8, 8, 3, {0, 1, 0, 0, 0}, false, 0, 8, Corner::Left0},
    {"4x4 chroma with above-right: 8 copied", 1, 8, 8, 2, {0, 1, 1, 1, 1}, false, 8, 4, Corner::FromAbove},
    {"chroma below-left counts half the luma extent", 2, 16, 8, 3, {1, 1, 1, 1, 0}, false, 8, 16, Corner::FromAbove},
    {"CTU top edge: the line buffer, corner included", 0, 40, 32, 4, {0, 1, 1, 1, 1}, true, 32, 16, Corner::FromAbove},
    {"CTU top edge in chroma", 2, 40, 32, 3, {0, 1, 1, 1, 1}, true, 16, 8, Corner::FromAbove},
    {"CTU top edge at x = 0", 1, 0, 32, 2, {0, 0, 0, 1, 1}, true, 8, 0, Corner::Top0},
    {"inside the CTU: the picture, not the line", 0, 40, 40, 3, {0, 1, 1, 1, 1}, false, 16, 8, Corner::FromAbove},
};

// Each case is checked two ways: the arrays the code built against the counts in the table, and
// the model's arrays against the same counts. The second check matters because other tests rely on
// model_refs.
TEST(IntraReferences, CountsPaddingCornerAndSource)
{
    for (const RefCase &cs : kRefCases) {
        IntraPicture p(96, 48);
        p.randomise(7);
        // The slots are ordered by block size, from 4 up to 32. Recording works only for the
        // bilinear mode, which is why the call below passes SVAC3D_INTRA_BI.
        p.dec->FxnTable.IntraBilFxn[0] = record_refs<4>;
        p.dec->FxnTable.IntraBilFxn[1] = record_refs<8>;
        p.dec->FxnTable.IntraBilFxn[2] = record_refs<16>;
        p.dec->FxnTable.IntraBilFxn[3] = record_refs<32>;
        p.set_ctu(cs.x / 32, cs.y / 32, true, true, true, true);
        const u32 c = cs.comp ? 1 : 0, n = 1u << cs.log2n, ry = cs.y / 32;
        const i32 X = (i32)(cs.x >> c), Y = (i32)(cs.y >> c);
        // Emptied for each case, so a kernel that is not called cannot pass on the arrays of the
        // case before.
        g_seen = {};
        // The flags come straight from the table, so this test does not depend on the availability
        // function.
        intra_pred_block(p.dec.get(), p.ctu(), cs.x, cs.y, cs.log2n, cs.comp, SVAC3D_INTRA_BI, &cs.a, p.stride[cs.comp],
                         &p.px(cs.comp, X, Y));
        // Index k = -1 and below reach the corner through the same lambda as the row above. ry - 1
        // is used only with from_line, and those cases have y = 32, so it is 0 there and does not
        // wrap.
        const RefArrays want = test::refs_from_counts(
            n, cs.top_count, cs.left_count, cs.corner,
            [&](i32 k) { return cs.from_line ? p.line_at(cs.comp, ry - 1, X + k) : p.px(cs.comp, X + k, Y - 1); },
            [&](i32 k) { return p.px(cs.comp, X - 1, Y + k); });
        EXPECT_EQ(g_seen.top, want.top) << cs.what;
        EXPECT_EQ(g_seen.left, want.left) << cs.what;
        // The model's own rule for the counts agrees with the table.
        const RefArrays model = test::model_refs(p, cs.x, cs.y, cs.log2n, cs.comp, cs.a);
        EXPECT_EQ(model.top, want.top) << cs.what;
        EXPECT_EQ(model.left, want.left) << cs.what;
        EXPECT_TRUE(p.host.log.empty()) << cs.what;
    }
}

TEST(IntraReferences, FirstBlockOfThePicturePredicts128InDc)
{
    IntraPicture p(64, 32);
    p.randomise(3);
    p.set_ctu(0, 0, false, false, false, false);
    const std::vector<u8> before = p.plane[0];
    const NbAvail none{};
    // With no neighbour available the padding value is 128, and its average is 128 again.
    intra_pred_block(p.dec.get(), p.ctu(), 0, 0, 3, 0, SVAC3D_INTRA_DC, &none, p.stride[0], &p.px(0, 0, 0));
    for (i32 y = 0; y < 8; y++)
        for (i32 x = 0; x < 8; x++) {
            ASSERT_EQ(p.px(0, x, y), 128);
            // Puts the original sample back once it is checked. If the plane then equals the copy,
            // nothing outside the 8x8 block was written. The address difference serves as the
            // index into the copy.
            p.px(0, x, y) = before[(size_t)(&p.px(0, x, y) - p.plane[0].data())];
        }
    EXPECT_EQ(p.plane[0], before);
}

TEST(IntraReferences, FourByFourPathEqualsTheGeneralOneInEveryMode)
{
    // The flags are passed directly and need not suit the positions; they are chosen to vary which
    // sides get padded.
    const NbAvail flags[] = {{0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {0, 1, 0, 1, 0}, {1, 1, 0, 0, 1}, {0, 0, 1, 1, 1}};
    struct Pos {
        u32 comp, x, y;
    };
    // These cover a block inside the CTU and one on its top edge in luma, then the same two
    // situations in chroma.
    const Pos positions[] = {{0, 36, 36}, {0, 40, 32}, {1, 40, 40}, {2, 32, 32}};
    // Both pictures see the same calls, so they stay equal while the two paths agree.
    for (u32 mode = 0; mode < SVAC3D_INTRA_MODES; mode++) {
        // Each mode starts from fresh pictures with a seed of its own, the same for both.
        IntraPicture p(96, 64), q(96, 64);
        p.randomise(mode + 1);
        q.randomise(mode + 1);
        p.set_ctu(1, 1, true, true, true, true);
        q.set_ctu(1, 1, true, true, true, true);
        for (const NbAvail &a : flags)
            for (const Pos &ps : positions) {
                const u32 c = ps.comp ? 1 : 0;
                const i32 X = (i32)(ps.x >> c), Y = (i32)(ps.y >> c);
                // The row above-right of the block at (36, 36) is the bottom row of the one at
                // (40, 32). From the second set of flags on, predictions therefore also read
                // output of earlier calls.
                intra_pred_block(p.dec.get(), p.ctu(), ps.x, ps.y, 2, ps.comp, mode, &a, p.stride[ps.comp],
                                 &p.px(ps.comp, X, Y));
                intra_pred_block4x4(q.dec.get(), q.ctu(), ps.x, ps.y, ps.comp, mode, &a, q.stride[ps.comp],
                                    &q.px(ps.comp, X, Y));
                // This has to stop at the first difference, since later calls would build on
                // unequal pictures and fail without telling more.
                ASSERT_EQ(p.plane[ps.comp], q.plane[ps.comp]) << "mode " << mode << " comp " << ps.comp;
            }
    }
}

} // namespace

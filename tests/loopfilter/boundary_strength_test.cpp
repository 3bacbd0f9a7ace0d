/*
 * Checks the deblocking strength decision at two levels: the comparison of two motion records,
 * then the strengths written for a whole CU. In a CU case, fresh 64x64 frame maps start with still
 * motion, the case's setup changes a few units or records, and both output arrays are compared in
 * full with arrays built from strings of expected digits. Expected strengths are 0 or 1, so a
 * third value marks entries that must stay unwritten. Motion is stored indirectly: a unit holds an
 * index, and the record it names depends on the CTU row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "inter/mv_store.h"
#include "loopfilter/boundary_strength.h"
#include "support/frame_maps.h"

namespace {

using test::FrameMaps;

// Value initialisation leaves the other list unused with zero vector and reference, so two records
// differ only in what the caller passes.
MvInfo one_list(int list, i16 mvx, i16 mvy, u8 ref, i8 ref_idx = 0)
{
    MvInfo m{};
    m.iListUsed[list] = 1;
    m.iMv[list][0] = mvx;
    m.iMv[list][1] = mvy;
    m.iRefFrmIdx[list] = ref;
    m.iRefIdx[list] = ref_idx;
    return m;
}

// Both reference indices stay 0 whatever the frames, so a comparison has to tell the lists apart
// by frame index.
MvInfo two_lists(u8 ref0, i16 x0, i16 y0, u8 ref1, i16 x1, i16 y1)
{
    MvInfo m{};
    m.iListUsed[0] = m.iListUsed[1] = 1;
    m.iRefFrmIdx[0] = ref0;
    m.iRefFrmIdx[1] = ref1;
    m.iMv[0][0] = x0;
    m.iMv[0][1] = y0;
    m.iMv[1][0] = x1;
    m.iMv[1][1] = y1;
    return m;
}

TEST(MotionComparison, CaseTable)
{
    // A difference of 4 in either component is enough for strength 1, while 3 is not. The extreme
    // vectors differ by 65535, which would wrap to -1 in 16 bits and look close, so the
    // subtraction needs a wider type. Differing numbers of used lists give 1 even when the vectors
    // agree.
    struct Case {
        const char *what;
        MvInfo cur, nb;
        u8 want;
    } cases[] = {
        {"same frame, same vector", one_list(0, 5, -7, 2), one_list(0, 5, -7, 2), 0},
        {"3 quarter samples apart in x and y", one_list(0, 0, 0, 2), one_list(0, 3, -3, 2), 0},
        {"4 apart in x", one_list(0, 0, 0, 2), one_list(0, 4, 0, 2), 1},
        {"4 apart in y", one_list(0, 1, 1, 2), one_list(0, 1, -3, 2), 1},
        {"other reference frame", one_list(0, 0, 0, 2), one_list(0, 0, 0, 3), 1},
        {"other reference index naming the same frame", one_list(0, 0, 0, 2, 0), one_list(0, 0, 0, 2, 1), 0},
        {"vectors at both ends of 16 bits", one_list(0, -32768, 32767, 1), one_list(0, 32767, -32768, 1), 1},
        {"equal extreme vectors", one_list(0, -32768, -32768, 1), one_list(0, -32768, -32768, 1), 0},
        {"list 0 against list 1 of the same frame", one_list(0, 8, 8, 4), one_list(1, 9, 7, 4), 0},
        {"one list against two", one_list(0, 0, 0, 2), two_lists(2, 0, 0, 2, 0, 0), 1},
        {"cleared records", MvInfo{}, MvInfo{}, 0},
        {"two lists, pairwise equal", two_lists(2, 0, 0, 3, 8, 8), two_lists(2, 3, 3, 3, 5, 11), 0},
        {"two lists, pairwise, list 1 apart", two_lists(2, 0, 0, 3, 8, 8), two_lists(2, 0, 0, 3, 8, 12), 1},
        {"two lists, crosswise equal", two_lists(2, 0, 0, 3, 40, 40), two_lists(3, 40, 40, 2, 0, 0), 0},
        {"two lists, crosswise, apart", two_lists(2, 0, 0, 3, 40, 40), two_lists(3, 40, 36, 2, 0, 0), 1},
        // Pairwise first: would be equal crosswise, is not pairwise.
        {"two lists naming one frame", two_lists(2, 0, 0, 2, 40, 0), two_lists(2, 40, 0, 2, 0, 0), 1},
        {"two lists, no matching frames", two_lists(2, 0, 0, 3, 0, 0), two_lists(2, 0, 0, 4, 0, 0), 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cal_boundary_strength(&c.cur, &c.nb), c.want) << c.what;
    }
}

// Splits the 64x64 picture into 2x2 CTUs, so the CTU at (1, 1) has real neighbours above and to
// the left.
constexpr u32 CTB = 32;
constexpr u8 UNTOUCHED = 7;
const MvInfo kStill = one_list(0, 0, 0, 2);

// Setup helpers: the picture is 64x64, every unit inter, uncoded, pointing at record 0
// of its row, and record 0 of both rows is kStill.
void intra(FrameMaps &m, u32 x, u32 y) { m.ipm[m.unit(x, y)] = 12; }
void luma_cbf(FrameMaps &m, u32 x, u32 y) { m.luma_cbf[m.unit(x, y)] = 1; }
void chroma_cbf(FrameMaps &m, u32 x, u32 y) { m.chroma_cbf_at(x, y) = 1; }
// k counts from the start of the segment belonging to CTU row `row`, so the same k in another row
// is a different record.
void put(FrameMaps &m, u32 row, u32 k, const MvInfo &r) { m.pool[mv_segment_start(m.rs, CTB, row) + k] = r; }
// Takes luma samples and steps by 4, one unit at a time. It sets only the index; the record must
// be put in the row that contains y, for example row 1 for y = 44.
void point(FrameMaps &m, u32 x, u32 y, u32 w, u32 h, u32 k)
{
    for (u32 j = y; j < y + h; j += 4)
        for (u32 i = x; i < x + w; i += 4) m.mv_idx[m.unit(i, j)] = k;
}

// rx and ry count CTUs, while x0, y0 and size are luma samples in the picture. A digit covers 4
// samples, so a processed edge needs size / 4 digits: 16 samples take four.
struct EdgeCase {
    const char *what;
    u32 rx, ry;
    u8 up_patch_edge, left_patch_edge;
    u32 cross_patch_filter_flag;
    std::function<void(FrameMaps &)> setup;
    u32 x0, y0, size;
    const char *top, *left;  // strength per segment; "-": the edge is not processed
};

void none(FrameMaps &) {}

// Above the CTU at (32, 32): luma rows 28..31; left of it: columns 28..31.
void intra_above(FrameMaps &m)
{
    // Intra units along the whole row would give strength 1 wherever the edge is processed, so a
    // closed edge has to be skipped rather than merely come out as 0.
    for (u32 x = 0; x < 64; x += 4) intra(m, x, 28);
}
void intra_left(FrameMaps &m)
{
    for (u32 y = 0; y < 64; y += 4) intra(m, 28, y);
}

// Starting from all-still inter units without coefficients, a processed edge has strength 0, so a
// 1 comes from the case's setup. A top edge at y = 44 is not a multiple of 8 and is skipped, while
// the left edge at x = 40 of the same CU is processed.
const EdgeCase kEdgeCases[] = {
    {"CU on the picture's top row", 1, 0, 0, 0, 0, none, 32, 0, 16, "-", "0000"},
    {"CU in the picture's left column", 0, 1, 0, 0, 0, none, 0, 32, 16, "0000", "-"},
    {"first CU of the picture", 0, 0, 0, 0, 0, none, 0, 0, 32, "-", "-"},
    {"CU off the 8-sample grid", 1, 1, 0, 0, 0, none, 40, 44, 8, "-", "00"},
    {"closed patch edge above", 1, 1, 1, 0, 0, intra_above, 32, 32, 16, "-", "0000"},
    {"open patch edge above", 1, 1, 1, 0, 1, intra_above, 32, 32, 16, "1111", "0000"},
    {"closed patch edge left", 1, 1, 0, 1, 0, intra_left, 32, 32, 16, "0000", "-"},
    {"open patch edge left", 1, 1, 0, 1, 1, intra_left, 32, 32, 16, "0000", "1111"},
    {"patch edges close only the CTU's own edges", 1, 1, 1, 1, 0,
     [](FrameMaps &m) {
         // This CU starts 8 samples inside its CTU, so the closed patch edges do not apply. The
         // unit at (40, 36) touches its first top segment and the one at (36, 44) its second left
         // segment, giving "10" and "01".
         intra(m, 40, 36);
         intra(m, 36, 44);
     },
     40, 40, 8, "10", "01"},
    {"intra CU", 1, 1, 0, 0, 0, [](FrameMaps &m) { intra(m, 32, 32); }, 32, 32, 16, "1111", "1111"},
    {"intra unit above one segment", 1, 1, 0, 0, 0, [](FrameMaps &m) { intra(m, 36, 28); }, 32, 32, 16, "0100",
     "0000"},
    {"intra unit left of one segment", 1, 1, 0, 0, 0, [](FrameMaps &m) { intra(m, 28, 40); }, 32, 32, 16, "0000",
     "0010"},
    {"luma coefficients in the CU", 1, 1, 0, 0, 0, [](FrameMaps &m) { luma_cbf(m, 32, 32); }, 32, 32, 16, "1111",
     "1111"},
    {"luma coefficients above one segment", 1, 1, 0, 0, 0, [](FrameMaps &m) { luma_cbf(m, 40, 28); }, 32, 32, 16,
     "0010", "0000"},
    {"chroma coefficients in the CU", 1, 1, 0, 0, 0, [](FrameMaps &m) { chroma_cbf(m, 32, 32); }, 32, 32, 16,
     "1111", "1111"},
    {"chroma coefficients of the 8x8 area above", 1, 1, 0, 0, 0, [](FrameMaps &m) { chroma_cbf(m, 36, 28); }, 32, 32,
     16, "1100", "0000"},
    {"chroma coefficients of the 8x8 area left", 1, 1, 0, 0, 0, [](FrameMaps &m) { chroma_cbf(m, 28, 44); }, 32, 32,
     16, "0000", "0011"},
    {"motion above 3 quarter samples away", 1, 1, 0, 0, 0, [](FrameMaps &m) { put(m, 0, 0, one_list(0, 3, -3, 2)); },
     32, 32, 16, "0000", "0000"},
    {"motion above 4 away in x", 1, 1, 0, 0, 0, [](FrameMaps &m) { put(m, 0, 0, one_list(0, 4, 0, 2)); }, 32, 32, 16,
     "1111", "0000"},
    {"motion above 4 away in y", 1, 1, 0, 0, 0, [](FrameMaps &m) { put(m, 0, 0, one_list(0, 0, -4, 2)); }, 32, 32,
     16, "1111", "0000"},
    {"motion left of one segment 4 away", 1, 1, 0, 0, 0,
     [](FrameMaps &m) {
         // The unit at y = 44 lies in CTU row 1, so its record goes there; index 1 leaves the
         // units that use record 0 still.
         put(m, 1, 1, one_list(0, -4, 0, 2));
         point(m, 28, 44, 4, 4, 1);
     },
     32, 32, 16, "0000", "0001"},
    {"other reference frame above", 1, 1, 0, 0, 0, [](FrameMaps &m) { put(m, 0, 0, one_list(0, 0, 0, 3)); }, 32, 32,
     16, "1111", "0000"},
    {"other reference index above, same frame", 1, 1, 0, 0, 0,
     [](FrameMaps &m) { put(m, 0, 0, one_list(0, 0, 0, 2, 1)); }, 32, 32, 16, "0000", "0000"},
    // Index 0 names a still record in row 1 and a moving one in row 0.
    {"inner top edge reads the CTU's own row", 1, 1, 0, 0, 0,
     [](FrameMaps &m) { put(m, 0, 0, one_list(0, 40, 0, 2)); }, 32, 48, 16, "0000", "0000"},
    {"left neighbour in the CTU to the left reads the same row", 1, 1, 0, 0, 0,
     [](FrameMaps &m) {
         // Record 2 moves in row 1 and is still in row 0, so looking it up in the wrong row would
         // give "0000".
         put(m, 1, 2, one_list(0, 8, 8, 2));
         put(m, 0, 2, kStill);
         point(m, 28, 32, 4, 16, 2);
     },
     32, 32, 16, "0000", "1111"},
    {"four-part CU, top-left part coded", 1, 1, 0, 0, 0, [](FrameMaps &m) { luma_cbf(m, 40, 40); }, 40, 40, 8, "11",
     "11"},
    {"four-part CU, only top-right part coded", 1, 1, 0, 0, 0, [](FrameMaps &m) { luma_cbf(m, 44, 40); }, 40, 40, 8,
     "00", "00"},
    {"four-part CU, top-right part coded, moving unit above it", 1, 1, 0, 0, 0,
     [](FrameMaps &m) {
         // The coded part at (44, 40) alone gives "00", as the case before shows, so the 1 in the
         // second top segment comes from the vector 4 away in the unit above it.
         luma_cbf(m, 44, 40);
         put(m, 1, 3, one_list(0, 0, 4, 2));
         point(m, 44, 36, 4, 4, 3);
     },
     40, 40, 8, "01", "00"},
};

TEST(BoundaryStrength, CaseTable)
{
    for (const EdgeCase &c : kEdgeCases) {
        SCOPED_TRACE(c.what);
        FrameMaps m(64, 64);
        // The still records go in before the setup runs, because several setups overwrite record
        // 0.
        put(m, 0, 0, kStill);
        put(m, 1, 0, kStill);
        c.setup(m);
        svac3_ctu &ctu = m.ctu(c.rx, c.ry);
        ctu.upPatchEdge = c.up_patch_edge;
        ctu.leftPatchEdge = c.left_patch_edge;
        u8 bs_ver[256], bs_hor[256];
        // Prefilling makes a write of 0 distinguishable from no write at all.
        std::memset(bs_ver, UNTOUCHED, sizeof bs_ver);
        std::memset(bs_hor, UNTOUCHED, sizeof bs_hor);
        cu_boundary_strength(m.rs, ctu, c.cross_patch_filter_flag, c.x0, c.y0, c.size, bs_ver, bs_hor);

        // Position of the CU inside its CTU in units of 4 samples, the basis of both array
        // indices.
        const u32 x4 = (c.x0 - ctu.xCtb) / 4, y4 = (c.y0 - ctu.yCtb) / 4;
        u8 want_ver[256], want_hor[256];
        std::memset(want_ver, UNTOUCHED, sizeof want_ver);
        std::memset(want_hor, UNTOUCHED, sizeof want_hor);
        // Rows are 8 entries apart, one CTU width in units. Horizontal edges are stored row by row
        // and vertical ones column by column: a CU at (40, 44) in the CTU at (32, 32) has x4 = 2
        // and y4 = 3, so its left edge fills bs_ver[19] and bs_ver[20]. A leading "-" leaves the
        // fill value as the expectation.
        for (u32 j = 0; c.top[0] != '-' && c.top[j]; j++) want_hor[(y4 << 3) + x4 + j] = (u8)(c.top[j] - '0');
        for (u32 j = 0; c.left[0] != '-' && c.left[j]; j++) want_ver[(x4 << 3) + y4 + j] = (u8)(c.left[j] - '0');
        // Going through whole arrays also catches strengths written outside the CU's own edges.
        for (int i = 0; i < 256; i++) {
            EXPECT_EQ(bs_hor[i], want_hor[i]) << "bs_hor[" << i << "]";
            EXPECT_EQ(bs_ver[i], want_ver[i]) << "bs_ver[" << i << "]";
        }
    }
}

} // namespace

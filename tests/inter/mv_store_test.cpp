/*
 * Checks how motion records are kept: one pool cut into a segment for each CTU row, a record count
 * per row, and a map giving each 4x4 unit the index of its record. An index counts from the start
 * of its row's segment, so it names a record only together with the row. The tests append through
 * mv_info_append, then read back with mv_info_at or look straight into the pool, counts and map,
 * both for good calls and for refused ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "inter/mv_store.h"
#include "support/frame_maps.h"

namespace {

using test::FrameMaps;

constexpr u32 CTB = 32;
constexpr u32 STALE = 0xA5A5A5A5u;

MvInfo rec(i16 mvx, i16 mvy, u8 ref = 0)
{
    MvInfo m{};
    m.iMv[0][0] = mvx;
    m.iMv[0][1] = mvy;
    m.iListUsed[0] = 1;
    m.iRefFrmIdx[0] = ref;
    return m;
}

// Compares raw bytes, so fields that rec never sets count too; rec value-initialises the record to
// keep those at zero.
bool same(const MvInfo &a, const MvInfo &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(MotionStore, RowSegmentsStartAtTheCurrentPictureWidth)
{
    // The pool is sized for a larger picture; segments follow the open picture's width.
    FrameMaps m(96, 64);
    m.rs.frame_width_in_4x4 = 16;  // a 64-wide picture in maps made for 96
    EXPECT_EQ(mv_segment_start(m.rs, CTB, 0), 0u);
    // A CTU row is 8 units high, so row 1 starts after 8 * 16 = 128 records, one for each 4x4 unit
    // of row 0.
    EXPECT_EQ(mv_segment_start(m.rs, CTB, 1), 8u * 16);
    EXPECT_EQ(mv_segment_start(m.rs, CTB, 3), 3u * 8 * 16);
}

TEST(MotionStore, RecordsAreNumberedPerCtuRowInDecodingOrder)
{
    FrameMaps m(96, 64);
    // The first inter CU of a row takes index 0 whatever column it lies in.
    ASSERT_EQ(mv_info_append(m.rs, CTB, 0, 64, 0, 16, 16, rec(1, 1)), 0u);
    // This CU lies left of the first one yet gets index 1, because the count decides and not the
    // position.
    ASSERT_EQ(mv_info_append(m.rs, CTB, 0, 0, 0, 8, 8, rec(2, 2)), 0u);
    ASSERT_EQ(mv_info_append(m.rs, CTB, 1, 32, 32, 32, 32, rec(3, 3)), 0u);
    EXPECT_EQ(m.mv_num[0], 2u);
    EXPECT_EQ(m.mv_num[1], 1u);
    EXPECT_EQ(m.mv_idx[m.unit(64, 0)], 0u);
    EXPECT_EQ(m.mv_idx[m.unit(0, 0)], 1u);
    EXPECT_EQ(m.mv_idx[m.unit(32, 32)], 0u);
    EXPECT_TRUE(same(m.pool[0], rec(1, 1)));
    EXPECT_TRUE(same(m.pool[1], rec(2, 2)));
    EXPECT_TRUE(same(m.pool[mv_segment_start(m.rs, CTB, 1)], rec(3, 3)));
}

TEST(MotionStore, EveryUnitOfTheCuAndNoOtherPointsAtItsRecord)
{
    struct Case {
        u32 x0, y0, size;
    } cases[] = {{32, 32, 32}, {8, 16, 8}, {48, 0, 16}, {88, 48, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << "x" << c.size << " at " << c.x0 << "," << c.y0);
        FrameMaps m(96, 64);
        std::fill(m.mv_idx.begin(), m.mv_idx.end(), STALE);
        const u32 row = c.y0 / 32;
        // With seven records already counted the new index is 7, which can't be mistaken for a
        // zeroed map entry or for STALE.
        m.mv_num[row] = 7;
        ASSERT_EQ(mv_info_append(m.rs, CTB, row, c.x0, c.y0, c.size, c.size, rec(5, -5)), 0u);
        u32 marked = 0;
        for (u32 y = 0; y < 64; y += 4) {
            for (u32 x = 0; x < 96; x += 4) {
                const bool inside = x >= c.x0 && x < c.x0 + c.size && y >= c.y0 && y < c.y0 + c.size;
                EXPECT_EQ(m.mv_idx[m.unit(x, y)], inside ? 7u : STALE) << x << "," << y;
                if (inside) {
                    marked++;
                    // The offset of 3 addresses the last sample of the unit, so the lookup has to
                    // round positions down to whole units.
                    EXPECT_EQ(&mv_info_at(m.rs, CTB, row, x + 3, y + 3), &m.pool[mv_segment_start(m.rs, CTB, row) + 7]);
                }
            }
        }
        EXPECT_EQ(marked, c.size * c.size / 16);
    }
}

TEST(MotionStore, EqualIndicesInTwoRowsNameDifferentRecords)
{
    FrameMaps m(64, 64);
    ASSERT_EQ(mv_info_append(m.rs, CTB, 0, 32, 16, 16, 16, rec(10, 0)), 0u);
    ASSERT_EQ(mv_info_append(m.rs, CTB, 1, 32, 32, 16, 16, rec(-10, 0)), 0u);
    // The unit just above a CU on the CTU's top edge is looked up in the row above.
    EXPECT_TRUE(same(mv_info_at(m.rs, CTB, 0, 32, 31), rec(10, 0)));
    EXPECT_TRUE(same(mv_info_at(m.rs, CTB, 1, 32, 32), rec(-10, 0)));
    // Unit (32, 31) holds index 0 of row 0; read with row 1, the same 0 lands on that row's first
    // record.
    EXPECT_TRUE(same(mv_info_at(m.rs, CTB, 1, 32, 31), rec(-10, 0)));  // the wrong segment
}

TEST(MotionStore, AppendWithoutRoomWritesNothing)
{
    struct Case {
        const char *what;
        u32 row, used, x0, y0, size;
    } cases[] = {
        {"row segment full", 1, 8 * 16, 0, 32, 8},
        {"CU past the right border", 0, 0, 56, 0, 16},
        {"CU below the maps", 1, 0, 0, 56, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameMaps m(64, 64);
        std::fill(m.mv_idx.begin(), m.mv_idx.end(), STALE);
        m.mv_num[c.row] = c.used;
        const std::vector<MvInfo> pool = m.pool;
        // A refused append returns the largest u32, and the count, the map and the pool must all
        // stay as they were.
        EXPECT_EQ(mv_info_append(m.rs, CTB, c.row, c.x0, c.y0, c.size, c.size, rec(1, 1)), (u32)-1);
        EXPECT_EQ(m.mv_num[c.row], c.used);
        EXPECT_TRUE(std::all_of(m.mv_idx.begin(), m.mv_idx.end(), [](u32 v) { return v == STALE; }));
        EXPECT_EQ(std::memcmp(pool.data(), m.pool.data(), pool.size() * sizeof(MvInfo)), 0);
    }
}

TEST(MotionStore, StaleIndexOutsideThePoolReadsAsClearedRecord)
{
    // Units of CTU rows this picture has not decoded keep indices of earlier pictures.
    FrameMaps m(64, 64);
    std::fill(m.pool.begin(), m.pool.end(), rec(7, 7, 3));
    // Far larger than the pool, so the lookup has to check the range before it forms a reference.
    m.mv_idx[m.unit(0, 40)] = 0xFFFFFFF0u;
    m.mv_idx[m.unit(4, 40)] = 8 * 16 - 1;  // last record of row 1, inside the pool
    EXPECT_TRUE(same(mv_info_at(m.rs, CTB, 1, 0, 40), MvInfo{}));
    EXPECT_TRUE(same(mv_info_at(m.rs, CTB, 1, 4, 40), rec(7, 7, 3)));
}

} // namespace

// Per-picture maps: what a picture start resets, and over how much.
#include <cstring>

#include "loopfilter/sao_param.h"
#include "picture/picture_fixture.h"

namespace {

using test::PictureTest;

constexpr u8 SENTINEL = 0x5A;
constexpr u32 SENTINEL_WORD = 0x5A5A5A5Au;

class MapsTest : public PictureTest {
protected:
    static constexpr size_t N4 = 512 * 512 / 16;
    static constexpr size_t ROWS = 512 / 32;
    static constexpr size_t CTUS = 512 * 512 / 1024;

    void SetUp() override
    {
        create_with(512, 512, 2);
        load_size(256, 128);  // 64 x 32 units of 4x4, 4 CTU rows
        w_sqh.patch_height_minus1 = 0;  // one CTU row per patch
        load();
    }

    void fill_maps()
    {
        svac3_rec_frame_status &rs = dec->rec_frame_status;
        std::memset(rs.mv_info_pool, SENTINEL, N4 * sizeof(MvInfo));
        for (void *m : {(void *)rs.ipm_map, (void *)rs.luma_cbf_map, (void *)rs.qp_map, (void *)rs.skip_map,
                        (void *)rs.log2w_map, (void *)rs.log2h_map})
            std::memset(m, SENTINEL, N4);
        std::memset(rs.chroma_cbf_map, SENTINEL, N4 / 4);
        std::memset(rs.mv_idx_map, SENTINEL, N4 * 4);
        std::memset(rs.decode_order_map, SENTINEL, N4 * 4);
        std::memset(rs.mv_info_num, SENTINEL, ROWS * 4);
        std::memset(rs.db_saved_bs, SENTINEL, ROWS * 32);
        std::memset(rs.sao_param_map, SENTINEL, CTUS * sizeof(svac3_sao_param));
        std::memset(rs.patch_map, SENTINEL, CTUS);
    }

    template <class T>
    static size_t count_from(const T *map, size_t from, size_t to, T value)
    {
        size_t n = 0;
        for (size_t i = from; i < to; i++) n += map[i] == value;
        return n;
    }
    static bool untouched(const void *p, size_t n)
    {
        const u8 *b = static_cast<const u8 *>(p);
        return count_from(b, 0, n, SENTINEL) == n;
    }
};

TEST_F(MapsTest, PictureStartResets)
{
    // Whatever the first patch's index: a picture whose first patches were lost must
    // not take what the previous picture decoded as its own.
    for (const uint32_t patch_idx : {0u, 1u, 3u}) {
        SCOPED_TRACE(patch_idx);
        fill_maps();
        ASSERT_EQ(parse_ph(svac3w::PicHeader::intra(patch_idx)), SVAC3D_OK);
        ASSERT_EQ(start(patch_idx), SVAC3D_OK);
        const svac3_rec_frame_status &rs = dec->rec_frame_status;
        ASSERT_EQ(rs.frame_width_in_4x4 * rs.frame_height_in_4x4, 2048u);
        ASSERT_EQ(rs.frame_height_in_lcu, 4u);
        const size_t n4 = 2048;

        EXPECT_EQ(count_from(rs.mv_info_num, 0, 4, 0u), 4u);
        EXPECT_EQ(count_from(rs.mv_info_num, 4, ROWS, SENTINEL_WORD), ROWS - 4);
        EXPECT_EQ(count_from(rs.luma_cbf_map, 0, n4, (u8)0), n4);
        EXPECT_EQ(count_from(rs.chroma_cbf_map, 0, n4 / 4, (u8)0), n4 / 4);
        EXPECT_EQ(count_from(rs.ipm_map, 0, n4, (i8)-1), n4);
        EXPECT_EQ(count_from(rs.decode_order_map, 0, n4, 0xFFFFFFFFu), n4);
        // Entries beyond the picture are neither reset nor needed.
        EXPECT_TRUE(untouched(rs.luma_cbf_map + n4, N4 - n4));
        EXPECT_TRUE(untouched(rs.chroma_cbf_map + n4 / 4, (N4 - n4) / 4));
        EXPECT_TRUE(untouched(rs.ipm_map + n4, N4 - n4));
        EXPECT_TRUE(untouched(rs.decode_order_map + n4, (N4 - n4) * 4));
        // Maps outside the reset list are never cleared per picture.
        EXPECT_TRUE(untouched(rs.mv_info_pool, N4 * sizeof(MvInfo)));
        for (const void *m : {(const void *)rs.qp_map, (const void *)rs.skip_map, (const void *)rs.log2w_map,
                              (const void *)rs.log2h_map})
            EXPECT_TRUE(untouched(m, N4));
        EXPECT_TRUE(untouched(rs.mv_idx_map, N4 * 4));
        EXPECT_TRUE(untouched(rs.db_saved_bs, ROWS * 32));
        EXPECT_TRUE(untouched(rs.sao_param_map, CTUS * sizeof(svac3_sao_param)));
        EXPECT_TRUE(untouched(rs.patch_map, CTUS));
        ASSERT_EQ(finish(), SVAC3D_OK);
    }
}

TEST_F(MapsTest, ResetStopsAtTheFirstFailedFill)
{
    // A geometry beyond the allocated maps (never set by a picture start) makes the
    // first bounded fill refuse; the later ones are not tried.
    fill_maps();
    svac3_rec_frame_status &rs = dec->rec_frame_status;
    rs.frame_width_in_4x4 = 1024;
    rs.frame_height_in_4x4 = 1024;
    host.log.clear();
    EXPECT_EQ(init_rec_frame_status_on_first_patch(dec), (u32)-1);
    EXPECT_EQ(lines(), std::vector<std::string>{"[init_rec_frame_status_on_first_patch 161] sec func failed!\n"});
    EXPECT_TRUE(untouched(rs.chroma_cbf_map, N4 / 4));
    EXPECT_TRUE(untouched(rs.mv_info_num, ROWS * 4));
}

} // namespace

// Border extension of a finished picture against a direct computation of the padded planes.
#include <cstring>

#include "picture/picture_fixture.h"

namespace {

using test::PictureTest;

constexpr u8 GARBAGE = 0xCC;

struct Plane {
    int w, h, pad_x, pad_y;
};
// Luma, then two chroma planes with half the size and half the padding. A padded line fills one
// whole stride: 64 + 64 + 64 = 192 bytes for luma, 32 + 32 + 32 = 96 for chroma.
constexpr Plane kPlanes[3] = {{64, 32, 64, 80}, {32, 16, 32, 40}, {32, 16, 32, 40}};

// The sum wraps at 256. Neighbours differ by 7 across and 13 down, so padding taken one column or
// row off shows up.
u8 sample(int c, int x, int y) { return (u8)(x * 7 + y * 13 + c * 50); }

class ExtendTest : public PictureTest {
protected:
    std::vector<u8> before;
    size_t block = 0;

    void SetUp() override
    {
        create_with(128, 128, 0);
        load_size(64, 32);
        ASSERT_EQ(parse_ph(svac3w::PicHeader::intra(0)), SVAC3D_OK);
        ASSERT_EQ(start(), SVAC3D_OK);
        // The block of a 128 x 128 maximum: (128 + 128) x (128 + 160) luma bytes and two quarters.
        block = 256 * 288 * 3 / 2;
        svac3_frm *f = cur();
        // Garbage goes in first, because the picture samples lie inside this same block.
        std::memset(f->plane_buf[0], GARBAGE, block);
        for (int c = 0; c < 3; c++)
            for (int y = 0; y < kPlanes[c].h; y++)
                for (int x = 0; x < kPlanes[c].w; x++) f->plane_org[c][y * stride(c) + x] = sample(c, x, y);
        before.assign(f->plane_buf[0], f->plane_buf[0] + block);
    }

    ptrdiff_t stride(int c) const
    {
        return c ? dec->rec_frame_status.frame_stride_c : dec->rec_frame_status.frame_stride;
    }

    // Every byte of the block: the padded picture where the padding reaches, garbage beyond.
    void expect_padded(bool sides)
    {
        const svac3_frm *f = dec->pb_frm;
        size_t wrong = 0;
        for (int c = 0; c < 3; c++) {
            const Plane &p = kPlanes[c];
            const ptrdiff_t s = stride(c);
            ASSERT_EQ(p.pad_x + p.w + p.pad_x, s);
            const ptrdiff_t area = c ? 256 * 288 / 4 : 256 * 288;
            for (ptrdiff_t off = 0; off < area; off++) {
                // rel + pad_x + pad_y * s is just off again, never negative, so the division
                // rounds down even above the picture. Luma at off 0: rel is -15424, y is 0 / 192 -
                // 80 = -80 and x is -15424 + 15360 = -64.
                const ptrdiff_t rel = off - (p.pad_y * s + p.pad_x);
                const int y = (int)((rel + p.pad_x + p.pad_y * s) / s) - p.pad_y;
                const int x = (int)(rel - y * s);
                u8 want = GARBAGE;
                // Luma has 80 + 32 + 80 = 192 padded rows of 192 bytes, half of its 73728 byte
                // area; the other half must keep the garbage.
                if (y < p.h + p.pad_y) {
                    const int cy = y < 0 ? 0 : y >= p.h ? p.h - 1 : y;
                    const bool inside = x >= 0 && x < p.w;
                    // Without sides, the rows above and below still repeat the nearest picture
                    // row, but only over the picture's own columns.
                    if (inside || sides) want = sample(c, x < 0 ? 0 : x >= p.w ? p.w - 1 : x, cy);
                }
                wrong += f->plane_buf[c][off] != want;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
};

TEST_F(ExtendTest, PaddingTakesTheNearestPictureSample)
{
    EXPECT_EQ(extend_frame(dec), 0);
    expect_padded(true);
}

TEST_F(ExtendTest, PoolModeLeavesTheSidesToTheRows)
{
    dec->thread_mode = 1;
    EXPECT_EQ(extend_frame(dec), 0);
    expect_padded(false);
}

TEST_F(ExtendTest, NothingWithoutAnOpenEightBitPicture)
{
    dec->bit_depth_internal = 10;
    EXPECT_EQ(extend_frame(dec), 0);
    dec->bit_depth_internal = 8;
    ASSERT_EQ(finish(), SVAC3D_OK);
    EXPECT_EQ(extend_frame(dec), 0);
    // One comparison at the end covers both calls and the finish between them.
    EXPECT_EQ(std::memcmp(before.data(), dec->pb_frm[0].plane_buf[0], block), 0);
}

} // namespace

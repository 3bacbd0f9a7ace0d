// Frame and map geometry of a created decoder, measured through the host allocator.
#include <gtest/gtest.h>

#include <cstdint>

#include "dec_obj.h"
#include "loopfilter/sao_param.h"
#include "picture/picture.h"
#include "support/host.h"
#include "svac3w/headers.h"

namespace {

using test::Host;

// Bytes the block manager asked the host for on behalf of the block at p; 0 when p
// is not the start of one of its blocks.
size_t block_size(const svac3d_dec_obj *dec, const Host &host, const void *p)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    for (int i = 0; i < dec->mm.iMemBlockIdx; i++) {
        const uintptr_t raw = reinterpret_cast<uintptr_t>(dec->mm.pMemBlock[i]);
        // The manager keeps the raw host pointer while the decoder uses it rounded up to 64 bytes,
        // so the raw one is rounded the same way before comparing: 0x1010 becomes 0x1040.
        if (((raw + 63) & ~uintptr_t{63}) != a) continue;
        auto it = host.live.find(dec->mm.pMemBlock[i]);
        // The host was asked for mem_align bytes more than the block needs, which leaves room for
        // the rounding; they come off again here.
        return it == host.live.end() ? 0 : it->second - dec->mem_align;
    }
    return 0;
}

// The limits given to creation, then what must follow from them. For 1920 x 1080 the height is
// rounded up to 1088, luma_area is (1920 + 128) * (1088 + 160) = 2555904, and frame_block adds two
// quarter planes to make 3833856. n4 counts 4x4 units, 1920 * 1088 / 16 = 130560; rows and ctus
// count 32x32 blocks, 1088 / 32 = 34 down and 60 * 34 = 2040 in all.
struct Maxima {
    int w, h, refs;
    uint32_t wmax, hmax;
    uint64_t luma_area, frame_block;
    uint64_t n4, rows, ctus;
};

const Maxima kMaxima[] = {
    {1920, 1080, 4, 1920, 1088, 2555904, 3833856, 130560, 34, 2040},
    {4096, 4096, 0, 4096, 4096, 17977344, 26966016, 1048576, 128, 16384},
    {114, 114, 15, 128, 128, 73728, 110592, 1024, 4, 16},
    {1000, 600, 1, 1024, 608, 1152 * 768, 1152 * 768 * 3 / 2, 38912, 19, 608},
};

TEST(FrameGeometry, BlocksAndMapsAtCreation)
{
    for (const Maxima &m : kMaxima) {
        SCOPED_TRACE(m.w);
        Host host;
        SVAC3D_INIT_PARAM p = host.param(m.w, m.h);
        p.iMaxRefNum = m.refs;
        void *h = nullptr;
        ASSERT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
        const auto *dec = static_cast<const svac3d_dec_obj *>(h);
        ASSERT_EQ(dec->max_width, m.wmax);
        ASSERT_EQ(dec->max_height, m.hmax);
        ASSERT_EQ(dec->max_dpb, m.refs + 2);

        for (int i = 0; i < MAX_PB_SIZE; i++) {
            const svac3_frm &f = dec->pb_frm[i];
            // Only the first refs + 2 records get buffers. The others keep null pointers, so a
            // walk over pb_frm has to stop at max_dpb or test the pointer.
            if (i >= dec->max_dpb) {
                EXPECT_EQ(f.plane_buf[0], nullptr) << i;
                EXPECT_EQ(f.cu_stat, nullptr) << i;
                EXPECT_EQ(f.pic_type, 0) << i;
                continue;
            }
            EXPECT_EQ(block_size(dec, host, f.plane_buf[0]), m.frame_block) << i;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(f.plane_buf[0]) % 64, 0u);
            // The three planes share one block, chroma straight after luma, so plane_buf[0] alone
            // is an address that block_size can find.
            EXPECT_EQ((uint64_t)(f.plane_buf[1] - f.plane_buf[0]), m.luma_area);
            EXPECT_EQ((uint64_t)(f.plane_buf[2] - f.plane_buf[1]), m.luma_area / 4);
            EXPECT_EQ(block_size(dec, host, f.cu_stat), 72u);
            EXPECT_EQ(block_size(dec, host, f.side_data), 65536u);
            EXPECT_EQ(f.pic_type, PIC_TYPE_I);
            EXPECT_EQ(f.is_ref + f.need_output, 0);
        }

        const svac3_rec_frame_status &rs = dec->rec_frame_status;
        EXPECT_EQ(rs.max_4x4_num, m.n4);
        EXPECT_EQ(block_size(dec, host, rs.mv_info_pool), m.n4 * sizeof(MvInfo));
        for (const void *map : {(const void *)rs.ipm_map, (const void *)rs.luma_cbf_map, (const void *)rs.qp_map,
                                (const void *)rs.log2w_map, (const void *)rs.log2h_map, (const void *)rs.skip_map})
            EXPECT_EQ(block_size(dec, host, map), m.n4);
        // One entry for four 4x4 units, where the byte maps above have one for each unit.
        EXPECT_EQ(block_size(dec, host, rs.chroma_cbf_map), m.n4 / 4);
        EXPECT_EQ(block_size(dec, host, rs.mv_idx_map), 4 * m.n4);
        EXPECT_EQ(block_size(dec, host, rs.decode_order_map), 4 * m.n4);
        EXPECT_EQ(block_size(dec, host, rs.mv_info_num), 4 * m.rows);
        EXPECT_EQ(block_size(dec, host, rs.db_saved_bs), 32 * m.rows);
        // One padded line and one more byte for each CTU row: (1920 + 129) * 34 = 69666 bytes of
        // luma at the first maxima.
        EXPECT_EQ(block_size(dec, host, rs.line_pix_buf[0]), (m.wmax + 129) * m.rows);
        EXPECT_EQ(block_size(dec, host, rs.line_pix_buf[1]), ((m.wmax + 128) / 2 + 1) * m.rows);
        EXPECT_EQ(block_size(dec, host, rs.line_pix_buf[2]), ((m.wmax + 128) / 2 + 1) * m.rows);
        EXPECT_EQ(block_size(dec, host, rs.sao_param_map), 24 * m.ctus);
        EXPECT_EQ(block_size(dec, host, rs.patch_map), m.ctus);
        EXPECT_EQ(block_size(dec, host, rs.patch_sao_map), 256u);
        EXPECT_EQ(block_size(dec, host, rs.sao_src_frame), m.frame_block);

        // At creation the origins in the SAO source use the line of the largest picture. For 1920
        // that is 2048 bytes, which puts the luma origin 80 * 2048 + 64 = 163904 bytes in; the
        // second chroma plane begins at 5/4 of the luma area.
        const ptrdiff_t line = m.wmax + 128;
        u8 *y = rs.sao_src_frame;
        EXPECT_EQ(rs.sao_src_org[0], y + 80 * line + 64);
        EXPECT_EQ(rs.sao_src_org[1], y + m.luma_area + 40 * (line / 2) + 32);
        EXPECT_EQ(rs.sao_src_org[2], y + m.luma_area * 5 / 4 + 40 * (line / 2) + 32);
        EXPECT_EQ(rs.cur_frm, nullptr);
        EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
        EXPECT_TRUE(host.live.empty());
    }
}

// Pictures of several widths inside the maxima: origins, line alignment and the
// padded planes inside their part of the frame block.
TEST(FrameGeometry, PlaneOriginsAndLineAlignmentByPictureSize)
{
    struct Row {
        int max_w, max_h;
        uint32_t w, h;  // coded picture size
        // Coded width plus 64 bytes of padding on both sides, so 1056 gives 1184.
        uint32_t stride;
    };
    const Row rows[] = {
        {1920, 1080, 1920, 1088, 2048}, {1920, 1080, 1056, 592, 1184}, {1920, 1080, 128, 128, 256},
        {4096, 4096, 4096, 4096, 4224}, {4096, 4096, 1952, 1104, 2080},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.w);
        Host host;
        SVAC3D_INIT_PARAM p = host.param(r.max_w, r.max_h);
        p.iMaxRefNum = 0;
        void *h = nullptr;
        ASSERT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
        auto *dec = static_cast<svac3d_dec_obj *>(h);
        // The sequence header is filled in by hand instead of parsed, so decodec_new_pic takes its
        // geometry from these fields alone.
        dec->sqh = {};
        dec->sqh.valid = 1;
        dec->sqh.pic_width_in_luma = dec->sqh.horizontal_size = r.w;
        dec->sqh.pic_height_in_luma = dec->sqh.vertical_size = r.h;
        dec->sqh.lcu_size = 32;
        dec->sqh.pic_width_in_lcu = r.w / 32;
        // A height may end in half a CTU row: 592 gives (592 + 31) / 32 = 19 rows. The widths in
        // the table are multiples of 32 and divide exactly.
        dec->sqh.pic_height_in_lcu = (r.h + 31) / 32;
        ASSERT_EQ(decodec_new_pic(dec), SVAC3D_OK);
        const svac3_rec_frame_status &rs = dec->rec_frame_status;
        EXPECT_EQ(rs.frame_stride, r.stride);
        EXPECT_EQ(rs.frame_stride_c, r.stride / 2);
        EXPECT_EQ(rs.frame_width_in_4x4, r.w / 4);
        EXPECT_EQ(rs.frame_height_in_4x4, r.h / 4);

        const svac3_frm &f = *rs.cur_frm;
        // Plane sizes come from the maxima while the stride follows the coded picture, so a
        // smaller picture fills only part of its planes.
        const uint64_t area = ((uint64_t)dec->max_width + 128) * (dec->max_height + 160);
        for (int c = 0; c < 3; c++) {
            const ptrdiff_t s = c ? r.stride / 2 : r.stride;
            const ptrdiff_t px = c ? 32 : 64, py = c ? 40 : 80;
            const ptrdiff_t w = c ? r.w / 2 : r.w, hh = c ? r.h / 2 : r.h;
            // Chroma lines can count on 16 bytes only: at width 1056 the luma stride is 1184 = 37
            // * 32, but the chroma stride is 592 = 37 * 16.
            const uintptr_t align = c ? 16 : 32;
            EXPECT_EQ(f.plane_org[c], f.plane_buf[c] + py * s + px) << c;
            EXPECT_EQ(f.out_plane[c], f.plane_org[c]) << c;
            // The first padded row, the first and last picture rows, and the last padded row.
            for (ptrdiff_t k : {-py, (ptrdiff_t)0, hh - 1, hh + py - 1})
                EXPECT_EQ(reinterpret_cast<uintptr_t>(f.plane_org[c] - px + k * s) % align, 0u) << c << " " << k;
            // A padded line is exactly one stride; the last padded row ends inside the plane.
            EXPECT_EQ(px + w + px, s);
            // One past the last padded byte. At 1920 x 1088 inside its own maxima this is exactly
            // the end of the plane, (80 + 1088 + 80) * 2048 = 2555904, so equality has to pass.
            const u8 *end = f.plane_org[c] + (hh + py - 1) * s + w + px;
            EXPECT_LE(end, f.plane_buf[c] + (c ? area / 4 : area)) << c;
        }
        EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
    }
}

} // namespace

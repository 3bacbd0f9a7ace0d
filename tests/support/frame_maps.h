// The per-picture maps, motion store and frame planes of one small picture, wired into
// a frame-status record the way the decoder lays them out, for tests of the stages
// that read them without a whole decoder object.
#pragma once
#include <memory>
#include <random>
#include <vector>

#include "loopfilter/sao_param.h"
#include "parse/ctu.h"
#include "picture/dpb.h"
#include "picture/frame_status.h"
#include "picture/geometry.h"

namespace test {

struct FrameMaps {
    svac3_rec_frame_status rs{};
    svac3_frm frm{};
    std::vector<i8> ipm, qp;
    std::vector<u8> luma_cbf, chroma_cbf, saved_bs;
    std::vector<u32> mv_idx, mv_num, order;
    std::vector<MvInfo> pool;
    std::vector<u8> plane[3];
    std::vector<svac3_sao_param> sao;
    std::vector<u8> patch;      // per CTU
    std::vector<u8> patch_sao;  // per patch index
    std::vector<u8> sao_src[3];
    std::unique_ptr<svac3_ctu> ctu_rec = std::make_unique<svac3_ctu>();

    // A w x h picture (w a multiple of 32, h of 16) in maps sized for it. Every unit is
    // inter (ipm -1), uncoded and not yet parsed, as after a picture's first patch. Every
    // CTU lies in patch 0, which enables SAO of all three components, with every mode
    // off; the pre-SAO copy holds random bytes, as left by an earlier picture.
    FrameMaps(u32 w, u32 h, u32 seed = 1)
    {
        const u32 h32 = (h + 31) / 32 * 32;
        const u32 n4 = w * h32 / 16, rows = h32 / 32;
        ipm.assign(n4, -1);
        qp.assign(n4, 0);
        luma_cbf.assign(n4, 0);
        chroma_cbf.assign(n4 / 4, 0);
        mv_idx.assign(n4, 0);
        mv_num.assign(rows, 0);
        order.assign(n4, 0xFFFFFFFFu);
        pool.assign(n4, MvInfo{});
        saved_bs.assign(DB_SAVED_BS_BYTES * rows, 0);
        rs.frame_width = w;
        rs.frame_height = h;
        rs.frame_width_in_4x4 = w / 4;
        rs.frame_height_in_4x4 = h / 4;
        rs.frame_width_in_lcu = w / 32;
        rs.frame_height_in_lcu = rows;
        rs.max_4x4_num = n4;
        rs.ipm_map = ipm.data();
        rs.qp_map = qp.data();
        rs.luma_cbf_map = luma_cbf.data();
        rs.chroma_cbf_map = chroma_cbf.data();
        rs.mv_idx_map = mv_idx.data();
        rs.mv_info_num = mv_num.data();
        rs.mv_info_pool = pool.data();
        rs.decode_order_map = order.data();
        rs.db_saved_bs = saved_bs.data();
        rs.frame_stride = w + 2 * FRAME_PAD_X;
        rs.frame_stride_c = rs.frame_stride / 2;
        std::mt19937 rng(seed), stale(~seed);
        for (int c = 0; c < 3; c++) {
            const u32 stride = c ? rs.frame_stride_c : rs.frame_stride;
            const u32 pad_y = c ? FRAME_PAD_Y_C : FRAME_PAD_Y, pad_x = c ? FRAME_PAD_X_C : FRAME_PAD_X;
            plane[c].resize((size_t)stride * ((c ? h / 2 : h) + 2 * pad_y));
            for (u8 &b : plane[c]) b = (u8)rng();
            frm.plane_buf[c] = plane[c].data();
            frm.plane_org[c] = plane_origin(plane[c].data(), stride, pad_y, pad_x);
            sao_src[c].resize(plane[c].size());
            for (u8 &b : sao_src[c]) b = (u8)stale();
            rs.sao_src_org[c] = plane_origin(sao_src[c].data(), stride, pad_y, pad_x);
        }
        rs.cur_frm = &frm;
        const u32 ctus = rs.frame_width_in_lcu * rs.frame_height_in_lcu;
        sao.assign(ctus, svac3_sao_param{});
        patch.assign(ctus, 0);
        patch_sao.assign(256, 0);
        patch_sao[0] = 7;
        rs.sao_param_map = sao.data();
        rs.patch_map = patch.data();
        rs.patch_sao_map = patch_sao.data();
    }
    FrameMaps(const FrameMaps &) = delete;
    FrameMaps &operator=(const FrameMaps &) = delete;

    u64 unit(u32 x, u32 y) const { return (u64)(y >> 2) * rs.frame_width_in_4x4 + (x >> 2); }
    u8 &chroma_cbf_at(u32 x, u32 y) { return chroma_cbf[(y >> 3) * (rs.frame_width_in_4x4 / 2) + (x >> 3)]; }
    u32 stride(int c) const { return c ? rs.frame_stride_c : rs.frame_stride; }
    u8 &sample(int c, u32 x, u32 y) { return rs.cur_frm->plane_org[c][(ptrdiff_t)y * stride(c) + x]; }
    u8 &copy_sample(int c, i32 x, i32 y) { return rs.sao_src_org[c][(ptrdiff_t)y * stride(c) + x]; }
    svac3_sao_param &sao_at(u32 rx, u32 ry) { return sao[ry * rs.frame_width_in_lcu + rx]; }
    u8 &patch_at(u32 rx, u32 ry) { return patch[ry * rs.frame_width_in_lcu + rx]; }
    u8 *saved(u32 ry) { return saved_bs.data() + (size_t)ry * DB_SAVED_BS_BYTES; }

    // The record of a 32x32 CTU at (rx, ry) as the patch driver sets it up.
    svac3_ctu &ctu(u32 rx, u32 ry)
    {
        svac3_ctu &c = *ctu_rec;
        c.rx = (i32)rx;
        c.ry = (i32)ry;
        c.CtbLog2SizeY = 5;
        c.CtbSizeY = 32;
        c.xCtb = rx * 32;
        c.yCtb = ry * 32;
        c.leftPatchEdge = c.upPatchEdge = 0;
        return c;
    }
};

} // namespace test

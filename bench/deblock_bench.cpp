// Deblocking of whole CTUs, strengths included: every CTU of a 1920x1088 picture in
// raster order per iteration, reported in CTUs per second. CU sizes set how many CU
// edges carry strength 1; the inter case spends its time in the motion comparison.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bitstream/headers.h"
#include "common/kernel_table.h"
#include "inter/mv_store.h"
#include "loopfilter/deblock.h"
#include "parse/ctu.h"
#include "picture/dpb.h"
#include "picture/frame_status.h"
#include "picture/geometry.h"

namespace {

// A Picture fills the decoder's per-picture state by hand: block maps, motion records and padded
// sample planes, with the frame status pointing into vectors that the Picture owns. Each iteration
// restores the samples with the timer paused, then for every CTU first derives the edge strengths
// of all its CUs and then hands them to the deblocking call. The picture is 60 by 34 CTUs, so both
// dimensions are whole multiples of the CTU side.
constexpr u32 W = 1920, H = 1088, CTB = 32;

// rs and frm hold raw pointers into the vectors below, so a copied Picture would still point at
// the original's storage, and resizing a vector after construction could leave them dangling.
struct Picture {
    svac3_rec_frame_status rs{};
    svac3_frm frm{};
    svac3_pic_header ph{};
    std::vector<i8> ipm, qp;
    std::vector<u8> luma_cbf, chroma_cbf, saved;
    std::vector<u32> idx, num;
    std::vector<MvInfo> pool;
    std::vector<u8> plane[3], pristine[3];
    SVAC3D_FXN_TABLE kt{};

    // cu: CU side; intra: intra CUs (every CU edge filtered), else inter CUs with small
    // random vectors and no coefficients.
    Picture(u32 cu, bool intra)
    {
        install_kernels(&kt, 0);
        // The 4x4 maps have 1920 * 1088 / 16 = 130560 entries; the motion record counts and the
        // saved strengths go by CTU row, 34 of them.
        const u32 n4 = W * H / 16, rows = H / CTB;
        ipm.assign(n4, intra ? 1 : -1);
        qp.assign(n4, 37);
        luma_cbf.assign(n4, 0);
        // One chroma entry covers four 4x4 luma blocks.
        chroma_cbf.assign(n4 / 4, 0);
        idx.assign(n4, 0);
        num.assign(rows, 0);
        pool.assign(n4, MvInfo{});
        saved.assign(DB_SAVED_BS_BYTES * rows, 0);
        rs.frame_width = W;
        rs.frame_height = H;
        rs.frame_width_in_4x4 = W / 4;
        rs.frame_height_in_4x4 = H / 4;
        rs.frame_width_in_lcu = W / CTB;
        rs.frame_height_in_lcu = rows;
        rs.max_4x4_num = n4;
        rs.ipm_map = ipm.data();
        rs.qp_map = qp.data();
        rs.luma_cbf_map = luma_cbf.data();
        rs.chroma_cbf_map = chroma_cbf.data();
        rs.mv_idx_map = idx.data();
        rs.mv_info_num = num.data();
        rs.mv_info_pool = pool.data();
        rs.db_saved_bs = saved.data();
        rs.frame_stride = W + 2 * FRAME_PAD_X;
        rs.frame_stride_c = rs.frame_stride / 2;
        std::mt19937 rng(3);
        for (int c = 0; c < 3; c++) {
            const u32 stride = c ? rs.frame_stride_c : rs.frame_stride;
            const u32 pad_y = c ? FRAME_PAD_Y_C : FRAME_PAD_Y, pad_x = c ? FRAME_PAD_X_C : FRAME_PAD_X;
            // The plane gets its final size before plane_origin takes a pointer into it; padding
            // rows are counted above and below.
            plane[c].resize((size_t)stride * ((c ? H / 2 : H) + 2 * pad_y));
            // Gently varying samples, so that the kernels take every filter.
            int v = 128;
            for (u8 &b : plane[c]) {
                // A random walk with steps of -4 to 4; the fixed seed repeats it in every run.
                v = std::clamp(v + (int)(rng() % 9) - 4, 0, 255);
                b = (u8)v;
            }
            // Deblocking changes the samples in place, so an untouched copy is kept for each
            // iteration to start from.
            pristine[c] = plane[c];
            frm.plane_org[c] = plane_origin(plane[c].data(), stride, pad_y, pad_x);
        }
        rs.cur_frm = &frm;
        if (!intra) {
            for (u32 y = 0; y < H; y += cu) {
                for (u32 x = 0; x < W; x += cu) {
                    MvInfo m{};
                    // Only list 0 is used, with both components between 0 and 8, so two CUs differ
                    // by at most 8 in each.
                    m.iListUsed[0] = 1;
                    m.iMv[0][0] = (i16)(rng() % 9);
                    m.iMv[0][1] = (i16)(rng() % 9);
                    (void)mv_info_append(rs, CTB, y / CTB, x, y, cu, cu, m);
                }
            }
        }
    }
};

void BM_DeblockCtu(benchmark::State &state)
{
    const u32 cu = (u32)state.range(0);
    Picture p(cu, state.range(1) != 0);
    svac3_ctu ctu{};
    ctu.CtbLog2SizeY = 5;
    ctu.CtbSizeY = CTB;
    for (auto _ : state) {
        state.PauseTiming();
        for (int c = 0; c < 3; c++) std::memcpy(p.plane[c].data(), p.pristine[c].data(), p.plane[c].size());
        state.ResumeTiming();
        for (u32 ry = 0; ry < H / CTB; ry++) {
            for (u32 rx = 0; rx < W / CTB; rx++) {
                ctu.rx = (i32)rx;
                ctu.ry = (i32)ry;
                ctu.xCtb = rx * CTB;
                ctu.yCtb = ry * CTB;
                // Cleared for every CTU so that no strength carries over from the one before; the
                // clearing is part of the timed work.
                u8 bs_ver[256] = {}, bs_hor[256] = {};
                // All CUs of the CTU enter their strengths before deblock_ctu reads the arrays: 16
                // calls for CU side 8, one for side 32.
                for (u32 y = 0; y < CTB; y += cu)
                    for (u32 x = 0; x < CTB; x += cu)
                        cu_boundary_strength(p.rs, ctu, 0, ctu.xCtb + x, ctu.yCtb + y, cu, bs_ver, bs_hor);
                deblock_ctu(p.kt, p.rs, p.ph, ctu, ctu.xCtb, ctu.yCtb, bs_ver, bs_hor);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (W / CTB) * (H / CTB));
}
// (CU side, intra)
BENCHMARK(BM_DeblockCtu)->Args({8, 1})->Args({16, 1})->Args({32, 1})->Args({8, 0})->Args({16, 0});

} // namespace

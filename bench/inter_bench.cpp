// Inter reconstruction of whole P pictures: every CU of a 1920x1088 picture in decoding
// order per iteration, motion derivation, record, luma and chroma compensation from a
// textured reference, no residual; reported in CTUs per second. Coded CUs take the
// predictor of their neighbours plus a small difference of every fraction, merged CUs
// the first spatial candidate. The kernels are the portable ones, or the SSE4.1 tier's
// (skipped on a processor without it).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/cpu.h"
#include "common/kernel_table.h"
#include "inter/inter_pred.h"
#include "inter/pred_unit.h"
#include "parse/ctu.h"
#include "picture/dpb.h"
#include "picture/frame_status.h"
#include "picture/geometry.h"

namespace {

constexpr u32 W = 1920, H = 1088, CTB = 32;

void no_log(void *, int32_t, const char *, ...) {}

struct Picture {
    svac3_rec_frame_status rs{};
    svac3_frm cur{}, ref{};
    std::vector<i8> ipm;
    std::vector<u8> luma_cbf, chroma_cbf;
    std::vector<u32> idx, num, order;
    std::vector<MvInfo> pool;
    std::vector<u8> plane[3], ref_plane[3];
    SVAC3D_FXN_TABLE kt{};

    Picture()
    {
        install_kernels(&kt, 0);
        const u32 n4 = W * H / 16, rows = H / CTB;
        ipm.assign(n4, -1);
        luma_cbf.assign(n4, 0);
        chroma_cbf.assign(n4 / 4, 0);
        idx.assign(n4, 0);
        num.assign(rows, 0);
        order.assign(n4, 0);
        pool.assign(n4, MvInfo{});
        rs.frame_width = W;
        rs.frame_height = H;
        rs.frame_width_in_4x4 = W / 4;
        rs.frame_height_in_4x4 = H / 4;
        rs.frame_width_in_lcu = W / CTB;
        rs.frame_height_in_lcu = rows;
        rs.max_4x4_num = n4;
        rs.ipm_map = ipm.data();
        rs.luma_cbf_map = luma_cbf.data();
        rs.chroma_cbf_map = chroma_cbf.data();
        rs.mv_idx_map = idx.data();
        rs.mv_info_num = num.data();
        rs.mv_info_pool = pool.data();
        rs.decode_order_map = order.data();
        rs.frame_stride = W + 2 * FRAME_PAD_X;
        rs.frame_stride_c = rs.frame_stride / 2;
        std::mt19937 rng(3);
        for (int c = 0; c < 3; c++) {
            const u32 stride = c ? rs.frame_stride_c : rs.frame_stride;
            const size_t size = (size_t)stride * ((c ? H / 2 : H) + 2 * (c ? FRAME_PAD_Y_C : FRAME_PAD_Y));
            plane[c].assign(size, 0);
            ref_plane[c].resize(size);
            for (u8 &b : ref_plane[c]) b = (u8)rng();
            cur.plane_buf[c] = plane[c].data();
            ref.plane_buf[c] = ref_plane[c].data();
            cur.plane_org[c] = plane_origin(plane[c].data(), stride, c ? FRAME_PAD_Y_C : FRAME_PAD_Y,
                                            c ? FRAME_PAD_X_C : FRAME_PAD_X);
        }
        ref.decoded = 1;
        cur.poi = 2;
        cur.ref_list[0].ref_poi[0] = 1;
        rs.cur_frm = &cur;
    }
};

void BM_InterPicture(benchmark::State &state)
{
    const u32 cu = (u32)state.range(0);
    const bool merge = state.range(1) != 0;
    Picture p;
    if (state.range(2)) {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("sse4.1")) {
            state.SkipWithError("no SSE4.1");
            return;
        }
        install_kernels(&p.kt, SVAC3D_CPU_SSE4);
    }
    const InterEnv env{&p.kt, {nullptr, no_log}, &p.ref, 1, 1};
    svac3_ctu ctu{};
    ctu.CtbLog2SizeY = 5;
    ctu.CtbSizeY = CTB;
    const u32 per_ctu = (CTB / cu) * (CTB / cu);
    std::mt19937 rng(5);
    // Decode order of the parser: CTU address x 64 plus the units before the CU, with
    // the CUs of a CTU in raster order, which for CUs of one size is a decoding order.
    for (u32 y = 0; y < H; y += 4)
        for (u32 x = 0; x < W; x += 4) {
            const u32 ctu_addr = y / CTB * (W / CTB) + x / CTB;
            const u32 in_ctu = (y % CTB / cu) * (CTB / cu) + x % CTB / cu;
            p.order[y / 4 * (W / 4) + x / 4] = ctu_addr * 64 + in_ctu * (cu / 4) * (cu / 4);
        }
    for (auto _ : state) {
        for (u32 &n : p.num) n = 0;
        for (u32 ry = 0; ry < H / CTB; ry++) {
            for (u32 rx = 0; rx < W / CTB; rx++) {
                ctu.rx = (i32)rx;
                ctu.ry = (i32)ry;
                ctu.xCtb = rx * CTB;
                ctu.yCtb = ry * CTB;
                ctu.leftAvail = rx > 0;
                ctu.upAvail = ry > 0;
                ctu.upLeftAvail = rx > 0 && ry > 0;
                ctu.upRightAvail = ry > 0 && rx + 1 < W / CTB;
                for (u32 i = 0; i < per_ctu; i++) {
                    CuInfo &c = ctu.cuInfo[i];
                    c = CuInfo{};
                    c.x0 = ctu.xCtb + i % (CTB / cu) * cu;
                    c.y0 = ctu.yCtb + i / (CTB / cu) * cu;
                    c.iLog2CuSize = (u8)(cu == 8 ? 3 : cu == 16 ? 4 : 5);
                    c.iPredMode = merge ? MODE_SKIP : MODE_INTER;
                    c.stPuInfo[0].iMrgFlag = merge;
                    c.stPuInfo[0].iMrgIdx = 3;
                    c.stPuInfo[0].iMvd[0][0] = (i32)(rng() % 15) - 7;
                    c.stPuInfo[0].iMvd[0][1] = (i32)(rng() % 15) - 7;
                }
                for (u32 i = 0; i < per_ctu; i++) (void)inter_rec_cu(env, p.rs, ctu, i, i * cu * cu, 0);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (W / CTB) * (H / CTB));
}
// (CU side, merged, SSE4.1)
BENCHMARK(BM_InterPicture)->ArgsProduct({{8, 16, 32}, {0}, {0, 1}})->Args({8, 1, 0})->Args({8, 1, 1})->Args({32, 1, 0})->Args({32, 1, 1});

} // namespace

// SAO of whole CTUs: every CTU of a 1920x1088 picture per iteration, in the order the
// CTU driver hands them over, reported in CTUs per second. Mode 0 band offset, 1 to 4
// edge offset of class mode - 1, 5 a random mix with off; with patch rows of one CTU
// row and no filtering across patches, edge offset restores the rows at each boundary.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/kernel_table.h"
#include "loopfilter/sao.h"
#include "loopfilter/sao_param.h"
#include "picture/dpb.h"
#include "picture/frame_status.h"
#include "picture/geometry.h"

namespace {

// A Picture prepares planes, SAO parameters and a patch map for 60 by 34 CTUs and points the frame
// status at them. Each iteration restores samples and parameters with the timer paused, then walks
// the CTUs in raster order. At each position it runs SAO on the CTU up and to the left, and at the
// right and bottom borders also on those that no later position would reach.
constexpr u32 W = 1920, H = 1088, CTB = 32, COLS = W / CTB, ROWS = H / CTB;

// rs and frm point into the vectors, so a Picture must stay where it was built and keep its vector
// sizes.
struct Picture {
    svac3_rec_frame_status rs{};
    svac3_frm frm{};
    std::vector<u8> plane[3], pristine[3], copy[3];
    // parsed keeps the generated parameters; sao is the working copy the decoder sees.
    std::vector<svac3_sao_param> sao, parsed;
    std::vector<u8> patch, patch_sao;
    SVAC3D_FXN_TABLE kt{};

    Picture(int mode, bool patch_rows)
    {
        install_kernels(&kt, 0);
        rs.frame_width = W;
        rs.frame_height = H;
        rs.frame_width_in_lcu = COLS;
        rs.frame_height_in_lcu = ROWS;
        rs.frame_stride = W + 2 * FRAME_PAD_X;
        rs.frame_stride_c = rs.frame_stride / 2;
        std::mt19937 rng(5);
        for (int c = 0; c < 3; c++) {
            const u32 stride = c ? rs.frame_stride_c : rs.frame_stride;
            const u32 pad_y = c ? FRAME_PAD_Y_C : FRAME_PAD_Y, pad_x = c ? FRAME_PAD_X_C : FRAME_PAD_X;
            plane[c].resize((size_t)stride * ((c ? H / 2 : H) + 2 * pad_y));
            // Gently varying samples: every edge category and several bands occur.
            int v = 128;
            for (u8 &b : plane[c]) {
                v = std::clamp(v + (int)(rng() % 9) - 4, 0, 255);
                b = (u8)v;
            }
            pristine[c] = plane[c];
            // Has the same layout as the plane, so one stride and one origin offset serve both.
            copy[c].assign(plane[c].size(), 0);
            frm.plane_org[c] = plane_origin(plane[c].data(), stride, pad_y, pad_x);
            rs.sao_src_org[c] = plane_origin(copy[c].data(), stride, pad_y, pad_x);
        }
        rs.cur_frm = &frm;
        parsed.resize(COLS * ROWS);
        for (svac3_sao_param &p : parsed) {
            for (int c = 0; c < 3; c++) {
                // Mode 5 draws anew for each component of each CTU: 0 is band offset, 1 to 3 are
                // edge classes 0 to 2, and 4 is off. Edge class 3 therefore runs only in mode 4.
                const int m = mode == 5 ? (int)(rng() % 5) : mode;
                p.sao_mode[c] = m == 0 ? SAO_MODE_BO : mode == 5 && m == 4 ? SAO_MODE_OFF : SAO_MODE_EO;
                p.eo_class[c] = (u8)(m == 0 ? 0 : (m - 1) % 4);
                p.bo_start[c] = (u8)(14 + c);
                const i8 off[5] = {0, 2, 1, -1, -2};
                std::memcpy(p.sao_offset[c], off, sizeof off);
            }
        }
        patch.resize(COLS * ROWS);
        // The patch number is the CTU row: entry 125 gives 125 / 60 = 2. The highest, 33, fits in
        // a byte.
        for (u32 i = 0; i < patch.size(); i++) patch[i] = patch_rows ? (u8)(i / COLS) : 0;
        patch_sao.assign(PATCH_SAO_ENTRIES, 7);
        rs.patch_map = patch.data();
        rs.patch_sao_map = patch_sao.data();
    }
};

void BM_SaoCtu(benchmark::State &state)
{
    Picture p((int)state.range(0), state.range(1) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        for (int c = 0; c < 3; c++) std::memcpy(p.plane[c].data(), p.pristine[c].data(), p.plane[c].size());
        p.sao = p.parsed;
        // Set after the assignment, because sao is empty until the first iteration and gets its
        // storage there.
        p.rs.sao_param_map = p.sao.data();
        state.ResumeTiming();
        for (u32 ry = 0; ry < ROWS; ry++) {
            for (u32 rx = 0; rx < COLS; rx++) {
                const bool last_col = rx + 1 == COLS, last_row = ry + 1 == ROWS;
                // Together the four calls reach each CTU exactly once: 59 * 33 + 33 + 59 + 1 =
                // 2040. The last position alone makes all four, for (58, 32), (59, 32), (58, 33)
                // and (59, 33).
                if (rx > 0 && ry > 0) sao_ctu(p.kt, p.rs, 5, false, rx - 1, ry - 1);
                if (last_col && ry > 0) sao_ctu(p.kt, p.rs, 5, false, rx, ry - 1);
                if (last_row && rx > 0) sao_ctu(p.kt, p.rs, 5, false, rx - 1, ry);
                if (last_row && last_col) sao_ctu(p.kt, p.rs, 5, false, rx, ry);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * COLS * ROWS);
}
// The last run repeats mode 3 with patch rows, so its difference from the plain mode 3 run shows
// the cost of the patch boundaries.
BENCHMARK(BM_SaoCtu)
    ->ArgNames({"mode", "patch_rows"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({4, 0})
    ->Args({5, 0})
    ->Args({3, 1});

} // namespace

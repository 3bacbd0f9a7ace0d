// CTU neighbour flags and bounds at picture, patch and CTU edges, with patches decoded
// CTU by CTU as the patch driver runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "dec_obj.h"

namespace {

struct Picture {
    u32 w, h;                  // CTUs
    u32 frame_w, frame_h;      // luma samples
    u32 patch_w, patch_h;      // CTUs
    std::vector<u32> patches;  // decoded, in this order
    u8 stale;                  // patch_map contents left by an earlier picture
};

struct Flags {
    u8 up, left, up_left, up_right, left_edge, up_edge;
    u32 x_bound, y_bound;
    bool operator==(const Flags &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Flags &f)
{
    return os << "up " << (int)f.up << " left " << (int)f.left << " up_left " << (int)f.up_left << " up_right "
              << (int)f.up_right << " left_edge " << (int)f.left_edge << " up_edge " << (int)f.up_edge << " x_bound "
              << f.x_bound << " y_bound " << f.y_bound;
}

// Runs update_ctu over the decoded patches; returns the flags of every CTU reached.
std::vector<std::vector<Flags>> run(const Picture &p)
{
    auto dec = std::make_unique<svac3d_dec_obj>();
    svac3_seq_header &sqh = dec->sqh;
    sqh.pic_width_in_lcu = p.w;
    sqh.pic_height_in_lcu = p.h;
    sqh.log2_max_cu_width_height = 5;
    sqh.lcu_size = 32;
    sqh.patch_width = p.patch_w;
    sqh.patch_height = p.patch_h;
    sqh.patch_cols = (p.w + p.patch_w - 1) / p.patch_w;
    sqh.patch_rows = (p.h + p.patch_h - 1) / p.patch_h;
    std::vector<u8> patch_map(p.w * p.h, p.stale);
    dec->rec_frame_status.patch_map = patch_map.data();
    dec->rec_frame_status.frame_width = p.frame_w;
    dec->rec_frame_status.frame_height = p.frame_h;

    std::vector<std::vector<Flags>> out(p.h, std::vector<Flags>(p.w, Flags{9, 9, 9, 9, 9, 9, 0, 0}));
    svac3_ctu &ctu = dec->ctu;
    ctu.CtbSizeY = 32;
    ctu.CtbLog2SizeY = 5;
    for (u32 idx : p.patches) {
        dec->patch_header.patch_idx = idx;
        const u32 col0 = idx % sqh.patch_cols * p.patch_w, row0 = idx / sqh.patch_cols * p.patch_h;
        for (u32 ry = row0; ry < std::min(row0 + p.patch_h, p.h); ry++) {
            for (u32 rx = col0; rx < std::min(col0 + p.patch_w, p.w); rx++) {
                ctu.rx = (i32)rx;
                ctu.ry = (i32)ry;
                ctu.xCtb = rx << 5;
                ctu.yCtb = ry << 5;
                update_ctu(dec.get(), &ctu);
                EXPECT_EQ(patch_map[ry * p.w + rx], idx);
                out[ry][rx] = {ctu.upAvail,       ctu.leftAvail,   ctu.upLeftAvail, ctu.upRightAvail,
                               ctu.leftPatchEdge, ctu.upPatchEdge, ctu.xBound,      ctu.yBound};
            }
        }
    }
    return out;
}

TEST(UpdateCtu, NeighbourFlagsAndBounds)
{
    // 4x3 CTUs, 80 rows: the last CTU row is 16 rows high.
    const Picture one_patch{4, 3, 128, 80, 4, 3, {0}, 0};
    // Two patch rows of two CTU rows.
    const Picture two_rows{4, 4, 128, 128, 4, 2, {0, 1}, 0};
    // Two patch columns; the right one is narrower than its share of the grid. The map
    // holds another picture's patch 7 where this picture has not reached yet.
    const Picture two_cols{3, 2, 96, 64, 2, 2, {0, 1}, 7};
    // The upper patch was lost; the map still holds an earlier picture's indices.
    const Picture lost_same{4, 4, 128, 128, 4, 2, {1}, 1};
    const Picture lost_other{4, 4, 128, 128, 4, 2, {1}, 0};

    struct Row {
        const char *name;
        const Picture *pic;
        u32 rx, ry;
        Flags want;
    };
    const Row rows[] = {
        {"first_ctu", &one_patch, 0, 0, {0, 0, 0, 0, 0, 0, 128, 32}},
        {"first_row", &one_patch, 1, 0, {0, 1, 0, 0, 0, 0, 128, 32}},
        {"left_column", &one_patch, 0, 1, {1, 0, 0, 1, 0, 0, 128, 64}},
        {"inner", &one_patch, 1, 1, {1, 1, 1, 1, 0, 0, 128, 64}},
        {"last_column", &one_patch, 3, 1, {1, 1, 1, 0, 0, 0, 128, 64}},
        {"short_last_row", &one_patch, 2, 2, {1, 1, 1, 1, 0, 0, 128, 80}},
        {"last_ctu", &one_patch, 3, 2, {1, 1, 1, 0, 0, 0, 128, 80}},
        {"upper_patch_inner", &two_rows, 1, 1, {1, 1, 1, 1, 0, 0, 128, 64}},
        {"patch_top_left", &two_rows, 0, 2, {0, 0, 0, 0, 0, 1, 128, 96}},
        {"patch_top", &two_rows, 1, 2, {0, 1, 0, 0, 0, 1, 128, 96}},
        {"patch_top_right", &two_rows, 3, 2, {0, 1, 0, 0, 0, 1, 128, 96}},
        {"patch_second_row", &two_rows, 1, 3, {1, 1, 1, 1, 0, 0, 128, 128}},
        {"left_column_patch", &two_cols, 1, 0, {0, 1, 0, 0, 0, 0, 64, 32}},
        {"not_yet_right", &two_cols, 1, 1, {1, 1, 1, 0, 0, 0, 64, 64}},
        {"right_patch_start", &two_cols, 2, 0, {0, 0, 0, 0, 1, 0, 96, 32}},
        {"right_patch_below", &two_cols, 2, 1, {1, 0, 0, 0, 1, 0, 96, 64}},
        {"lost_patch_same_index", &lost_same, 1, 2, {1, 1, 1, 1, 0, 0, 128, 96}},
        {"lost_patch_other_index", &lost_other, 1, 2, {0, 1, 0, 0, 0, 1, 128, 96}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(run(*r.pic)[r.ry][r.rx], r.want);
    }
}

} // namespace

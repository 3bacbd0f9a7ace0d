// SAO of a CTU on small pictures wired as the decoder lays them out: the window and its
// parts, the copies into the pre-SAO frame, the patch-edge restoration, and whole
// pictures filtered CTU by CTU against the sample-by-sample model.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/kernel_table.h"
#include "dec_obj.h"
#include "loopfilter/sao.h"
#include "support/decoder.h"
#include "support/frame_maps.h"
#include "support/kernels.h"
#include "support/sao_model.h"

namespace {

using test::FrameMaps;

const SVAC3D_FXN_TABLE &kt = test::portable_kernels();

u32 cols_of(const FrameMaps &m) { return m.rs.frame_width_in_lcu; }
u32 rows_of(const FrameMaps &m) { return m.rs.frame_height_in_lcu; }
i32 plane_w(const FrameMaps &m, int c) { return (i32)(m.rs.frame_width >> (c ? 1 : 0)); }
i32 plane_h(const FrameMaps &m, int c) { return (i32)(m.rs.frame_height >> (c ? 1 : 0)); }

// The order in which filter_ctu hands CTUs to SAO while the picture's CTUs are filtered
// in raster order: above-left; above, in the last column; left, in the last row; itself,
// for the last CTU.
std::vector<std::pair<u32, u32>> sao_schedule(u32 cols, u32 rows)
{
    std::vector<std::pair<u32, u32>> order;
    for (u32 ry = 0; ry < rows; ry++) {
        for (u32 rx = 0; rx < cols; rx++) {
            const bool last_col = rx + 1 == cols, last_row = ry + 1 == rows;
            if (rx > 0 && ry > 0) order.emplace_back(rx - 1, ry - 1);
            if (last_col && ry > 0) order.emplace_back(rx, ry - 1);
            if (last_row && rx > 0) order.emplace_back(rx - 1, ry);
            if (last_row && last_col) order.emplace_back(rx, ry);
        }
    }
    return order;
}

void filter_picture(FrameMaps &m, bool cross_patch, const std::function<void(u32, u32)> &before = {})
{
    for (const auto &[rx, ry] : sao_schedule(cols_of(m), rows_of(m))) {
        if (before) before(rx, ry);
        sao_ctu(kt, m.rs, 5, cross_patch, rx, ry);
    }
}

using Planes = std::array<std::vector<u8>, 3>;

// The picture's samples, plane by plane, without padding.
Planes picture_of(FrameMaps &m)
{
    Planes p;
    for (int c = 0; c < 3; c++)
        for (i32 y = 0; y < plane_h(m, c); y++)
            for (i32 x = 0; x < plane_w(m, c); x++) p[c].push_back(m.sample(c, x, y));
    return p;
}

// What SAO must make of the picture as it stands, by the model.
Planes model_of(FrameMaps &m, bool cross_patch)
{
    const std::vector<svac3_sao_param> parsed = m.sao;
    test::SaoPicture p;
    p.width = m.rs.frame_width;
    p.height = m.rs.frame_height;
    p.cross_patch = cross_patch;
    p.params = parsed.data();
    p.patch = m.patch.data();
    p.patch_enabled = m.patch_sao.data();
    Planes out;
    for (int c = 0; c < 3; c++) {
        out[c].resize((size_t)plane_w(m, c) * plane_h(m, c));
        test::sao_model_plane(p, c, m.rs.cur_frm->plane_org[c], m.stride(c), out[c].data(), plane_w(m, c));
    }
    return out;
}

// Index of the first sample where two pictures differ, as "plane x,y".
std::string first_difference(const FrameMaps &m, const Planes &a, const Planes &b)
{
    for (int c = 0; c < 3; c++)
        for (size_t i = 0; i < a[c].size(); i++)
            if (a[c][i] != b[c][i])
                return std::string(1, "YBR"[c]) + " " + std::to_string(i % plane_w(m, c)) + "," +
                       std::to_string(i / plane_w(m, c)) + ": " + std::to_string(a[c][i]) + " vs " +
                       std::to_string(b[c][i]);
    return "";
}

// A record with every field set, so that a field read for the wrong mode shows.
svac3_sao_param record(std::array<u8, 3> mode, std::mt19937 &rng, int offset_range = 256)
{
    svac3_sao_param p{};
    for (int c = 0; c < 3; c++) {
        p.sao_mode[c] = mode[c];
        p.eo_class[c] = (u8)(rng() % 4);
        p.bo_start[c] = (u8)(rng() % 32);
        for (int k = 1; k < 5; k++) p.sao_offset[c][k] = (i8)((int)(rng() % offset_range) - offset_range / 2);
    }
    return p;
}

svac3_sao_param random_record(std::mt19937 &rng)
{
    const std::array<u8, 3> mode = {(u8)(rng() % 3), (u8)(rng() % 3), (u8)(rng() % 3)};
    return record(mode, rng, rng() % 2 ? 256 : 16);
}

// Samples from lo to lo + span - 1: a narrow span gives flat and monotonic runs.
void fill_picture(FrameMaps &m, std::mt19937 &rng, int lo, int span)
{
    for (int c = 0; c < 3; c++)
        for (i32 y = 0; y < plane_h(m, c); y++)
            for (i32 x = 0; x < plane_w(m, c); x++) m.sample(c, x, y) = (u8)(lo + (int)(rng() % span));
}

// The copy frame as the CTUs around (rx, ry) leave it once they are processed: their
// deblocked samples. The CTU's own area keeps what an earlier picture left.
void neighbours_copied(FrameMaps &m, u32 rx, u32 ry)
{
    for (int c = 0; c < 3; c++) {
        const i32 size = c ? 16 : 32;
        for (i32 y = 0; y < plane_h(m, c); y++)
            for (i32 x = 0; x < plane_w(m, c); x++)
                if ((u32)(x / size) != rx || (u32)(y / size) != ry) m.copy_sample(c, x, y) = m.sample(c, x, y);
    }
}

// ---- Window and patch-edge flags ----

TEST(SaoEdgeInfo, BordersAndPartsByPosition)
{
    struct Case {
        const char *what;
        u32 w, h, rx, ry;
        std::array<u32, 4> border;
        std::vector<u32> parts;
    } cases[] = {
        {"CTU (0,0)", 96, 96, 0, 0, {1, 1, 0, 0}, {SAO_PART_CURR}},
        {"first row", 96, 96, 1, 0, {0, 1, 0, 0}, {SAO_PART_CURR, SAO_PART_LEFT}},
        {"first column", 96, 96, 0, 1, {1, 0, 0, 0}, {SAO_PART_CURR, SAO_PART_TOP}},
        {"inner", 96, 96, 1, 1, {0, 0, 0, 0}, {SAO_PART_CURR, SAO_PART_LEFT, SAO_PART_TOP, SAO_PART_TOP_LEFT}},
        {"last column", 96, 96, 2, 1, {0, 0, 1, 0}, {SAO_PART_CURR, SAO_PART_LEFT, SAO_PART_TOP, SAO_PART_TOP_LEFT}},
        {"last row, 16 high", 96, 80, 1, 2, {0, 0, 0, 1},
         {SAO_PART_CURR, SAO_PART_LEFT, SAO_PART_TOP, SAO_PART_TOP_LEFT}},
        {"one CTU", 32, 16, 0, 0, {1, 1, 1, 1}, {SAO_PART_CURR}},
        {"one CTU wide", 32, 96, 0, 2, {1, 0, 1, 1}, {SAO_PART_CURR, SAO_PART_TOP}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameMaps m(c.w, c.h);
        for (u8 &p : m.patch) p = 5;  // patches differ nowhere: no flag may be set
        for (bool cross : {false, true}) {
            const SaoEdgeInfo e = sao_edge_info(m.rs, c.rx, c.ry, cross);
            EXPECT_EQ((std::array<u32, 4>{e.iLeftBorder, e.iTopBorder, e.iRightBorder, e.iBottomBorder}), c.border);
            ASSERT_EQ(e.iPartNum, c.parts.size());
            for (u32 i = 0; i < 4; i++) EXPECT_EQ(e.iPartKind[i], i < c.parts.size() ? c.parts[i] : 0u) << i;
            for (u32 i = 0; i < 4; i++)
                EXPECT_EQ(e.iVerPatchEdge[i] | e.iHorPatchEdge[i] | e.iCornerPatchEdge[i], 0u) << i;
        }
    }
}

TEST(SaoEdgeInfo, PatchEdgeFlagsFromTheFourCtus)
{
    // Flags by part kind (current, top, left, top-left) from the patches of the CTU
    // (pC) and of the CTUs left (pL), above (pA) and above-left (pAL) of it.
    struct Case {
        const char *what;
        u32 rx, ry;
        u8 pc, pl, pa, pal;
        std::array<u32, 4> ver, hor, corner;
    } cases[] = {
        {"one patch", 1, 1, 3, 3, 3, 3, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"patch rows: boundary above", 1, 1, 1, 1, 0, 0, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 2 + 1}},
        {"patch columns: boundary to the left", 1, 1, 1, 0, 1, 0, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 2 + 1}},
        {"only the above-left CTU differs", 1, 1, 0, 0, 0, 1, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 2 + 1}},
        {"only the CTU itself differs", 1, 1, 1, 0, 0, 0, {1, 0, 1, 0}, {1, 1, 0, 0}, {1, 0, 0, 2 + 0}},
        {"left and above differ from each other", 1, 1, 0, 0, 1, 0, {0, 1, 0, 1}, {1, 1, 0, 0}, {0, 1, 1, 0 + 1}},
        {"four patches", 1, 1, 0, 1, 2, 3, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 2 + 1}},
        {"first column: only above", 0, 1, 1, 9, 0, 9, {0, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}},
        {"first row: only left", 1, 0, 1, 0, 9, 9, {1, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"CTU (0,0)", 0, 0, 1, 9, 9, 9, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameMaps m(96, 96);
        // Patch 9 marks the CTUs that do not exist for this one: the first column and
        // row have no neighbours there, so they lie in the last column, row instead.
        for (u8 &p : m.patch) p = 9;
        m.patch_at(c.rx, c.ry) = c.pc;
        if (c.rx) m.patch_at(c.rx - 1, c.ry) = c.pl;
        if (c.ry) m.patch_at(c.rx, c.ry - 1) = c.pa;
        if (c.rx && c.ry) m.patch_at(c.rx - 1, c.ry - 1) = c.pal;
        const SaoEdgeInfo e = sao_edge_info(m.rs, c.rx, c.ry, false);
        for (u32 k = 0; k < 4; k++) {
            EXPECT_EQ(e.iVerPatchEdge[k], c.ver[k]) << "vertical, part " << k;
            EXPECT_EQ(e.iHorPatchEdge[k], c.hor[k]) << "horizontal, part " << k;
            EXPECT_EQ(e.iCornerPatchEdge[k], c.corner[k]) << "corner, part " << k;
        }
        const SaoEdgeInfo open = sao_edge_info(m.rs, c.rx, c.ry, true);
        for (u32 k = 0; k < 4; k++)
            EXPECT_EQ(open.iVerPatchEdge[k] | open.iHorPatchEdge[k] | open.iCornerPatchEdge[k], 0u) << k;
    }
}

// ---- Restoration ----

// Window of CTU (rx, ry) in plane c: [x0, x1) x [y0, y1).
struct Window {
    i32 x0, y0, x1, y1;
    bool holds(i32 x, i32 y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

Window window_of(const FrameMaps &m, int c, u32 rx, u32 ry)
{
    const i32 size = c ? 16 : 32;
    const i32 xc = (i32)rx * size, yc = (i32)ry * size;
    const i32 w = std::min(plane_w(m, c) - xc, size), h = std::min(plane_h(m, c) - yc, size);
    const bool last_col = rx + 1 == cols_of(m), last_row = ry + 1 == rows_of(m);
    return {rx ? xc - 4 : xc, ry ? yc - 4 : yc, last_col ? xc + w : xc + w - 4, last_row ? yc + h : yc + h - 4};
}

// Neighbours a and b of each edge class.
constexpr int kDelta[4][4] = {{-1, 0, 1, 0}, {0, -1, 0, 1}, {-1, -1, 1, 1}, {1, -1, -1, 1}};

// Restores the window of CTU (rx, ry), plane c, class k over a copy that differs from
// the picture in every byte, and returns the positions that changed.
std::vector<std::pair<i32, i32>> restored(FrameMaps &m, int c, u32 rx, u32 ry, u32 cls, bool cross)
{
    const std::vector<u8> pic = m.plane[c];
    for (size_t i = 0; i < pic.size(); i++) m.sao_src[c][i] = (u8)(pic[i] ^ 0x5A);
    const i32 size = c ? 16 : 32;
    const i32 xc = (i32)rx * size, yc = (i32)ry * size;
    const i32 w = std::min(plane_w(m, c) - xc, size), h = std::min(plane_h(m, c) - yc, size);
    const SaoEdgeInfo info = sao_edge_info(m.rs, rx, ry, cross);
    sao_restore_window(&m.sample(c, (u32)xc, (u32)yc), &m.copy_sample(c, xc, yc), (i32)m.stride(c), cls, info, w, h);
    std::vector<std::pair<i32, i32>> changed;
    const ptrdiff_t org = m.rs.cur_frm->plane_org[c] - m.plane[c].data();
    for (size_t i = 0; i < pic.size(); i++) {
        if (m.plane[c][i] == pic[i]) continue;
        EXPECT_EQ(m.plane[c][i], m.sao_src[c][i]) << "a restored sample takes its copy's value";
        const ptrdiff_t off = (ptrdiff_t)i - org;
        const ptrdiff_t y = off >= 0 ? off / m.stride(c) : -((-off + m.stride(c) - 1) / m.stride(c));
        changed.emplace_back((i32)(off - y * m.stride(c)), (i32)y);
    }
    m.plane[c] = pic;
    return changed;
}

// A sample is restored when both its neighbours lie inside the picture and one of them
// lies in a CTU of another patch than the sample's own CTU.
bool restored_by_rule(const FrameMaps &m, int c, u32 cls, i32 x, i32 y)
{
    const i32 size = c ? 16 : 32;
    const auto patch = [&](i32 px, i32 py) { return m.patch[(u32)(py / size) * cols_of(m) + (u32)(px / size)]; };
    const int *d = kDelta[cls];
    const i32 ax = x + d[0], ay = y + d[1], bx = x + d[2], by = y + d[3];
    const auto inside = [&](i32 px, i32 py) { return px >= 0 && px < plane_w(m, c) && py >= 0 && py < plane_h(m, c); };
    if (!inside(ax, ay) || !inside(bx, by)) return false;
    return patch(ax, ay) != patch(x, y) || patch(bx, by) != patch(x, y);
}

struct Rect {
    i32 x, y, w, h;
};

TEST(SaoRestore, CasesByPatchLayout)
{
    // Luma; expected restored samples as rectangles.
    struct Case {
        const char *what;
        u32 w, h, rx, ry;
        bool by_rows;  // patches of CTU rows split below row 0, else of columns right of column 0
        bool cross;
        u32 cls;
        std::vector<Rect> want;
    } cases[] = {
        {"flag 1 restores nothing", 96, 96, 1, 1, true, true, SAO_EO_90, {}},
        {"boundary above, horizontal class", 96, 96, 1, 1, true, false, SAO_EO_0, {}},
        {"boundary above, vertical class", 96, 96, 1, 1, true, false, SAO_EO_90, {{28, 31, 32, 2}}},
        {"boundary above, 135 degrees", 96, 96, 1, 1, true, false, SAO_EO_135, {{28, 31, 32, 2}}},
        {"boundary above, 45 degrees", 96, 96, 1, 1, true, false, SAO_EO_45, {{28, 31, 32, 2}}},
        {"boundary above, last column", 96, 96, 2, 1, true, false, SAO_EO_90, {{60, 31, 36, 2}}},
        // The last column's samples look past the right edge.
        {"boundary above, last column, 45 degrees", 96, 96, 2, 1, true, false, SAO_EO_45, {{60, 31, 35, 2}}},
        {"first column below a boundary, 135 degrees", 96, 96, 0, 1, true, false, SAO_EO_135, {{1, 31, 27, 2}}},
        {"first column below a boundary, 45 degrees", 96, 96, 0, 1, true, false, SAO_EO_45, {{1, 31, 27, 2}}},
        {"first column below a boundary, vertical", 96, 96, 0, 1, true, false, SAO_EO_90, {{0, 31, 28, 2}}},
        {"boundary to the left, horizontal class", 96, 96, 1, 1, false, false, SAO_EO_0, {{31, 28, 2, 32}}},
        {"boundary to the left, vertical class", 96, 96, 1, 1, false, false, SAO_EO_90, {}},
        {"boundary to the left, first row", 96, 96, 1, 0, false, false, SAO_EO_0, {{31, 0, 2, 28}}},
        {"boundary to the left, first row, 135 degrees", 96, 96, 1, 0, false, false, SAO_EO_135, {{31, 1, 2, 27}}},
        {"16-high last row, horizontal class", 96, 80, 1, 2, false, false, SAO_EO_0, {{31, 60, 2, 20}}},
        {"16-high last row, 135 degrees", 96, 80, 1, 2, false, false, SAO_EO_135, {{31, 60, 2, 19}}},
        {"16-high last row, 45 degrees", 96, 80, 1, 2, false, false, SAO_EO_45, {{31, 60, 2, 19}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameMaps m(c.w, c.h);
        for (u32 ry = 0; ry < rows_of(m); ry++)
            for (u32 rx = 0; rx < cols_of(m); rx++) m.patch_at(rx, ry) = c.by_rows ? ry > 0 : rx > 0;
        std::vector<std::pair<i32, i32>> want;
        for (i32 y = 0; y < plane_h(m, 0); y++)
            for (i32 x = 0; x < plane_w(m, 0); x++)
                for (const Rect &r : c.want)
                    if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) want.emplace_back(x, y);
        EXPECT_EQ(restored(m, 0, c.rx, c.ry, c.cls, c.cross), want);
    }
}

TEST(SaoRestore, RestoresExactlyTheSamplesThatCompareAcrossPatches)
{
    // Random patch maps with row and column boundaries, every CTU, plane and class.
    std::mt19937 rng(11);
    const std::pair<u32, u32> sizes[] = {{128, 96}, {96, 80}, {64, 48}, {32, 64}};
    for (int round = 0; round < 6; round++) {
        for (const auto &[w, h] : sizes) {
            FrameMaps m(w, h, round + 1);
            const u32 patches = 2 + round % 3;
            for (u8 &p : m.patch) p = (u8)(rng() % patches);
            for (u32 ry = 0; ry < rows_of(m); ry++) {
                for (u32 rx = 0; rx < cols_of(m); rx++) {
                    for (int c = 0; c < 3; c++) {
                        const Window win = window_of(m, c, rx, ry);
                        for (u32 cls = 0; cls < 4; cls++) {
                            for (bool cross : {false, true}) {
                                std::vector<std::pair<i32, i32>> want;
                                for (i32 y = win.y0; y < win.y1; y++)
                                    for (i32 x = win.x0; x < win.x1; x++)
                                        if (!cross && restored_by_rule(m, c, cls, x, y)) want.emplace_back(x, y);
                                ASSERT_EQ(restored(m, c, rx, ry, cls, cross), want)
                                    << w << "x" << h << " round " << round << " CTU " << rx << "," << ry << " plane "
                                    << c << " class " << cls << " cross " << cross;
                            }
                        }
                    }
                }
            }
        }
    }
}

// ---- One CTU: kernel calls and copies ----

struct Spy {
    FrameMaps *m = nullptr;
    std::vector<std::string> calls;
    const SVAC3D_FXN_TABLE *real = nullptr;
};
Spy g_spy;

// "Y 28,28" for a pointer into the picture planes, "copy Y 28,28" into the copy planes.
std::string where(const u8 *p)
{
    FrameMaps &m = *g_spy.m;
    for (int c = 0; c < 3; c++) {
        for (int copy = 0; copy < 2; copy++) {
            const std::vector<u8> &buf = copy ? m.sao_src[c] : m.plane[c];
            if (p < buf.data() || p >= buf.data() + buf.size()) continue;
            const u8 *org = copy ? m.rs.sao_src_org[c] : m.rs.cur_frm->plane_org[c];
            const ptrdiff_t off = p - org, s = m.stride(c);
            const ptrdiff_t y = off >= 0 ? off / s : -((-off + s - 1) / s);
            return std::string(copy ? "copy " : "") + "YBR"[c] + " " + std::to_string(off - y * s) + "," +
                   std::to_string(y);
        }
    }
    ADD_FAILURE() << "a pointer outside every plane";
    return "?";
}

std::string size(i32 w, i32 h) { return std::to_string(w) + "x" + std::to_string(h); }

i32 spy_band(u8 *blk, i32 stride, svac3_sao_param *p, i32 w, i32 h, i32 comp)
{
    g_spy.calls.push_back("BO " + where(blk) + " " + size(w, h) + " c" + std::to_string(comp));
    EXPECT_EQ((u32)stride, g_spy.m->stride(comp));
    return g_spy.real->SaoBandFxn(blk, stride, p, w, h, comp);
}
i32 spy_edge(u8 *dst, const u8 *src, i32 stride, svac3_sao_param *p, const u32 *border, i32 w, i32 h, i32 comp)
{
    g_spy.calls.push_back("EO " + where(dst) + " " + size(w, h) + " c" + std::to_string(comp) + " borders " +
                          std::to_string(border[0]) + std::to_string(border[1]) + std::to_string(border[2]) +
                          std::to_string(border[3]));
    EXPECT_EQ(where(src), "copy " + where(dst)) << "the source block lies where the destination does";
    EXPECT_EQ((u32)stride, g_spy.m->stride(comp));
    return g_spy.real->SaoEdgeFxn(dst, src, stride, p, border, w, h, comp);
}
i32 spy_copy(const u8 *src, u8 *dst, i32 w, i32 h, i32 stride)
{
    g_spy.calls.push_back("copy " + where(src) + " " + size(w, h));
    EXPECT_EQ(where(dst), "copy " + where(src));
    return g_spy.real->MemCopy2d2dFxn(src, dst, w, h, stride);
}
i32 spy_copy_unaligned(const u8 *src, u8 *dst, i32 w, i32 h, i32 stride)
{
    g_spy.calls.push_back("unaligned copy " + where(src) + " " + size(w, h));
    return g_spy.real->MemCopy2d2dUnAlignedFxn(src, dst, w, h, stride);
}

SVAC3D_FXN_TABLE spy_table()
{
    SVAC3D_FXN_TABLE t = kt;
    t.SaoBandFxn = spy_band;
    t.SaoEdgeFxn = spy_edge;
    t.MemCopy2d2dFxn = spy_copy;
    t.MemCopy2d2dUnAlignedFxn = spy_copy_unaligned;
    return t;
}

struct Position {
    const char *what;
    u32 w, h, rx, ry;
    Rect win_y, win_c;    // windows
    Rect area_y, area_c;  // the CTU inside the picture
    const char *borders;
};

const Position kPositions[] = {
    {"CTU (0,0)", 96, 96, 0, 0, {0, 0, 28, 28}, {0, 0, 12, 12}, {0, 0, 32, 32}, {0, 0, 16, 16}, "1100"},
    {"first row, last-but-one column", 96, 96, 1, 0, {28, 0, 32, 28}, {12, 0, 16, 12}, {32, 0, 32, 32},
     {16, 0, 16, 16}, "0100"},
    {"first column", 96, 96, 0, 1, {0, 28, 28, 32}, {0, 12, 12, 16}, {0, 32, 32, 32}, {0, 16, 16, 16}, "1000"},
    {"inner", 96, 96, 1, 1, {28, 28, 32, 32}, {12, 12, 16, 16}, {32, 32, 32, 32}, {16, 16, 16, 16}, "0000"},
    {"last column", 96, 96, 2, 1, {60, 28, 36, 32}, {28, 12, 20, 16}, {64, 32, 32, 32}, {32, 16, 16, 16}, "0010"},
    {"last row, 16 high", 96, 80, 1, 2, {28, 60, 32, 20}, {12, 28, 16, 12}, {32, 64, 32, 16}, {16, 32, 16, 8},
     "0001"},
    {"last CTU, 16 high", 96, 80, 2, 2, {60, 60, 36, 20}, {28, 28, 20, 12}, {64, 64, 32, 16}, {32, 32, 16, 8},
     "0011"},
    {"one CTU", 32, 32, 0, 0, {0, 0, 32, 32}, {0, 0, 16, 16}, {0, 0, 32, 32}, {0, 0, 16, 16}, "1111"},
    {"one CTU, 16 high", 32, 16, 0, 0, {0, 0, 32, 16}, {0, 0, 16, 8}, {0, 0, 32, 16}, {0, 0, 16, 8}, "1111"},
    {"one CTU wide", 32, 96, 0, 1, {0, 28, 32, 32}, {0, 12, 16, 16}, {0, 32, 32, 32}, {0, 16, 16, 16}, "1010"},
    {"one CTU row", 96, 32, 1, 0, {28, 0, 32, 32}, {12, 0, 16, 16}, {32, 0, 32, 32}, {16, 0, 16, 16}, "0101"},
};

std::string at(const Rect &r) { return std::to_string(r.x) + "," + std::to_string(r.y) + " " + size(r.w, r.h); }

TEST(SaoCtu, KernelCallsAndCopiesByPosition)
{
    // Y edge offset, Cb band offset, Cr edge offset; every neighbour has every
    // component off, so a copy of a neighbour's samples would be called for here if
    // anywhere. Each plane: one aligned copy of the CTU's own area, then its kernel on
    // the window.
    const SVAC3D_FXN_TABLE spies = spy_table();
    std::mt19937 rng(3);
    for (const Position &p : kPositions) {
        SCOPED_TRACE(p.what);
        FrameMaps m(p.w, p.h);
        m.sao_at(p.rx, p.ry) = record({SAO_MODE_EO, SAO_MODE_BO, SAO_MODE_EO}, rng);
        g_spy = Spy{&m, {}, &kt};
        sao_ctu(spies, m.rs, 5, false, p.rx, p.ry);
        const std::vector<std::string> want = {
            "copy Y " + at(p.area_y),
            "EO Y " + at(p.win_y) + " c0 borders " + p.borders,
            "copy B " + at(p.area_c),
            "BO B " + at(p.win_c) + " c1",
            "copy R " + at(p.area_c),
            "EO R " + at(p.win_c) + " c2 borders " + p.borders,
        };
        EXPECT_EQ(g_spy.calls, want);
        const svac3_sao_param &r = m.sao_at(p.rx, p.ry);
        EXPECT_EQ(r.sao_mode[0], SAO_MODE_EO_DONE);
        EXPECT_EQ(r.sao_mode[1], SAO_MODE_BO_DONE);
        EXPECT_EQ(r.sao_mode[2], SAO_MODE_EO_DONE);
    }
}

TEST(SaoCtu, WritesOnlyItsWindowAndItsOwnCopy)
{
    // Flat planes inside one band take the band's offset over exactly the window; the
    // copy frame changes over exactly the CTU's area, in every mode, so no byte of it
    // has two writers. Neighbours' modes do not change that.
    struct Mode {
        const char *what;
        u8 mode;
        u8 neighbours;
    } modes[] = {
        {"band offset", SAO_MODE_BO, SAO_MODE_OFF},
        {"edge offset, neighbours off", SAO_MODE_EO, SAO_MODE_OFF},
        {"edge offset, neighbours filtered", SAO_MODE_EO, SAO_MODE_EO_DONE},
        {"off", SAO_MODE_OFF, SAO_MODE_BO},
    };
    std::mt19937 rng(5);
    for (const Position &p : kPositions) {
        for (const Mode &md : modes) {
            SCOPED_TRACE(std::string(p.what) + ", " + md.what);
            FrameMaps m(p.w, p.h);
            for (svac3_sao_param &r : m.sao) r = record({md.neighbours, md.neighbours, md.neighbours}, rng);
            svac3_sao_param &r = m.sao_at(p.rx, p.ry);
            r = record({md.mode, md.mode, md.mode}, rng);
            for (int c = 0; c < 3; c++) {
                r.bo_start[c] = 12;
                r.sao_offset[c][1] = (i8)(3 + c);
            }
            r.eo_class[0] = SAO_EO_0;
            r.eo_class[1] = SAO_EO_90;
            r.eo_class[2] = SAO_EO_135;
            for (int c = 0; c < 3; c++)
                for (u8 &b : m.plane[c]) b = 100;  // band 12; flat: edge offset changes nothing
            neighbours_copied(m, p.rx, p.ry);
            const std::array<std::vector<u8>, 3> stale = {m.sao_src[0], m.sao_src[1], m.sao_src[2]};
            sao_ctu(kt, m.rs, 5, false, p.rx, p.ry);
            for (int c = 0; c < 3; c++) {
                const Rect &win = c ? p.win_c : p.win_y;
                const Rect &area = c ? p.area_c : p.area_y;
                const i32 s = (i32)m.stride(c);
                const ptrdiff_t org = m.rs.cur_frm->plane_org[c] - m.plane[c].data();
                const u8 want_in = md.mode == SAO_MODE_BO ? (u8)(100 + 3 + c) : 100;
                for (size_t i = 0; i < m.plane[c].size(); i++) {
                    const ptrdiff_t off = (ptrdiff_t)i - org;
                    const i32 y = (i32)(off >= 0 ? off / s : -((-off + s - 1) / s));
                    const i32 x = (i32)(off - (ptrdiff_t)y * s);
                    const bool in_win = x >= win.x && x < win.x + win.w && y >= win.y && y < win.y + win.h;
                    const bool in_area = x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h;
                    ASSERT_EQ(m.plane[c][i], in_win ? want_in : 100) << "plane " << c << " at " << x << "," << y;
                    ASSERT_EQ(m.sao_src[c][i], in_area ? 100 : stale[c][i]) << "copy " << c << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(SaoCtu, ModesAndSwitches)
{
    struct Case {
        const char *what;
        std::array<u8, 3> mode;
        u8 patch_switches;
        std::array<u8, 3> want_mode;
        std::array<bool, 3> picture_changes;
    } cases[] = {
        {"all three filtered", {SAO_MODE_EO, SAO_MODE_BO, SAO_MODE_EO}, 7, {4, 3, 4}, {true, true, true}},
        {"a component off", {SAO_MODE_OFF, SAO_MODE_BO, SAO_MODE_EO}, 7, {0, 3, 4}, {false, true, true}},
        {"every mode off", {0, 0, 0}, 7, {0, 0, 0}, {false, false, false}},
        // Modes are applied as parsed; one switch of the patch lets every mode through.
        {"only luma switched on", {SAO_MODE_EO, SAO_MODE_BO, SAO_MODE_EO}, 1, {4, 3, 4}, {true, true, true}},
        {"patch enables no component", {SAO_MODE_EO, SAO_MODE_BO, SAO_MODE_EO}, 0, {2, 1, 2}, {false, false, false}},
        // Marks left by an earlier picture: nothing to apply.
        {"done marks", {SAO_MODE_EO_DONE, SAO_MODE_BO_DONE, SAO_MODE_BO_DONE}, 7, {4, 3, 3}, {false, false, false}},
    };
    std::mt19937 rng(8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameMaps m(96, 96, 4);
        m.patch_sao[0] = c.patch_switches;
        svac3_sao_param &r = m.sao_at(1, 1);
        r = record(c.mode, rng, 8);
        for (int k = 0; k < 3; k++) r.sao_offset[k][1] = r.sao_offset[k][4] = 5;  // random samples: something changes
        r.bo_start[1] = 0;
        for (u8 &b : m.plane[1]) b = (u8)(b % 32);  // Cb inside the four bands
        const Planes before = picture_of(m);
        sao_ctu(kt, m.rs, 5, false, 1, 1);
        const Planes after = picture_of(m);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(r.sao_mode[k], c.want_mode[k]) << "plane " << k;
            EXPECT_EQ(after[k] != before[k], c.picture_changes[k]) << "plane " << k;
            // The own area is copied in every case.
            const i32 n = k ? 16 : 32;
            for (i32 y = n; y < 2 * n; y++)
                for (i32 x = n; x < 2 * n; x++)
                    ASSERT_EQ(m.copy_sample(k, x, y), before[k][(size_t)y * plane_w(m, k) + x]) << "plane " << k;
        }
    }
}

// ---- Whole pictures ----

TEST(SaoPicture, UniformParametersEqualOnePicturePass)
{
    // The same record in every CTU: where the windows lie cannot matter, so the picture
    // equals one pass over it, whatever the order and extent of the copies.
    const std::pair<u32, u32> sizes[] = {{32, 16}, {32, 32}, {64, 16}, {96, 96}, {96, 80}, {160, 48}, {32, 112}};
    std::mt19937 rng(21);
    for (const auto &[w, h] : sizes) {
        for (int kind = 0; kind < 5; kind++) {  // band, then the four edge classes
            for (int content = 0; content < 2; content++) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " kind " << kind << " content " << content);
                FrameMaps m(w, h, kind + 10 * content);
                fill_picture(m, rng, content ? 96 : 0, content ? 6 : 256);
                const u8 mode = kind == 0 ? SAO_MODE_BO : SAO_MODE_EO;
                svac3_sao_param r = record({mode, mode, mode}, rng);
                for (int c = 0; c < 3; c++) {
                    r.eo_class[c] = (u8)(kind ? kind - 1 : 0);
                    if (content) r.bo_start[c] = 11 + c % 2;  // samples 96..101: bands 12 and 13
                }
                for (svac3_sao_param &q : m.sao) q = r;
                const Planes want = model_of(m, false);
                filter_picture(m, false);
                EXPECT_EQ(first_difference(m, picture_of(m), want), "");
            }
        }
    }
}

TEST(SaoPicture, BandOffsetsChangeFourSamplesBeforeEachCtu)
{
    // Flat planes, every CTU a band offset of its own: the offsets change at xCtb - 4
    // and yCtb - 4 in luma and in chroma alike, and not at all at the left and top.
    FrameMaps m(96, 80);
    const u8 flat[3] = {100, 60, 200};
    for (int c = 0; c < 3; c++)
        for (u8 &b : m.plane[c]) b = flat[c];
    for (u32 i = 0; i < m.sao.size(); i++) {
        svac3_sao_param &r = m.sao[i];
        r = svac3_sao_param{};
        for (int c = 0; c < 3; c++) {
            r.sao_mode[c] = SAO_MODE_BO;
            r.bo_start[c] = (u8)(flat[c] / 8);
            r.sao_offset[c][1] = (i8)(1 + i);
        }
    }
    filter_picture(m, false);
    const auto owner = [](i32 v, i32 first, i32 second) { return v < first ? 0 : v < second ? 1 : 2; };
    for (int c = 0; c < 3; c++) {
        // CTU columns and rows start at 0, 32, 64 in luma and 0, 16, 32 in chroma.
        const i32 b1 = c ? 12 : 28, b2 = c ? 28 : 60;
        for (i32 y = 0; y < plane_h(m, c); y++)
            for (i32 x = 0; x < plane_w(m, c); x++)
                ASSERT_EQ(m.sample(c, x, y), flat[c] + 1 + owner(y, b1, b2) * 3 + owner(x, b1, b2))
                    << "plane " << c << " at " << x << "," << y;
    }
}

// Copies an edge-offset CTU could also make beside its own area, for its kernel's
// neighbours: the row above from the CTU above-left to above-right, the row below, the
// column to its left and the 32 columns to its right, each only where a neighbour has
// not been filtered. The neighbours' own copies hold the same samples.
void wide_copies(FrameMaps &m, u32 rx, u32 ry)
{
    if (!m.patch_sao[m.patch_at(rx, ry)]) return;
    const u32 cols = cols_of(m), rows = rows_of(m);
    const bool l = rx == 0, t = ry == 0, r = rx + 1 == cols, b = ry + 1 == rows;
    for (int c = 0; c < 3; c++) {
        if (m.sao_at(rx, ry).sao_mode[c] != SAO_MODE_EO) continue;
        const auto open = [&](u32 x, u32 y) {
            const u8 mode = m.sao_at(x, y).sao_mode[c];
            return mode != SAO_MODE_BO_DONE && mode != SAO_MODE_EO_DONE;
        };
        const i32 nl = !l && open(rx - 1, ry), ntl = !l && !t && open(rx - 1, ry - 1);
        const i32 ntr = !t && !r && open(rx + 1, ry - 1), nbl = !l && !b && open(rx - 1, ry + 1);
        const i32 size = c ? 16 : 32;
        const i32 xc = (i32)rx * size, yc = (i32)ry * size;
        const i32 w = std::min(plane_w(m, c) - xc, size), h = std::min(plane_h(m, c) - yc, size);
        const auto run = [&](i32 x0, i32 y, i32 n) {
            for (i32 x = x0; x < x0 + n; x++) m.copy_sample(c, x, y) = m.sample(c, (u32)x, (u32)y);
        };
        if (!t) {
            if (m.sao_at(rx, ry - 1).sao_mode[c] == SAO_MODE_OFF) {
                run(xc - ntl, yc - 1, w + ntl + ntr);
            } else {
                if (ntl) run(xc - 1, yc - 1, 1);
                if (ntr) run(xc + w, yc - 1, 1);
            }
        }
        if (!b) run(xc - nbl, yc + h, w + nbl + (r ? 0 : 1));
        for (i32 y = yc; y < yc + h; y++) run(xc - nl, y, w + nl + (r ? 0 : 32));
    }
}

TEST(SaoPicture, EveryCtuFollowsItsOwnRecordPatchAndSwitches)
{
    // Random records, patch maps (rows, columns, single CTUs), patch switches (some
    // patches enable nothing), both cross-patch settings and stale copy frames: the
    // picture equals the model. With the wider copies added before every CTU it is the
    // same picture: the own-area copies alone supply every sample a kernel or the
    // restoration reads.
    const std::pair<u32, u32> sizes[] = {{32, 16}, {32, 64}, {64, 16}, {96, 96}, {96, 80}, {128, 48}, {160, 112}};
    int disabled = 0;
    for (int round = 0; round < 12; round++) {
        for (const auto &[w, h] : sizes) {
            const bool cross = round % 2;
            const int layout = round / 2 % 3;
            SCOPED_TRACE(testing::Message() << w << "x" << h << " round " << round);
            Planes got[2];
            for (int wide = 0; wide < 2; wide++) {
                FrameMaps m(w, h, round);
                std::mt19937 draw((u32)(round * 977 + w + h));
                fill_picture(m, draw, round % 3 == 2 ? 120 : 0, round % 3 == 2 ? 5 : 256);
                for (svac3_sao_param &q : m.sao) q = random_record(draw);
                for (u32 ry = 0; ry < rows_of(m); ry++)
                    for (u32 rx = 0; rx < cols_of(m); rx++)
                        m.patch_at(rx, ry) = (u8)(layout == 0 ? ry / 2 : layout == 1 ? (rx + 1) / 2 : draw() % 4);
                for (u32 i = 0; i < 4; i++) m.patch_sao[i] = (u8)(draw() % 4 == 0 ? 0 : 1 + draw() % 7);
                if (wide == 0)
                    for (u32 i = 0; i < 4; i++) disabled += m.patch_sao[i] == 0;
                const Planes want = model_of(m, cross);
                const std::vector<svac3_sao_param> parsed = m.sao;
                if (wide)
                    filter_picture(m, cross, [&](u32 x, u32 y) { wide_copies(m, x, y); });
                else
                    filter_picture(m, cross);
                got[wide] = picture_of(m);
                EXPECT_EQ(first_difference(m, got[wide], want), "") << (wide ? "with the wider copies" : "");
                for (size_t i = 0; i < parsed.size(); i++) {
                    const bool on = m.patch_sao[m.patch[i]] != 0;
                    for (int c = 0; c < 3; c++) {
                        const u8 p = parsed[i].sao_mode[c];
                        const u8 done = p == SAO_MODE_BO ? SAO_MODE_BO_DONE : p == SAO_MODE_EO ? SAO_MODE_EO_DONE : p;
                        EXPECT_EQ(m.sao[i].sao_mode[c], on ? done : p) << "CTU " << i << " plane " << c;
                    }
                }
            }
            EXPECT_TRUE(got[0] == got[1]);
        }
    }
    EXPECT_GT(disabled, 0);
}

TEST(SaoPicture, RowsOnThreadsBehindEachOtherGiveTheModelsPicture)
{
    // Each CTU row's filtering on its own thread, a column starting only once the row
    // above has finished the next column, and held back while more than three columns
    // ahead of the row below, so that neighbouring rows' calls overlap as far as the
    // hand-over allows. Every copy a kernel reads was made on its own thread or before a
    // hand-over, and no byte is written by two threads (a thread-sanitizer build shows
    // it); the picture is the model's whatever the interleaving.
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        FrameMaps m(192, 176, round);
        std::mt19937 draw((u32)round);
        fill_picture(m, draw, 0, round % 2 ? 256 : 8);
        for (svac3_sao_param &q : m.sao) q = random_record(draw);
        for (u32 ry = 0; ry < rows_of(m); ry++)
            for (u32 rx = 0; rx < cols_of(m); rx++) m.patch_at(rx, ry) = (u8)(ry / 2);
        const Planes want = model_of(m, false);
        const u32 cols = cols_of(m), rows = rows_of(m);
        std::vector<std::atomic<u32>> done(rows);
        std::vector<std::thread> threads;
        for (u32 ry = 0; ry < rows; ry++) {
            threads.emplace_back([&, ry] {
                for (u32 rx = 0; rx < cols; rx++) {
                    if (ry > 0)
                        while (done[ry - 1].load(std::memory_order_acquire) < std::min(rx + 2, cols))
                            std::this_thread::yield();
                    if (ry + 1 < rows && rx >= 3)
                        while (done[ry + 1].load(std::memory_order_acquire) < rx - 2) std::this_thread::yield();
                    const bool last_col = rx + 1 == cols, last_row = ry + 1 == rows;
                    if (rx > 0 && ry > 0) sao_ctu(kt, m.rs, 5, false, rx - 1, ry - 1);
                    if (last_col && ry > 0) sao_ctu(kt, m.rs, 5, false, rx, ry - 1);
                    if (last_row && rx > 0) sao_ctu(kt, m.rs, 5, false, rx - 1, ry);
                    if (last_row && last_col) sao_ctu(kt, m.rs, 5, false, rx, ry);
                    done[ry].store(rx + 1, std::memory_order_release);
                }
            });
        }
        for (std::thread &t : threads) t.join();
        EXPECT_EQ(first_difference(m, picture_of(m), want), "");
    }
}

// ---- The stage function on a decoder object ----

struct StageFixture {
    test::Decoder d;
    svac3d_dec_obj *dec = d.dec();
    svac3_rec_frame_status own = dec->rec_frame_status;
    FrameMaps m{96, 96, 6};

    StageFixture()
    {
        dec->rec_frame_status = m.rs;
        g_spy = Spy{&m, {}, &kt};
        dec->FxnTable = spy_table();
        dec->ctu = m.ctu(2, 2);  // the CTU just deblocked: only its size is read
    }
    ~StageFixture() { dec->rec_frame_status = own; }
};

TEST(SaoStages, FilterTakesTheDecodersRecordsAndTheCtusOwnPatch)
{
    struct Case {
        const char *what;
        u8 own_patch_switches;
        u8 current_header_switch;
        u32 bit_depth;
        size_t kernel_calls;
        std::vector<std::string> log;
    } cases[] = {
        {"own patch on, next patch's header off", 1, 0, 8, 1, {}},
        {"own patch off, next patch's header on", 0, 1, 8, 0, {}},
        {"10-bit: two lines per call", 4, 1, 10, 1,
         {"[GetEdgeInfo 401] assert: ctx->bit_depth_internal == 8\n",
          "[SaoFilterAdapt 900] assert: ctx->bit_depth_internal == 8\n"}},
        {"10-bit, patch off: nothing logged", 0, 1, 10, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StageFixture f;
        f.m.patch_at(1, 1) = 3;
        f.m.patch_sao[3] = c.own_patch_switches;
        f.dec->patch_header.patch_idx = 4;
        f.m.patch_sao[4] = 7;
        for (u8 &s : f.dec->patch_header.patch_sao_enable) s = c.current_header_switch;
        f.dec->bit_depth_internal = c.bit_depth;
        std::mt19937 rng(1);
        f.m.sao_at(1, 1) = record({SAO_MODE_OFF, SAO_MODE_BO, SAO_MODE_OFF}, rng);
        f.d.host.log.clear();
        EXPECT_EQ(sao_filter(f.dec, &f.dec->ctu, 32, 32), 0u);
        size_t kernels = 0;
        for (const std::string &s : g_spy.calls) kernels += s.starts_with("BO ") || s.starts_with("EO ");
        EXPECT_EQ(kernels, c.kernel_calls);
        EXPECT_EQ(f.d.lines(), c.log);
        for (const test::LogLine &l : f.d.host.log) EXPECT_EQ(l.level, SVAC3D_LOG_ERROR);
    }
}

TEST(SaoStages, FilterTakesTheCrossPatchFlagOfTheSequenceHeader)
{
    // Vertical edge offset on CTU (1, 1) below a patch boundary: rows 31 and 32 of its
    // window keep their deblocked samples unless filtering may cross patches.
    for (u32 flag : {0u, 1u}) {
        SCOPED_TRACE(flag);
        StageFixture f;
        for (u32 rx = 0; rx < 3; rx++) f.m.patch_at(rx, 0) = 1;
        f.m.patch_sao[1] = 7;
        f.dec->sqh.cross_patch_filter_flag = flag;
        f.dec->bit_depth_internal = 8;
        std::mt19937 rng(2);
        svac3_sao_param &r = f.m.sao_at(1, 1);
        r = record({SAO_MODE_EO, SAO_MODE_OFF, SAO_MODE_OFF}, rng);
        r.eo_class[0] = SAO_EO_90;
        for (int k = 1; k < 5; k++) r.sao_offset[0][k] = 9;
        neighbours_copied(f.m, 1, 1);
        const Planes before = picture_of(f.m);
        sao_filter(f.dec, &f.dec->ctu, 32, 32);
        int changed = 0;
        for (u32 x = 28; x < 60; x++)
            for (u32 y : {31u, 32u}) changed += f.m.sample(0, x, y) != before[0][y * 96 + x];
        if (flag)
            EXPECT_GT(changed, 0);
        else
            EXPECT_EQ(changed, 0);
    }
}

} // namespace

// A picture open for intra reconstruction, without the rest of the decoder: one
// frame's three planes with their padding, the line buffers, the decode-order
// and luma coded-block maps (each sized exactly, so the sanitizer build sees any
// access outside them), the portable kernels and the decoder's CTU record.
// Also the reference rules written out per sample, as the tests' model.
#pragma once
#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "dec_obj.h"
#include "intra/intra_ref.h"
#include "support/host.h"
#include "support/kernels.h"

inline bool operator==(const NbAvail &a, const NbAvail &b)
{
    return a.bl == b.bl && a.l == b.l && a.tl == b.tl && a.t == b.t && a.tr == b.tr;
}

inline std::ostream &operator<<(std::ostream &os, const NbAvail &a)
{
    return os << "bl" << a.bl << " l" << a.l << " tl" << a.tl << " t" << a.t << " tr" << a.tr;
}

namespace test {

struct IntraPicture {
    static constexpr u32 CTU = 32;
    Host host;
    std::unique_ptr<svac3d_dec_obj> dec{new svac3d_dec_obj()};
    svac3_frm frm{};
    u32 width, height;
    u32 stride[3];
    std::vector<u8> plane[3], line[3];
    std::vector<u32> order;
    std::vector<u8> cbf;

    IntraPicture(u32 w, u32 h) : width(w), height(h)
    {
        const u32 aligned = (w + CTU - 1) / CTU * CTU, rows = (h + CTU - 1) / CTU;
        stride[0] = aligned + 128;
        stride[1] = stride[2] = stride[0] / 2;
        for (u32 c = 0; c < 3; c++) {
            const u32 pad_x = c ? 32 : 64, pad_y = c ? 40 : 80, ph = (c ? h / 2 : h) + 2 * pad_y;
            plane[c].assign((size_t)stride[c] * ph, 0);
            line[c].assign((size_t)(stride[c] + 1) * rows, 0);
            frm.plane_org[c] = plane[c].data() + (size_t)pad_y * stride[c] + pad_x;
        }
        order.assign((size_t)(w / 4) * (h / 4), 0xFFFFFFFFu);
        cbf.assign(order.size(), 0);

        dec->pUserData = &host;
        dec->LogFxn = host_log;
        dec->FxnTable = portable_kernels();
        dec->sqh.encoding_precision = 1;
        svac3_rec_frame_status &fs = dec->rec_frame_status;
        fs.frame_width = w;
        fs.frame_height = h;
        fs.frame_stride = stride[0];
        fs.frame_stride_c = stride[1];
        fs.frame_width_in_lcu = aligned / CTU;
        fs.frame_height_in_lcu = rows;
        fs.frame_width_in_4x4 = w / 4;
        fs.frame_height_in_4x4 = h / 4;
        fs.decode_order_map = order.data();
        fs.luma_cbf_map = cbf.data();
        for (u32 c = 0; c < 3; c++) fs.line_pix_buf[c] = line[c].data();
        fs.cur_frm = &frm;
        svac3_ctu &t = dec->ctu;
        t.log2Unit = 2;
        t.CtbLog2SizeY = 5;
        t.CtbSizeY = CTU;
        t.CtbWidthC = t.CtbHeightC = CTU / 2;
    }

    svac3_ctu *ctu() { return &dec->ctu; }
    u32 plane_w(u32 c) const { return c ? width / 2 : width; }
    u32 plane_h(u32 c) const { return c ? height / 2 : height; }
    // Sample of plane c at (X, Y) of that plane; padding included.
    u8 &px(u32 c, i32 X, i32 Y) { return frm.plane_org[c][(ptrdiff_t)Y * stride[c] + X]; }
    // Line-buffer entry of CTU row ry for column X of plane c (X = -1 is the extra first entry).
    u8 &line_at(u32 c, u32 ry, i32 X) { return line[c][(size_t)(stride[c] + 1) * ry + 1 + X]; }

    void randomise(u32 seed)
    {
        std::mt19937 rng(seed);
        for (u32 c = 0; c < 3; c++) {
            for (u8 &b : plane[c]) b = (u8)rng();
            for (u8 &b : line[c]) b = (u8)rng();
        }
    }

    // The CTU at (rx, ry) with the given neighbour flags; bounds as for one patch column.
    void set_ctu(u32 rx, u32 ry, bool up, bool left, bool up_left, bool up_right)
    {
        svac3_ctu &t = dec->ctu;
        t.rx = (i32)rx;
        t.ry = (i32)ry;
        t.xCtb = rx * CTU;
        t.yCtb = ry * CTU;
        t.xBound = width;
        t.yBound = std::min(t.yCtb + CTU, height);
        t.upAvail = up;
        t.leftAvail = left;
        t.upLeftAvail = up_left;
        t.upRightAvail = up_right;
    }

    // Decode order of a picture split everywhere into 4x4 leaves, up to and
    // including CTU (rx, ry): CTUs in raster order, units in quad-tree order
    // inside each. Later CTUs are not parsed yet.
    void order_up_to(u32 rx, u32 ry)
    {
        const u32 w4 = width / 4, wl = (width + CTU - 1) / CTU, last = ry * wl + rx;
        for (u32 uy = 0; uy < height / 4; uy++)
            for (u32 ux = 0; ux < w4; ux++) {
                const u32 idx = (uy / 8) * wl + ux / 8;
                order[(size_t)uy * w4 + ux] = idx > last ? 0xFFFFFFFFu : idx * 64 + quad_index(ux % 8, uy % 8);
            }
    }
    // One leaf of the given luma size at (x, y): its units inside the picture all
    // carry its first unit's number.
    void set_leaf(u32 x, u32 y, u32 size) { set_leaf_order(x, y, size, order_at(x, y)); }
    void set_leaf_order(u32 x, u32 y, u32 size, u32 v)
    {
        for (u32 uy = y / 4; uy < std::min(y + size, height) / 4; uy++)
            for (u32 ux = x / 4; ux < (x + size) / 4; ux++) order[(size_t)uy * (width / 4) + ux] = v;
    }
    u32 order_at(u32 x, u32 y) const { return order[(size_t)(y / 4) * (width / 4) + x / 4]; }

    static u32 quad_index(u32 ux, u32 uy)
    {
        u32 m = 0;
        for (u32 b = 0; b < 3; b++) m |= ((ux >> b) & 1) << (2 * b) | ((uy >> b) & 1) << (2 * b + 1);
        return m;
    }
};

// Reference arrays, entries -3 .. 2N - 1 at index k + 3.
struct RefArrays {
    std::vector<u8> top, left;
};

enum class Corner { FromAbove, Top0, Left0, Default };

// The arrays of an N x N block from its copy counts and corner source: above(k)
// and beside(k) give sample k of the row above (k = -1 the corner) and of the
// column left.
template <typename Above, typename Beside>
RefArrays refs_from_counts(u32 n, u32 top_count, u32 left_count, Corner corner, Above above, Beside beside)
{
    RefArrays r{std::vector<u8>(3 + 2 * n), std::vector<u8>(3 + 2 * n)};
    u8 *top = r.top.data() + 3, *left = r.left.data() + 3;
    for (u32 k = 0; k < 2 * n; k++) {
        top[k] = top_count == 0 ? 128 : above((i32)std::min(k, top_count - 1));
        left[k] = left_count == 0 ? 128 : beside((i32)std::min(k, left_count - 1));
    }
    const u8 c = corner == Corner::FromAbove ? above(-1)
                 : corner == Corner::Top0    ? top[0]
                 : corner == Corner::Left0   ? left[0]
                                             : 128;
    top[-1] = left[-1] = c;
    top[-2] = left[0];
    top[-3] = left[1];
    left[-2] = top[0];
    left[-3] = top[1];
    return r;
}

// The reference rules of a block, read from the fixture's picture and line buffers.
inline RefArrays model_refs(IntraPicture &p, u32 x, u32 y, u32 log2n, u32 comp, const NbAvail &a)
{
    const u32 c = comp ? 1 : 0, n = 1u << log2n, ext = n << c;
    const i32 X = (i32)(x >> c), Y = (i32)(y >> c);
    const u32 ry = y / IntraPicture::CTU;
    const bool from_line = y % IntraPicture::CTU == 0;
    auto cont = [&](u32 pos, u32 limit) { return (std::min(pos + 2 * ext, limit) - (pos + ext)) >> c; };
    const u32 tc = a.tr ? n + cont(x, p.width) : a.t ? n : 0;
    const u32 lc = a.bl ? n + cont(y, p.height) : a.l ? n : 0;
    const Corner corner = a.tl ? Corner::FromAbove : tc ? Corner::Top0 : lc ? Corner::Left0 : Corner::Default;
    return refs_from_counts(
        n, tc, lc, corner,
        [&](i32 k) { return from_line ? p.line_at(comp, ry - 1, X + k) : p.px(comp, X + k, Y - 1); },
        [&](i32 k) { return p.px(comp, X - 1, Y + k); });
}

} // namespace test

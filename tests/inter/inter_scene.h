// A picture being decoded, laid out CU by CU the way the parser and earlier
// reconstruction leave it for an inter CU: maps filled per leaf in decoding order,
// records appended per CTU row. Also reference frames with textured samples in their
// margins too, and motion compensation written out per sample as the tests' model.
#pragma once
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "inter/mc_ref.h"
#include "inter/mv_store.h"
#include "inter/pred_unit.h"
#include "support/frame_maps.h"
#include "support/host.h"
#include "support/kernels.h"

namespace itest {

using test::FrameMaps;

constexpr u32 CTB = 32;

// CTU neighbour flags.
constexpr u8 F_LEFT = 1, F_UP = 2, F_UP_LEFT = 4, F_UP_RIGHT = 8, F_ALL = 15;

inline MvInfo record(i16 mvx, i16 mvy, i8 ref = 0, u8 frm = 0)
{
    MvInfo r{};
    r.iMv[0][0] = mvx;
    r.iMv[0][1] = mvy;
    r.iListUsed[0] = 1;
    r.iRefIdx[0] = ref;
    r.iRefFrmIdx[0] = frm;
    return r;
}

// One CU of a layout, listed in decoding order.
struct Cu {
    enum Kind { INTRA, INTER, PU, LATER, EARLY } kind;
    u32 x, y, size;
    i16 mvx = 0, mvy = 0;
    i8 ref = 0;
};
// INTER: reconstructed, with its record. PU: the CU under test, parsed, no record.
// LATER: parsed with the PU's CTU and reconstructed after it; its units already point
// at a record (a stale one) so that reading it shows. EARLY: an inter CU with a record
// whose units claim decode order 0, so that only a position rule can refuse it.

struct Scene {
    FrameMaps m;
    std::map<u32, u32> placed;  // units placed per CTU

    Scene(u32 w, u32 h) : m(w, h)
    {
        m.frm.poi = 8;
        // Distances 2 x (8 - ref_poi): 4, 8, 6, 4.
        const i32 ref_poi[] = {6, 4, 5, 6};
        for (int i = 0; i < 4; i++) {
            m.frm.ref_list[0].ref_poi[i] = ref_poi[i];
            m.frm.ref_list[0].ref_frm_idx[i] = i;
        }
    }

    // The parser's maps over a leaf: intra mode or -1, and the decode-order number of
    // the CTU address x 64 plus the units placed in the CTU before it.
    void leaf(u32 x, u32 y, u32 size, i8 ipm, u32 order)
    {
        for (u32 j = 0; j < size; j += 4)
            for (u32 i = 0; i < size; i += 4) {
                m.ipm[m.unit(x + i, y + j)] = ipm;
                m.order[m.unit(x + i, y + j)] = order;
            }
    }
    u32 next_order(u32 x, u32 y, u32 size)
    {
        const u32 ctu = (y / CTB) * m.rs.frame_width_in_lcu + x / CTB;
        const u32 order = ctu * 64 + placed[ctu];
        placed[ctu] += size * size / 16;
        return order;
    }
    void append(u32 x, u32 y, u32 size, const MvInfo &r)
    {
        ASSERT_EQ(mv_info_append(m.rs, CTB, y / CTB, x, y, size, size, r), 0u);
    }
    void add(const Cu &c)
    {
        const u32 order = next_order(c.x, c.y, c.size);
        switch (c.kind) {
        case Cu::INTRA:
            leaf(c.x, c.y, c.size, 12, order);
            break;
        case Cu::INTER:
        case Cu::LATER:
            leaf(c.x, c.y, c.size, -1, order);
            append(c.x, c.y, c.size, record(c.mvx, c.mvy, c.ref));
            break;
        case Cu::EARLY:
            leaf(c.x, c.y, c.size, -1, 0);
            append(c.x, c.y, c.size, record(c.mvx, c.mvy, c.ref));
            break;
        case Cu::PU:
            leaf(c.x, c.y, c.size, -1, order);
            break;
        }
    }
    void layout(const std::vector<Cu> &cus)
    {
        for (const Cu &c : cus) add(c);
    }
    svac3_ctu &ctu(u32 rx, u32 ry, u8 flags)
    {
        svac3_ctu &c = m.ctu(rx, ry);
        c.leftAvail = flags & F_LEFT ? 1 : 0;
        c.upAvail = flags & F_UP ? 1 : 0;
        c.upLeftAvail = flags & F_UP_LEFT ? 1 : 0;
        c.upRightAvail = flags & F_UP_RIGHT ? 1 : 0;
        return c;
    }
};

// A finished reference picture of the scene's geometry, textured everywhere, margins
// included, so that a block read from the wrong place shows.
struct RefFrame {
    svac3_frm frm{};
    std::vector<u8> plane[3];
    i32 stride[3];

    RefFrame(const svac3_rec_frame_status &rs, u32 seed)
    {
        std::mt19937 rng(seed);
        for (int c = 0; c < 3; c++) {
            stride[c] = (i32)(c ? rs.frame_stride_c : rs.frame_stride);
            const u32 rows = c ? rs.frame_height / 2 + 80 : rs.frame_height + 160;
            plane[c].resize((size_t)stride[c] * rows);
            // Noise over ramps of different slopes across and down, with runs of extremes.
            for (size_t i = 0; i < plane[c].size(); i++) {
                const u32 x = (u32)(i % (size_t)stride[c]), y = (u32)(i / (size_t)stride[c]);
                const u32 r = rng();
                plane[c][i] = (r & 7) == 0 ? (u8)(r & 8 ? 255 : 0) : (u8)(3 * x + 7 * y + (r >> 8) % 48);
            }
            frm.plane_buf[c] = plane[c].data();
            frm.plane_org[c] = sample_ptr(c, 0, 0);
        }
        frm.decoded = 1;
    }
    u8 *sample_ptr(int c, int x, int y)
    {
        const int pad_x = c ? 32 : 64, pad_y = c ? 40 : 80;
        return plane[c].data() + (ptrdiff_t)(y + pad_y) * stride[c] + (x + pad_x);
    }
    u8 at(int c, int x, int y) const { return const_cast<RefFrame *>(this)->sample_ptr(c, x, y)[0]; }
    void fill(u8 v)
    {
        for (auto &p : plane) std::fill(p.begin(), p.end(), v);
    }
};

// The prediction of one sample whose block lies at reference sample (x, y), per the
// interpolation rules: luma 8 taps from 3 before, chroma 4 taps from 1 before.
inline u8 model_luma(const RefFrame &r, int x, int y, int fx, int fy)
{
    int v = 0;
    for (int j = 0; j < 8; j++) {
        int row = 0;
        for (int k = 0; k < 8; k++) row += mctest::LUMA_TAPS[fx][k] * r.at(0, x + k - 3, y + j - 3);
        v += mctest::LUMA_TAPS[fy][j] * row;
    }
    return mctest::to_sample(v >> 6);
}

inline u8 model_chroma(const RefFrame &r, int c, int x, int y, int fx, int fy)
{
    int v = 0;
    for (int j = 0; j < 4; j++) {
        int row = 0;
        for (int k = 0; k < 4; k++) row += mctest::CHROMA_TAPS[fx][k] * r.at(c, x + k - 1, y + j - 1);
        v += mctest::CHROMA_TAPS[fy][j] * row;
    }
    return mctest::to_sample(v >> 6);
}

// The environment inter reconstruction runs in: portable kernels, a log, the frames.
struct Env {
    test::Host host;
    std::vector<svac3_frm> frames;
    InterEnv env() const
    {
        return {&test::portable_kernels(), {const_cast<test::Host *>(&host), test::host_log}, frames.data(),
                (i32)frames.size(), 1};
    }
};

} // namespace itest

#include "inter/mv_pred.h"

#include <algorithm>
#include <cstdlib>

#include "common/secmem.h"
#include "dec_obj.h"
#include "inter/mv_store.h"
#include "parse/ctu.h"
#include "picture/dpb.h"
#include "picture/frame_status.h"

namespace {

constexpr i8 NOT_INTRA = -1;

// Map index of the unit holding luma (px, py), when that unit lies inside the picture
// and its maps. Positions come as unsigned values, so x - 1 at x = 0 is far right: CTU
// flags that claim a neighbour beyond the picture's edge find nothing to read.
bool locate(const svac3_rec_frame_status &rs, u32 px, u32 py, u64 &unit)
{
    if (px >= rs.frame_width || py >= rs.frame_height) return false;
    unit = (u64)(py >> 2) * rs.frame_width_in_4x4 + (px >> 2);
    return unit < rs.max_4x4_num;
}

i32 mean(i32 a, i32 b) { return (i32)(((i64)a + b) / 2); }

bool same_sign(i32 a, i32 b) { return (a < 0) == (b < 0); }

// CTU row whose segment holds the records of the units just above a CU at row y.
u32 up_row(const svac3_ctu &ctu, u32 y) { return y == ctu.yCtb ? (u32)ctu.ry - 1 : (u32)ctu.ry; }

} // namespace

i32 GetMvpMedian(i32 a, i32 b, i32 c)
{
    if (a != 0 && b != 0 && c != 0 && !(same_sign(a, b) && same_sign(b, c))) {
        if (same_sign(a, b)) return mean(a, b);
        return same_sign(b, c) ? mean(b, c) : mean(a, c);
    }
    const i64 dab = std::llabs((i64)a - b), dac = std::llabs((i64)a - c), dbc = std::llabs((i64)b - c);
    if (dab <= std::min(dac, dbc)) return mean(a, b);
    return dbc <= dac ? mean(b, c) : mean(a, c);
}

// Distances and factor are 32-bit values; forming them in 64 bits and narrowing keeps
// the 32-bit result where a stream's display orders would overflow it.
i32 mv_distance(i32 poi, i32 ref_poi) { return (i32)(((i64)poi - ref_poi) * 2); }

i32 mv_scale_factor(i32 d_cur, i32 d_nb)
{
    if (d_cur == 0 || d_nb == 0) return 16384;
    return (i32)((i64)(16384 / d_nb) * d_cur);
}

i16 mv_scale(i16 v, i32 factor)
{
    const i64 p = (i64)v * factor;
    i64 r = 0;
    if (p > 0)
        r = (p + 8192) >> 14;
    else if (p < 0)
        r = -((8192 - p) >> 14);
    return (i16)std::clamp<i64>(r, -32768, 32767);
}

i32 list_ref_poi(const svac3_ref_list &list, i8 idx)
{
    const u8 i = (u8)idx;
    return i < MAX_NUM_REF_PICS ? list.ref_poi[i] : 0;
}

i32 list_ref_frm_idx(const svac3_ref_list &list, i8 idx)
{
    const u8 i = (u8)idx;
    return i < MAX_NUM_REF_PICS ? list.ref_frm_idx[i] : 0;
}

void amvp_predict(const svac3_rec_frame_status &rs, const svac3_ctu &ctu, u32 x, u32 y, u32 w, MvInfo &rec)
{
    const u32 s = ctu.CtbSizeY;
    if (s == 0 || !rs.cur_frm) return;
    const u32 xin = x % s, yin = y % s;
    const u32 row = (u32)ctu.ry, above = up_row(ctu, y);
    const bool l_av = ctu.leftAvail || xin != 0;
    const bool t_av = ctu.upAvail || yin != 0;
    // Right of the CTU only the CTU above-right can hold it; the one to the right is later.
    const bool tr_av = xin + w >= s ? yin == 0 && ctu.upRightAvail : t_av;

    // Every neighbour found available is placed before any map is read at it.
    u64 own = (u64)(y >> 2) * rs.frame_width_in_4x4 + (x >> 2), ul = 0, ut = 0, utr = 0, u3 = 0;
    if (own >= rs.max_4x4_num) return;
    if ((l_av && !locate(rs, x - 1, y, ul)) || (t_av && !locate(rs, x, y - 1, ut)) ||
        (tr_av && !locate(rs, x + w, y - 1, utr)))
        return;
    const i8 *ipm = rs.ipm_map;
    const u32 *order = rs.decode_order_map;
    // A unit of the CTU decoded after the PU has a larger order and no record yet.
    const bool use_tr = tr_av && ipm[utr] == NOT_INTRA && order[utr] < order[own];
    u32 x3 = x + w;
    bool n3 = use_tr;
    if (!use_tr) {
        const bool tl_av = xin == 0 && yin == 0 ? ctu.upLeftAvail != 0 : l_av && t_av;
        x3 = x - 1;
        if (tl_av && !locate(rs, x3, y - 1, u3)) return;
        n3 = tl_av && ipm[u3] == NOT_INTRA;
    }
    const bool use[3] = {l_av && ipm[ul] == NOT_INTRA, t_av && ipm[ut] == NOT_INTRA, n3};
    const u32 px[3] = {x - 1, x, x3}, py[3] = {y, y - 1, y - 1}, prow[3] = {row, above, above};

    const svac3_frm &cur = *rs.cur_frm;
    const svac3_ref_list &l0 = cur.ref_list[0];
    const i32 d_cur = mv_distance(cur.poi, list_ref_poi(l0, rec.iRefIdx[0]));
    i32 v[3][2] = {};
    int n = 0, only = 0;
    for (int i = 0; i < 3; i++) {
        if (!use[i]) continue;
        const MvInfo &nb = mv_info_at(rs, s, prow[i], px[i], py[i]);
        const i32 f = mv_scale_factor(d_cur, mv_distance(cur.poi, list_ref_poi(l0, nb.iRefIdx[0])));
        v[i][0] = mv_scale(nb.iMv[0][0], f);
        v[i][1] = mv_scale(nb.iMv[0][1], f);
        n++;
        only = i;
    }
    for (int l = 0; l < 2; l++) rec.iMv[l][0] = rec.iMv[l][1] = 0;
    for (int c = 0; c < 2 && n > 0; c++)
        rec.iMv[0][c] = (i16)(n >= 2 ? GetMvpMedian(v[0][c], v[1][c], v[2][c]) : v[only][c]);
}

void GetAmvpList(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x, u32 y, u32 w, MvInfo *rec)
{
    amvp_predict(ctx->rec_frame_status, *ctu, x, y, w, *rec);
}

namespace {

// The spatial merge candidate: the first of six positions whose unit is available and
// inter. Nothing is written when none qualifies.
void spatial_candidate(const svac3_rec_frame_status &rs, const svac3_ctu &ctu, u32 x, u32 y, u32 w, u32 h,
                       MvInfo &cand)
{
    const u32 s = ctu.CtbSizeY;
    if (s == 0) return;
    const u32 xin = x % s, yin = y % s;
    const u32 row = (u32)ctu.ry, above = up_row(ctu, y);
    const bool left = ctu.leftAvail || xin != 0;
    const bool up = ctu.upAvail || yin != 0;
    const bool up_right = xin + w >= s ? ctu.upRightAvail && yin == 0 : up;
    const bool up_left = xin == 0 && yin == 0 ? ctu.upLeftAvail != 0 : left && up;
    struct Position {
        bool avail;
        u32 px, py, row;
        bool decoded_before;  // needs the decode-order test
    };
    const Position order_of_visit[6] = {
        {left, x - 1, y + h - 1, row, false},  // left of the bottom-left sample
        {up, x + w - 1, y - 1, above, false},  // above the top-right sample
        {up_right, x + w, y - 1, above, true},
        {left, x - 1, y, row, false},
        {up, x, y - 1, above, false},
        {up_left, x - 1, y - 1, above, false},
    };
    const u64 own = (u64)(y >> 2) * rs.frame_width_in_4x4 + (x >> 2);
    for (const Position &p : order_of_visit) {
        u64 u;
        if (!p.avail || !locate(rs, p.px, p.py, u)) continue;
        if (p.decoded_before && !(own < rs.max_4x4_num && rs.decode_order_map[u] < rs.decode_order_map[own]))
            continue;
        if (rs.ipm_map[u] != NOT_INTRA) continue;
        const MvInfo &nb = mv_info_at(rs, s, p.row, p.px, p.py);
        for (int l = 0; l < 2; l++) {
            cand.iMv[l][0] = nb.iMv[l][0];
            cand.iMv[l][1] = nb.iMv[l][1];
            cand.iListUsed[l] = nb.iListUsed[l];
            cand.iRefIdx[l] = nb.iRefIdx[l];
        }
        return;
    }
}

} // namespace

void merge_motion(const svac3_rec_frame_status &rs, const svac3_ctu &ctu, svac3d_log_sink log, u32 merge_idx,
                  u32 x, u32 y, u32 w, u32 h, MvInfo &rec)
{
    // Entry 0 the temporal candidate, entry 1 the spatial one.
    MvInfo cand[5] = {};
    int pick = 1;
    if (merge_idx == 0) {
        // No temporal motion is kept between pictures: the candidate is the zero vector.
        SVAC3D_LOG(&log, SVAC3D_LOG_ERROR, "[%s %d] assert: %s\n", "GetMrgList", 84, "iMrgIdx != 0");
        SVAC3D_LOG(&log, SVAC3D_LOG_ERROR, "[%s %d] assert: %s\n", "TemporalMv", 77, "0");
        cand[0].iListUsed[0] = 1;
        pick = 0;
    } else {
        spatial_candidate(rs, ctu, x, y, w, h, cand[1]);
    }
    const int e = sec_memcpy(&rec, sizeof rec, &cand[pick], sizeof cand[pick]);
    if (e != 0) SVAC3D_LOG(&log, SVAC3D_LOG_ERROR, "%s check  err, ret = 0x%x\n", "GetMrgList", (u32)e);
    rec.iListUsed[0] = 1;
}

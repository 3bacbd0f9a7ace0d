#include "picture/conceal.h"

#include <algorithm>

#include "common/secmem.h"
#include "dec_obj.h"
#include "loopfilter/sao_param.h"
#include "parse/ctu.h"
#include "picture/geometry.h"

namespace {

constexpr u32 CTU = MAX_CTB_SIZE;

// One plane's part of the CTU: w x h samples from (x, y), lines stride apart.
void fill_plane(u8 *org, u32 stride, u32 x, u32 y, u32 w, u32 h)
{
    for (u32 j = 0; j < h; j++) {
        u8 *line = org + (ptrdiff_t)(y + j) * (ptrdiff_t)stride + x;
        (void)sec_memset(line, w, FILL_SAMPLE, w);
    }
}

void fill_ctu(svac3d_dec_obj *dec, u32 rx, u32 ry)
{
    svac3_rec_frame_status &rs = dec->rec_frame_status;
    const u32 x = rx * CTU, y = ry * CTU;
    const u32 w = std::min(CTU, rs.frame_width - x);
    const u32 h = std::min(CTU, rs.frame_height - y);
    u8 *const *org = rs.cur_frm->plane_org;
    fill_plane(org[0], rs.frame_stride, x, y, w, h);
    fill_plane(org[1], rs.frame_stride_c, x / 2, y / 2, w / 2, h / 2);
    fill_plane(org[2], rs.frame_stride_c, x / 2, y / 2, w / 2, h / 2);

    // What the filters of neighbouring CTUs read of it: no SAO to apply, the patch it
    // belongs to, and one QP. The maps that tell what was decoded already say nothing was.
    const u32 a = ry * rs.frame_width_in_lcu + rx;
    svac3_sao_param &sao = rs.sao_param_map[a];
    sao.sao_mode[0] = sao.sao_mode[1] = sao.sao_mode[2] = SAO_MODE_OFF;
    rs.patch_map[a] = (u8)svac3_patch_of_ctu(dec, rx, ry);
    const i8 qp = (i8)std::min(dec->pic_header.pic_qp, MAX_QP);
    const u32 w4 = rs.frame_width_in_4x4;
    for (u32 j = y / 4; j < (y + h + 3) / 4; j++)
        (void)sec_memset(rs.qp_map + (u64)j * w4 + x / 4, rs.max_4x4_num - ((u64)j * w4 + x / 4), qp, (w + 3) / 4);
    rs.ctu_state[a] = CTU_FILLED;
}

// Fills the empty CTUs of rows [0, rows) that belong to a patch below limit.
u32 fill_empty(svac3d_dec_obj *dec, u32 rows, u32 limit)
{
    const svac3_rec_frame_status &rs = dec->rec_frame_status;
    if (!rs.cur_frm) return 0;
    u32 n = 0;
    for (u32 ry = 0; ry < rows; ry++) {
        for (u32 rx = 0; rx < rs.frame_width_in_lcu; rx++) {
            if (rs.ctu_state[ry * rs.frame_width_in_lcu + rx] != CTU_EMPTY) continue;
            if (svac3_patch_of_ctu(dec, rx, ry) >= limit) continue;
            fill_ctu(dec, rx, ry);
            n++;
        }
    }
    return n;
}

} // namespace

u32 svac3_patch_of_ctu(const svac3d_dec_obj *dec, u32 rx, u32 ry)
{
    const svac3_rec_frame_status &rs = dec->rec_frame_status;
    if (rs.frame_patch_width == 0 || rs.frame_patch_height == 0) return 0;
    return ry / rs.frame_patch_height * rs.frame_patch_cols + rx / rs.frame_patch_width;
}

u32 svac3_fill_before_patch(svac3d_dec_obj *dec, u32 idx)
{
    const svac3_rec_frame_status &rs = dec->rec_frame_status;
    // Patches below idx end at the last row of idx's own patch row.
    const u32 rows = rs.frame_patch_cols == 0 ? 0 : (idx / rs.frame_patch_cols + 1) * rs.frame_patch_height;
    return fill_empty(dec, std::min(rows, rs.frame_height_in_lcu), idx);
}

u32 svac3_fill_rest(svac3d_dec_obj *dec)
{
    return fill_empty(dec, dec->rec_frame_status.frame_height_in_lcu, UINT32_MAX);
}

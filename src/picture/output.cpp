// Picture output: at most one waiting frame per call, smallest display order first.
#include "picture/output.h"

#include "dec_obj.h"

namespace {

constexpr i32 NO_ORDER = 0x7FFFFFFF;

// Ties go to the later index; in the delayed mode a frame waits until its output
// delay has passed in decode order.
i32 choose(const svac3d_dec_obj *dec, bool now)
{
    const i64 cur = dec->pic_header.decode_order_index;
    i32 best = -1;
    i32 best_order = NO_ORDER;
    for (i32 i = 0; i < dec->max_dpb; i++) {
        const svac3_frm *frm = &dec->pb_frm[i];
        if (!frm->need_output) continue;
        if (!now && cur < (i64)frm->dtr + frm->picture_output_delay) continue;
        if (frm->display_order <= best_order) {
            best = i;
            best_order = frm->display_order;
        }
    }
    return best;
}

u32 pic_type_code(u8 pic_type) { return pic_type >= 1 && pic_type <= 3 ? pic_type - 1u : 3u; }

} // namespace

i32 svac3_dpb_display_pic(svac3d_dec_obj *dec, i32 now, SVAC3D_OUT_ARGS *out)
{
    if (dec->max_dpb < 1 || dec->max_dpb > MAX_PB_SIZE) return -1;
    const i32 i = choose(dec, now == 1);
    if (i < 0) return -1;
    svac3_frm *frm = &dec->pb_frm[i];
    frm->need_output = 0;

    out->DecodeOrderIdx = frm->doi;
    out->Reserved2 = 0;
    out->Reserved3 = 0;
    out->pUserData = dec->pUserData;
    out->TimeStamp = frm->TimeStamp;
    // The frame's own line lengths: the current geometry may belong to a later picture.
    out->LumaStride = frm->frame_stride;
    out->ChromaStride = frm->frame_stride_c;
    out->PicWidth = frm->display_width;
    out->PicHeight = frm->display_height;
    out->LumaBitDepth = dec->bit_depth_internal;
    out->ChromaBitDepth = dec->bit_depth_internal;
    for (int c = 0; c < 3; c++) out->pPlane[c] = frm->out_plane[c];
    out->ErrorFlag = frm->first_error[0];
    for (int k = 0; k < SVAC3D_CU_STAT_NUM; k++) out->CuStat[k] = frm->cu_stat[k];
    out->PicType = pic_type_code(frm->pic_type);
    out->pSideData = frm->side_data;
    out->SideDataLen = frm->side_data_len;
    out->DecodeStatus = SVAC3D_STATUS_PICTURE;
    return 0;
}

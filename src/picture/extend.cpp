/*
 * Runs the padding kernel from the function table over luma and then both chroma planes at half
 * size and with their own padding. A failing plane does not stop the others; the first non-zero
 * code is kept.
 */
#include "picture/extend.h"

#include "dec_obj.h"
#include "picture/geometry.h"

i32 extend_frame(svac3d_dec_obj *dec)
{
    const svac3_rec_frame_status *rs = &dec->rec_frame_status;
    svac3_frm *frm = rs->cur_frm;
    if (!frm || dec->bit_depth_internal != 8) return 0;
    const PixExtendKernel extend = dec->FxnTable.PixExtendBorderFxn;
    const i32 skip_hor = (i32)dec->thread_mode;
    const i32 w = (i32)rs->frame_width;
    const i32 h = (i32)rs->frame_height;
    i32 r = extend(skip_hor, frm->plane_org[0], w, h, (i32)rs->frame_stride, FRAME_PAD_X, FRAME_PAD_Y);
    for (int c = 1; c < 3; c++) {
        const i32 rc = extend(skip_hor, frm->plane_org[c], w / 2, h / 2, (i32)rs->frame_stride_c, FRAME_PAD_X_C,
                              FRAME_PAD_Y_C);
        if (r == 0) r = rc;
    }
    return r;
}

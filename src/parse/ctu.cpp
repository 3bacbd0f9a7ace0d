/*
 * Enters a CTU's patch index in the picture-wide map and compares it with the entries to the left
 * and above to set the availability and patch-edge flags, then derives bounds clipped to the
 * frame.
 */
#include "parse/ctu.h"

#include "dec_obj.h"

void update_ctu(svac3d_dec_obj *dec, svac3_ctu *ctu)
{
    const svac3_seq_header *sqh = &dec->sqh;
    const svac3_rec_frame_status *rfs = &dec->rec_frame_status;
    const u32 idx = dec->patch_header.patch_idx;
    const u32 w = sqh->pic_width_in_lcu;
    const u32 a = (u32)ctu->ry * w + (u32)ctu->rx;
    u8 *patch_map = rfs->patch_map;

    patch_map[a] = (u8)idx;
    ctu->leftPatchEdge = ctu->upPatchEdge = 0;
    ctu->upAvail = ctu->leftAvail = ctu->upLeftAvail = ctu->upRightAvail = 0;

    // The position test guards the index as well: column 0 has no entry to its left.
    if (ctu->xCtb != 0) {
        if (sqh->patch_cols > 1) ctu->leftPatchEdge = patch_map[a - 1] != idx;
        ctu->leftAvail = patch_map[a - 1] == idx;
    }
    if (ctu->yCtb != 0) {
        // Entries of the row above may still hold an earlier picture's patches; they are
        // compared as they stand.
        if (sqh->patch_rows > 1) ctu->upPatchEdge = patch_map[a - w] != idx;
        ctu->upAvail = patch_map[a - w] == idx;
        if (ctu->xCtb != 0) ctu->upLeftAvail = patch_map[a - w - 1] == idx;
        if ((u32)ctu->rx + 1 < w) ctu->upRightAvail = patch_map[a - w + 1] == idx;
    }

    // Column of the patch, plus one, scaled to samples: patch 1 of 3 columns, each 10 CTUs of 32
    // samples wide, ends at 640.
    const u32 x_bound = (idx % sqh->patch_cols + 1) * sqh->patch_width << sqh->log2_max_cu_width_height;
    ctu->xBound = x_bound > rfs->frame_width ? rfs->frame_width : x_bound;
    const u32 y_bound = ctu->yCtb + ctu->CtbSizeY;
    ctu->yBound = y_bound > rfs->frame_height ? rfs->frame_height : y_bound;
}

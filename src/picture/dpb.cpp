/*
 * Allocates the pool of frame records once, then reuses them according to their marks: a record is
 * free when it is neither a reference nor waiting for output. The library picture is an ordinary
 * record whose index is also kept in the decoder object. All loops run over max_dpb, which
 * svac3_dpb_init sets, so it must come first.
 */
#include "picture/dpb.h"

#include "common/secmem.h"
#include "dec_obj.h"
#include "picture/geometry.h"

namespace {

bool dpb_size_ok(const svac3d_dec_obj *dec) { return dec->max_dpb >= 1 && dec->max_dpb <= MAX_PB_SIZE; }

} // namespace

u32 svac3_dpb_init(svac3d_dec_obj *dec)
{
    dec->max_dpb = (i32)dec->max_ref_num + 2;
    // Two records are added to the references, so 15 references give 17, the largest count
    // accepted.
    if (dec->max_dpb > MAX_USED_FRAMES) return SVAC3D_ERR_INVALID_ARG;
    const svac3_frame_geometry g = frame_geometry(dec->max_width, dec->max_height, dec->mem_align);
    // Clearing comes before allocation, so a failure part way leaves null pointers in the records
    // not yet reached.
    if (sec_memset(dec->pb_frm, sizeof dec->pb_frm, 0, sizeof dec->pb_frm) != 0) return SVAC3D_ERR_MALLOC;
    auto block = [dec](u64 size) { return svac3_alloc_block(&dec->mm, dec->mem_align, size); };

    for (i32 i = 0; i < dec->max_dpb; i++) {
        svac3_frm *frm = &dec->pb_frm[i];
        frm->pic_type = PIC_TYPE_I;
        u8 *y = (u8 *)block(g.block_size);
        if (!y) return SVAC3D_ERR_MALLOC;
        frm->plane_buf[0] = y;
        frm->plane_buf[1] = y + g.luma_area;
        frm->plane_buf[2] = y + g.luma_area + g.luma_area / 4;
        frm->cu_stat = (u32 *)block(CU_STAT_BYTES);
        if (!frm->cu_stat) return SVAC3D_ERR_MALLOC;
        frm->side_data = (u8 *)block(align_up_u64(SIDE_DATA_BYTES, dec->mem_align));
        if (!frm->side_data) return SVAC3D_ERR_MALLOC;
    }
    return SVAC3D_OK;
}

i32 svac3_dpb_get_empty_frm(svac3d_dec_obj *dec)
{
    if (!dpb_size_ok(dec)) return -1;
    for (i32 i = 0; i < dec->max_dpb; i++) {
        svac3_frm *frm = &dec->pb_frm[i];
        if (frm->is_ref == 0 && frm->need_output == 0) {
            frm->frm_idx = (u32)i;
            return i;
        }
    }
    return -1;
}

void svac3_dpb_minus_cycle(svac3d_dec_obj *dec)
{
    if (!dpb_size_ok(dec)) return;
    for (i32 i = 0; i < dec->max_dpb; i++) {
        svac3_frm *frm = &dec->pb_frm[i];
        // Unsigned: a frame held over millions of wraps must not overflow.
        if (frm->is_ref || frm->need_output) frm->dtr = (i32)((u32)frm->dtr - 256u);
    }
}

void svac3_dpb_move_ref_lib_out(svac3d_dec_obj *dec)
{
    // An empty slot is left alone, so a second call does nothing.
    if (dec->pb_libpic_empty != 0) return;
    const i32 idx = dec->pb_libpic_frm_idx;
    if (idx >= 0 && idx < MAX_PB_SIZE) dec->pb_frm[idx].is_ref = 0;
    dec->pb_libpic_frm_idx = -1;
    dec->pb_libpic_library_index = -1;
    dec->pb_libpic_empty = 1;
}

void svac3_dpb_move_ref_lib_in(svac3d_dec_obj *dec, svac3_frm *frm)
{
    dec->pb_libpic_empty = 0;
    // The index is the one svac3_dpb_get_empty_frm stored in the record. The slot is overwritten
    // without unmarking its former picture, so svac3_dpb_move_ref_lib_out has to run before a
    // replacement.
    dec->pb_libpic_frm_idx = (i32)frm->frm_idx;
    dec->pb_libpic_library_index = dec->pic_header.pic_library_index;
    // A picture that came in library-picture patch units is held, never shown.
    if (dec->libpic_no_output == 1) frm->need_output = 0;
    frm->is_ref = 1;
}

void svac3_dpb_dump(svac3d_dec_obj *) {}

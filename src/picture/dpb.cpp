#include "picture/dpb.h"

#include <initializer_list>

#include "api/dec_obj.h"

u32 svac3_dpb_init(svac3d_dec_obj *) { return 0; }
void svac3_dpb_minus_cycle(svac3d_dec_obj *) {}
void svac3_dpb_move_ref_lib_out(svac3d_dec_obj *) {}
void svac3_dpb_dump(svac3d_dec_obj *) {}

u32 svac3_dpb_make_rpl_doi(svac3_pic_header *ph)
{
    // Library entries get a value too; nothing reads it. Unsigned: distances are arbitrary.
    const u32 doi = ph->decode_order_index % 256;
    for (svac3_rpl *rpl : {&ph->rpl_l0, &ph->rpl_l1})
        for (u32 i = 0; i < rpl->ref_pic_num; i++)
            rpl->ref_doi[i] = (i32)(doi - (u32)rpl->ref_pics[i]);
    return 0;
}

void svac3_dpb_mark_refp(svac3d_dec_obj *) {}
u32 svac3_dpb_check_repeat_doi(svac3d_dec_obj *, svac3_pic_header *) { return SVAC3D_OK; }

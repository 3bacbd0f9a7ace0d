// Frame records and the decoded-picture buffer.
#pragma once
#include "common/types.h"

constexpr int MAX_DPB_FRM = 34;

struct svac3_pic_header;

struct svac3_frm {
    u8 *y;
    u8 *u;
    u8 *v;
};

u32 svac3_dpb_init(svac3d_dec_obj *dec);
// Lowers the decode order of held frames when the 8-bit index wraps.
void svac3_dpb_minus_cycle(svac3d_dec_obj *dec);
void svac3_dpb_move_ref_lib_out(svac3d_dec_obj *dec);
void svac3_dpb_dump(svac3d_dec_obj *dec);

// Reference marking after every picture header.
u32 svac3_dpb_make_rpl_doi(svac3_pic_header *ph);
void svac3_dpb_mark_refp(svac3d_dec_obj *dec);
u32 svac3_dpb_check_repeat_doi(svac3d_dec_obj *dec, svac3_pic_header *ph);

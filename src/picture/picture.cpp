#include "picture/picture.h"

#include "api/dec_obj.h"

u32 decodec_post_pic(svac3d_dec_obj *dec)
{
    dec->pic_finished = 1;
    dec->rec_frame_status.cur_frm = nullptr;
    return 0;
}

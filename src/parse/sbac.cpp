#include "parse/sbac.h"

#include "dec_obj.h"

svac3_sbac *svac3_cabac_init(svac3d_dec_obj *dec)
{
    dec->sbac = (svac3_sbac *)SVAC3D_MmMalloc(&dec->mm, (i32)sizeof(svac3_sbac), dec->mem_align);
    return dec->sbac;
}

void svac3_sbac_ctx_init(svac3_sbac *sbac, i32)
{
    for (svac3_ctx_model &c : sbac->ctx_models) c.word = SBAC_CTX_INIT_WORD;
}

void dec_sbac_init(svac3_sbac *sbac)
{
    // A payload, or the rest after PCM samples, may hold fewer than two bytes: the
    // missing ones read as 0 and bstream stops at bs_end.
    const u8 *p = sbac->bstream;
    const ptrdiff_t left = p < sbac->bs_end ? sbac->bs_end - p : 0;
    const u32 b0 = left > 0 ? p[0] : 0;
    const u32 b1 = left > 1 ? p[1] : 0;
    sbac->range = 511;
    sbac->value = ((b0 << 8) + b1) << 1;
    sbac->bstream = p + (left < 2 ? left : 2);
    sbac->past_end += left < 2 ? (u32)(2 - left) : 0;
    sbac->bit_cnt = -7;
}

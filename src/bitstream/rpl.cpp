// Reference-picture-list syntax, shared by the sequence-header sets and the
// explicit lists of the picture header.
#include "bitstream/header_msg.h"
#include "dec_obj.h"

u32 dec_eco_rlp(svac3d_dec_obj *dec, REZA3RarBitStream *bs, svac3_rpl *rpl, const svac3_seq_header *sqh)
{
    const bool lib_enable = sqh->libpic_enable_flag == 1;
    rpl->reference_to_libpic_flag = 0;
    if (lib_enable && sqh->libpic_stream_flag == 0) rpl->reference_to_libpic_flag = SVAC3DBsRead1Bits(bs);

    // An exhausted stream gives -1, which the unsigned compare refuses too.
    rpl->ref_pic_num = (u32)REZA3RarUeV(bs);
    if (rpl->ref_pic_num >= (u32)MAX_NUM_REF_PICS) {
        svac3_hdr::assert_warning(dec->LogFxn, dec->pUserData, "dec_eco_rlp", 201, "rpl->ref_pic_num < MAX_NUM_REF_PICS");
        return SVAC3D_ERR_PIC_HEADER;
    }

    // Distances accumulate; kept unsigned so huge codes wrap instead of overflowing.
    u32 sum = 0;
    for (u32 i = 0; i < rpl->ref_pic_num; i++) {
        rpl->libpic_index_flag[i] = 0;
        if (lib_enable && rpl->reference_to_libpic_flag == 1) rpl->libpic_index_flag[i] = SVAC3DBsRead1Bits(bs);
        if (lib_enable && rpl->libpic_index_flag[i] == 1) {
            rpl->ref_pics[i] = REZA3RarUeV(bs);
            continue;
        }
        u32 d = (u32)REZA3RarUeV(bs);
        if (d != 0 && SVAC3DBsRead1Bits(bs)) d = 0u - d;
        sum += d;
        rpl->ref_pics[i] = (i32)sum;
    }
    return SVAC3D_OK;
}

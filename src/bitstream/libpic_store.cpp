// Library-picture store step. Library pictures are not stored yet: every unit
// goes straight to the dispatch.
#include "bitstream/libpic_store.h"

#include "bitstream/nal.h"

u32 svac3_libpic_store_step(svac3d_dec_obj *dec, u8 *nal, u32 len, u32 sc_len)
{
    return DispatchNalUnit(dec, nal, len, sc_len);
}

// NAL collection for the worker pool. Until the pool decodes pictures, collected
// units are decoded at once on the calling thread.
#include "bitstream/nal_collect.h"

#include "bitstream/nal.h"

u32 ParallelDecodeNalForFrameMode(svac3d_dec_obj *dec, u8 *nal, u32 len, u32 sc_len)
{
    return DispatchNalUnitSingle(dec, nal, len, sc_len);
}

u32 ParallelDecodeNalForAuMode(svac3d_dec_obj *dec, u8 *nal, u32 len, u32 sc_len)
{
    return DispatchNalUnitSingle(dec, nal, len, sc_len);
}

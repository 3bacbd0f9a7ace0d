// Decode calls.
#include "api/dec_obj.h"

extern "C" {

SVAC3D_API uint32_t svac3d_decode_stream(void *, SVAC3D_IN_ARGS *, SVAC3D_OUT_ARGS *)
{
    return SVAC3D_ERR_INVALID_ARG;
}

SVAC3D_API uint32_t svac3d_decode_au(void *, SVAC3D_IN_ARGS *, SVAC3D_OUT_ARGS *)
{
    return SVAC3D_ERR_INVALID_ARG;
}

} // extern "C"

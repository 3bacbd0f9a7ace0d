// Deblocking is not built yet: every strength stays at the 0 the caller set and the
// picture keeps its reconstructed samples.
#include "loopfilter/deblock.h"

void get_boundary_strength_skip(svac3d_dec_obj *, svac3_ctu *, u32, u32, u32, u8 *, u8 *) {}

u32 deblock_filter(svac3d_dec_obj *, svac3_ctu *, u32, u32, u8 *, u8 *) { return 0; }

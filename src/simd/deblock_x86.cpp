// Installer of the luma deblocking twins (slots 100-101, SSE4.1); the twins go in
// deblock_sse4.cpp.
#include "loopfilter/deblock_kernels.h"

void SVAC3D_InitDbFxn(SVAC3D_FXN_TABLE *, u32) {}

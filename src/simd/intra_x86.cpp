// Installer of the intra twins (slots 8-23, SSE4.1); the twins go in intra_sse4.cpp.
#include "intra/ipred.h"

void SVAC3D_InitIntraFxn_X86(SVAC3D_FXN_TABLE *, u32) {}

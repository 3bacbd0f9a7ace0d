// Installer of the motion-compensation twins (slots 40-99, SSE4.1); the twins go
// in inter_sse4.cpp.
#include "inter/mc_kernels.h"

void SVAC3D_InitInterFxn_X86(SVAC3D_FXN_TABLE *, u32) {}

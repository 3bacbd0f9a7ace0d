// Installer of the SAO twins (slots 0-1, SSE4.1); the twins go in sao_sse4.cpp.
#include "loopfilter/sao_kernels.h"

void SVAC3D_InitSaoFxn_X86(SVAC3D_FXN_TABLE *, u32) {}

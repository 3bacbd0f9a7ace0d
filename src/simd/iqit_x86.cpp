// Installer of the dequantisation and transform twins (slots 2-7, SSE4.1); the
// twins go in iqit_sse4.cpp.
#include "residual/iqit.h"

void SVAC3D_InitIqItFxn_X86(SVAC3D_FXN_TABLE *, u32) {}

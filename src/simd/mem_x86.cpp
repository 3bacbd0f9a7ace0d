// Installers of the border extension (slot 104) and of the 2-D copies and zero
// fill (slots 105-107): SSE2 forms, then AVX forms over them; the forms go in
// mem_sse2.cpp and mem_avx.cpp.
#include "common/mem_kernels.h"

void SVAC3D_InitBorderExtendFxn_X86(SVAC3D_FXN_TABLE *, u32) {}
void SVAC3D_InitMemFxn_X86(SVAC3D_FXN_TABLE *, u32) {}

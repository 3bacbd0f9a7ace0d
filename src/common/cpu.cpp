#include "common/cpu.h"

u32 SVAC3D_DetectCpu(void) { return 0; }

void SVAC3D_InitDbFxn(SVAC3D_FXN_TABLE *, u32) {}
void SVAC3D_InitSaoFxn_X86(SVAC3D_FXN_TABLE *, u32) {}
void SVAC3D_InitIntraFxn_X86(SVAC3D_FXN_TABLE *, u32) {}
void SVAC3D_InitInterFxn_X86(SVAC3D_FXN_TABLE *, u32) {}
void SVAC3D_InitIqItFxn_X86(SVAC3D_FXN_TABLE *, u32) {}
void SVAC3D_InitBorderExtendFxn_X86(SVAC3D_FXN_TABLE *, u32) {}
void SVAC3D_InitMemFxn_X86(SVAC3D_FXN_TABLE *, u32) {}

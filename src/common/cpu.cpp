#include "common/cpu.h"

u32 SVAC3D_DetectCpu(void) { return 0; }

// Kernel table: every kernel of the decoder is reached through it.
#pragma once
#include "common/types.h"

struct SVAC3D_FXN_TABLE {
    void *placeholder[108];
};

// Puts the portable kernel into every slot.
void svac3d_fill_portable_kernels(SVAC3D_FXN_TABLE *t);

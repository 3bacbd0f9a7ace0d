#include "common/kernel_table.h"

void svac3d_fill_portable_kernels(SVAC3D_FXN_TABLE *t)
{
    for (void *&p : t->placeholder) p = nullptr;
}

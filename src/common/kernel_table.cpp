#include "common/kernel_table.h"

void svac3d_fill_portable_kernels(SVAC3D_FXN_TABLE *t)
{
    svac3d_fill_portable_sao(t);
    svac3d_fill_portable_residual(t);
    svac3d_fill_portable_intra(t);
    svac3d_fill_portable_inter(t);
    svac3d_fill_portable_deblock(t);
    svac3d_fill_portable_mem(t);
}

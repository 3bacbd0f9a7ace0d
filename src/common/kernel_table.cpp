/*
 * Fills a kernel table in two passes: portable kernels first, then the installers in array order,
 * which overwrite slots the processor flags allow. The order matters, as a portable fill run later
 * would undo the replacements.
 */
#include "common/kernel_table.h"

#include "common/mem_kernels.h"
#include "inter/mc_kernels.h"
#include "intra/ipred.h"
#include "loopfilter/deblock_kernels.h"
#include "loopfilter/sao_kernels.h"
#include "residual/iqit.h"

// The last two numbers are first slot and slot count: 40, 60 covers slots 40-99. Together the
// seven ranges cover all 108 slots without overlap.
const KernelInstaller KERNEL_INSTALLERS[KERNEL_INSTALLER_COUNT] = {
    {"SVAC3D_InitDbFxn", SVAC3D_InitDbFxn, 100, 4},
    {"SVAC3D_InitSaoFxn_X86", SVAC3D_InitSaoFxn_X86, 0, 2},
    {"SVAC3D_InitIntraFxn_X86", SVAC3D_InitIntraFxn_X86, 8, 32},
    {"SVAC3D_InitInterFxn_X86", SVAC3D_InitInterFxn_X86, 40, 60},
    {"SVAC3D_InitIqItFxn_X86", SVAC3D_InitIqItFxn_X86, 2, 6},
    {"SVAC3D_InitBorderExtendFxn_X86", SVAC3D_InitBorderExtendFxn_X86, 104, 1},
    {"SVAC3D_InitMemFxn_X86", SVAC3D_InitMemFxn_X86, 105, 3},
};

void install_kernels(SVAC3D_FXN_TABLE *table, u32 cpu_flags)
{
    svac3d_fill_portable_sao(table);
    svac3d_fill_portable_residual(table);
    svac3d_fill_portable_intra(table);
    svac3d_fill_portable_inter(table);
    svac3d_fill_portable_deblock(table);
    svac3d_fill_portable_mem(table);
    for (const KernelInstaller &k : KERNEL_INSTALLERS) k.install(table, cpu_flags);
}

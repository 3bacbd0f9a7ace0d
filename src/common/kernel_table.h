// Kernel table: every block-level kernel of the decoder is reached through it,
// never by name. Creation fills it with the portable kernels, then the processor
// installers replace some; afterwards it is read-only.
#pragma once
#include <cstddef>

#include "common/types.h"

struct svac3_sao_param;

// Argument lists, one per slot group; a group's SIMD twins take the same.
using SaoBandKernel = i32 (*)(u8 *blk, i32 stride, svac3_sao_param *param, i32 w, i32 h, i32 comp);
// border: left, top, right, bottom picture-border flags.
using SaoEdgeKernel = i32 (*)(u8 *dst, const u8 *src, i32 stride, svac3_sao_param *param, const u32 *border,
                              i32 w, i32 h, i32 comp);
using InvQuantKernel = void (*)(i32 count, u32 scale, u32 shift, i16 *coef);
using ITransKernel = void (*)(u32 stride, const i16 *coef, u8 *dst);
using IntraPcmKernel = void (*)(u32 stride, const i16 *samples, u8 *dst);
using IntraVerKernel = void (*)(const u8 *top, u32 stride, u8 *dst);
using IntraHorKernel = void (*)(const u8 *left, u32 stride, u8 *dst);
using IntraBilKernel = void (*)(const u8 *top, const u8 *left, u32 stride, u8 *dst);
using IntraAngTopKernel = void (*)(i32 comp, i32 mode, const u8 *top, u32 stride, u8 *dst);
using IntraAngLeftKernel = void (*)(i32 comp, i32 mode, const u8 *left, u32 stride, u8 *dst);
using IntraAngBothKernel = void (*)(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst);
using LumaMcKernel = void (*)(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
// Chroma kernels of one group share a signature: 00 reads no fraction, X0 only fx,
// 0y only fy, Xy both.
using ChromaMcKernel = void (*)(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx,
                                i32 fy);
using LumaMc16Kernel = void (*)(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h);
using ChromaMc16Kernel = void (*)(i16 *tmp, i32 tmp_stride, const u8 *src, i32 src_stride, i32 w, i32 h, i32 fx,
                                  i32 fy);
using LumaMcAvgKernel = void (*)(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                                 i32 h, i32 tmp_biased);
using ChromaMcAvgKernel = void (*)(u8 *dst, i32 dst_stride, const u8 *src, i32 src_stride, const i16 *tmp, i32 w,
                                   i32 h, i32 fx, i32 fy);
using DeblockKernel = void (*)(u8 *q0, i32 stride, i32 beta, i32 alpha);
using PixExtendKernel = i32 (*)(i32 skip_hor, u8 *org, i32 width, i32 height, i32 stride, i32 pad_x, i32 pad_y);
using MemCopy2dKernel = i32 (*)(const u8 *src, u8 *dst, i32 width, i32 height, i32 stride);
using MemsetZeroKernel = i32 (*)(void *dst, size_t dst_max, size_t len);

struct SVAC3D_FXN_TABLE {
    SaoBandKernel SaoBandFxn;                   // 0
    SaoEdgeKernel SaoEdgeFxn;                   // 1
    InvQuantKernel InvQuantFxn;                 // 2
    InvQuantKernel InvQuantRefFxn;              // 3, never called
    ITransKernel ITransFxn[4];                  // 4-7, by size
    IntraPcmKernel IntraPcmFxn[4];              // 8-11
    IntraVerKernel IntraVerFxn[4];              // 12-15
    IntraHorKernel IntraHorFxn[4];              // 16-19
    IntraBilKernel IntraBilFxn[4];              // 20-23
    IntraAngTopKernel IntraAng3Fxn[4];          // 24-27
    IntraAngLeftKernel IntraAng25Fxn[4];        // 28-31
    IntraAngBothKernel IntraAng13Fxn[4];        // 32-35
    IntraAngBothKernel IntraAng18Fxn[4];        // 36-39
    LumaMcKernel QuarterPelUnWpFxn[16];         // 40-55, by 4 x fx + fy
    ChromaMcKernel EighthPelUnWpFxn[4];         // 56-59, 00 X0 0y Xy
    LumaMc16Kernel QuarterPelWpFxn[16];         // 60-75, bi-prediction only
    LumaMcAvgKernel QuarterPelWpAvgFxn[16];     // 76-91
    ChromaMc16Kernel EighthPelWpFxn[4];         // 92-95
    ChromaMcAvgKernel EighthPelWpAvgFxn[4];     // 96-99
    DeblockKernel DbLumaVerFxn;                 // 100
    DeblockKernel DbLumaHorFxn;                 // 101
    DeblockKernel DbChromaVerFxn;               // 102
    DeblockKernel DbChromaHorFxn;               // 103
    PixExtendKernel PixExtendBorderFxn;         // 104
    MemCopy2dKernel MemCopy2d2dFxn;             // 105
    MemCopy2dKernel MemCopy2d2dUnAlignedFxn;    // 106
    MemsetZeroKernel MemsetZeroFxn;             // 107
};

constexpr int FXN_TABLE_SLOTS = 108;
static_assert(sizeof(SVAC3D_FXN_TABLE) == FXN_TABLE_SLOTS * sizeof(void *));

// Index of a block size within a group of four: log2 size - 2 (sizes 4 .. 32).
constexpr int kt_size_idx(int log2_size) { return log2_size - 2; }
// Index within a luma motion group: horizontal then vertical quarter fraction.
constexpr int kt_luma_mc_idx(int fx, int fy) { return 4 * fx + fy; }
// Index within a chroma motion group: 00, X0, 0y, Xy.
constexpr int kt_chroma_mc_idx(int fx, int fy) { return (fx ? 1 : 0) + (fy ? 2 : 0); }

// An installer puts the SIMD twins of one kernel family into the table when the
// feature word allows it, and writes no slot outside its family's.
using KernelInstallerFn = void (*)(SVAC3D_FXN_TABLE *t, u32 cpu_flags);
struct KernelInstaller {
    const char *name;
    KernelInstallerFn install;
    int first_slot, slot_count;  // the family's slots
};
constexpr int KERNEL_INSTALLER_COUNT = 7;
// In the order creation runs them.
extern const KernelInstaller KERNEL_INSTALLERS[KERNEL_INSTALLER_COUNT];

// Every slot gets its portable kernel, then each installer runs with cpu_flags.
// Flags 0 give the portable table.
void install_kernels(SVAC3D_FXN_TABLE *table, u32 cpu_flags);

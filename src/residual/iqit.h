// Dequantisation and inverse transform of one transform block.
#pragma once
#include "common/kernel_table.h"
#include "common/log.h"
#include "common/types.h"

struct svac3d_dec_obj;

// Block description filled by intra and inter reconstruction; iqit reads only
// iQp and iLog2Size, the rest travels with the block.
struct IqitParam {
    u32 iCuFlag;
    u8 iTuFlag;
    u32 iPredMode;
    u32 iCompType;  // 0 luma, 2 Cb, 3 Cr
    i32 iQp;        // 0 .. MAX_QP
    u32 iLog2Size;  // 2 .. 5
    u32 iEtIdx;
    u32 iScanRegionX;
    u32 iScanRegionY;
};

// iEtIdx of a component code: ETTABLE[iCompType], plus 3 in inter CUs.
extern const i32 ETTABLE[9];

// Dequantises coef in place, inverse-transforms it and adds the residual to the
// prediction at dst (rows stride bytes apart), with the kernels of t. Only 8-bit
// reconstruction exists: another encoding_precision is reported to log, and the block
// is rebuilt the same. Preconditions (not tested): iLog2Size 2..5, iQp 0..79.
void iqit_block(const SVAC3D_FXN_TABLE *t, svac3d_log_sink log, u32 encoding_precision, const IqitParam *param,
                u32 stride, i16 *coef, u8 *dst);
// The same with the decoder's kernels, log and sequence header.
void iqit(svac3d_dec_obj *dec, const IqitParam *param, u32 stride, i16 *coef, u8 *dst);

// c = clip16((c * scale + round) >> shift) for the first count values.
void inv_quant_common(i32 count, u32 scale, u32 shift, i16 *coef);

// Slots 2-7 (dequantisation and the transforms of itrans.h): the portable
// kernels, then their SSE4.1 twins (src/simd).
void svac3d_fill_portable_residual(SVAC3D_FXN_TABLE *t);
void SVAC3D_InitIqItFxn_X86(SVAC3D_FXN_TABLE *t, u32 cpu_flags);

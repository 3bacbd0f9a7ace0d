// Parsing of one CTU down to its coefficients: the SAO parameters, the coding tree with
// its leaves, the transform units, the coefficient blocks and PCM samples.
#pragma once
#include "common/types.h"
#include "parse/ctu.h"
#include "parse/sbac.h"

struct svac3d_dec_obj;

// Scan-region code of coefficient blocks: the prefix limit by block size (index min(n, 32)),
// the value of each prefix, and the first luma prefix context by log2 of the block size.
extern const i32 SRCC_PREFIX_MAX[33];
extern const i32 SRCC_PREFIX_BASE[14];
extern const i32 SRCC_LUMA_CTX_OFFSET[8];
// floor(log2 v), 0 for v = 0.
extern const u8 LOG2_TAB[64];
// Chroma QP by the luma QP plus the picture's chroma offset, clipped to 0..63.
extern const i32 chroma_qp_map[64];

// Chroma QP of a luma QP with the picture's offset for that component.
i8 derive_chroma_qp(i32 qp_luma, i32 offset);

// Parses the SAO parameters, the coding tree and the end-of-patch flag of one CTU after
// update_ctu. 0, SVAC3D_ERR_CTU for a tree that cannot be decoded, or -1 after a failed
// map fill; on an error the end-of-patch flag is not read.
u32 parse_ctu(svac3d_dec_obj *dec, svac3_ctu *ctu);

// One node and everything below it.
u32 parse_coding_tree(svac3d_dec_obj *dec, svac3_ctu *ctu, svac3_tree_node *node);

// Residual syntax of one leaf, or of the chroma pass of a luma-only group (a TREE_C node).
// 0, or SVAC3D_ERR_CTU when a block would not fit in the CTU's coefficient buffers.
u32 parse_coeff_info(svac3d_dec_obj *dec, svac3_ctu *ctu, CuInfo *cu, svac3_tree_node *node);

// One coefficient block of component comp into dst, which has room for dst_len values.
// Writes only inside the scan region and sets the component's scan-region words of tu.
// SVAC3D_ERR_CTU, before any bin is read, when the block would not fit.
u32 parse_srcc_coeff(svac3_sbac *sbac, TuInfo *tu, u8 intra, u32 comp, u32 tree_status, i16 *dst, u32 dst_len,
                     u32 width);

// width x height raw sample bytes, row by row, rows stride apart in dst, which has room
// for dst_len values. SVAC3D_ERR_CTU, before any byte is read, when they would not fit.
// Running out of patch data is logged and ends the copy; that is no error.
u32 parse_pcm(svac3d_dec_obj *dec, svac3_sbac *sbac, u8 width, u8 height, i16 *dst, u32 stride, u32 dst_len);

// Syntax-element decoders of the CTU layer: each reads one element's bins and returns
// its value. Decoders that select contexts by neighbouring blocks take the decoder
// object for the per-picture maps; the others the arithmetic decoder only. None of them
// reports an error: every bin string gives a value.
#pragma once
#include "common/types.h"
#include "parse/ctu.h"
#include "parse/sbac.h"

struct svac3d_dec_obj;
struct svac3_sao_param;

// Edge offset of category 1 for a run value 0..7; category 4 takes its negation.
inline constexpr i32 SAO_EO_OFFSET_MAP[8] = {1, 0, 2, -1, 3, 4, 5, 6};
// {minimum, maximum, run limit}: edge categories 1, 2, (unused), 3, 4, then band offsets.
inline constexpr i32 SAO_OFFSET_RANGE[6][3] = {{-1, 6, 7}, {0, 1, 1}, {0, 0, 0}, {-1, 0, 1}, {-6, 1, 7}, {-7, 7, 7}};

// Result of decode_sao_merge_mode.
constexpr u32 SAO_MERGE_NONE = 0;
constexpr u32 SAO_MERGE_UP = 1;
constexpr u32 SAO_MERGE_LEFT = 2;

// Chroma candidate number of the bilinear mode, the last of the four.
constexpr u32 SVAC3D_INTRA_CHROMA_BI = 4;

// Saturation of a motion-vector difference magnitude: only a damaged stream comes near
// it, and adding any 16-bit predictor to it stays inside 32 bits.
constexpr u32 MAX_ABS_MVD = (1u << 30) - 1;

// SAO
u32 decode_sao_merge_mode(svac3_sbac *sbac, i8 left, i8 up);
u32 decode_sao_mode(svac3_sbac *sbac);
// Fills sao_offset[comp][0..4] by the component's sao_mode.
void decode_sao_offset(svac3_sbac *sbac, svac3_sao_param *sao, u32 comp);
u32 decode_sao_EO_class(svac3_sbac *sbac);
u32 decode_sao_BO_position(svac3d_dec_obj *dec, svac3_sbac *sbac);

// Partition and prediction
u32 decode_split_flag(svac3d_dec_obj *dec, const svac3_tree_node *node);
u32 decode_bt_split_flag(svac3d_dec_obj *dec, const svac3_tree_node *node);
u32 decode_split_mode(svac3d_dec_obj *dec, const svac3_tree_node *node);
u32 decode_split_dir(svac3_sbac *sbac, const svac3_tree_node *node);  // 1 vertical
u32 decode_cons_mode(svac3_sbac *sbac);                               // CONS_INTRA or CONS_INTER
u32 decode_skip_flag(svac3d_dec_obj *dec, const svac3_tree_node *node);
u32 decode_direct_flag(svac3_sbac *sbac, const svac3_tree_node *node);
u32 decode_pred_mode(svac3d_dec_obj *dec, const svac3_tree_node *node);  // MODE_INTRA or MODE_INTER
u32 decode_skip_idx(svac3d_dec_obj *dec, svac3_sbac *sbac);              // merge index 0 or 3
u32 decode_refidx(svac3_sbac *sbac, u8 ref_num);
u32 decode_abs_mvd(svac3_sbac *sbac, u32 hor);
u32 decode_sign_mvd(svac3_sbac *sbac);  // 1 negative

// Intra modes. mpm holds two distinct modes in ascending order.
u32 decode_intra_dir(svac3d_dec_obj *dec, svac3_sbac *sbac, const u8 *mpm, i32 mpm_num);
u32 decode_intra_dir_c(svac3d_dec_obj *dec, svac3_sbac *sbac, u8 luma_mode);

// Residual
u32 decode_ctp_zero_flag(svac3_sbac *sbac, const svac3_tree_node *node);
u32 decode_cbf(svac3d_dec_obj *dec, svac3_sbac *sbac, u32 comp);
i32 decode_cu_delta_qp(svac3_sbac *sbac);  // -66..66

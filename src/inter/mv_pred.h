// Motion of an inter CU from its spatial neighbours: the list-0 predictor of a CU whose
// vector is coded as a difference, and the merge candidate of skip and direct CUs.
// Neighbours are looked up in the picture's maps and motion store (one segment per CTU
// row); units above a CU on its CTU's top edge belong to the CTU row above, which the
// row wavefront has finished up to one CTU to the right.
#pragma once
#include "common/log.h"
#include "common/types.h"
#include "inter/mvinfo.h"

struct svac3d_dec_obj;
struct svac3_ctu;
struct svac3_rec_frame_status;
struct svac3_ref_list;

// Median of three vector components: with all three nonzero and of mixed signs the
// mean of the two that agree, else the mean of the closest pair, ties to (a, b) then
// (b, c). Means truncate toward zero.
i32 GetMvpMedian(i32 a, i32 b, i32 c);

// Picture distance 2 x (poi - ref_poi), wrapping like 32-bit arithmetic.
i32 mv_distance(i32 poi, i32 ref_poi);
// Q14 factor taking a vector of distance d_nb to distance d_cur: 16384 when either
// is 0, else (16384 / d_nb) x d_cur, both wrapping like 32-bit arithmetic.
i32 mv_scale_factor(i32 d_cur, i32 d_nb);
// v x factor in Q14, rounded half away from zero, saturated to 16 bits.
i16 mv_scale(i16 v, i32 factor);
// ref_poi and ref_frm_idx of list entry idx; an index past the list reads like an
// entry whose picture was never found (0).
i32 list_ref_poi(const svac3_ref_list &list, i8 idx);
i32 list_ref_frm_idx(const svac3_ref_list &list, i8 idx);

// Predictor of the w-wide PU at luma (x, y) into rec.iMv[0], rec.iMv[1] zero, from the
// neighbours left, above and above-right (else above-left) of it. rec.iRefIdx[0] holds
// the CU's reference index; distances come from rs.cur_frm's list 0. A neighbour the
// CTU flags call available that lies outside the picture ends the derivation with rec
// untouched.
void amvp_predict(const svac3_rec_frame_status &rs, const svac3_ctu &ctu, u32 x, u32 y, u32 w, MvInfo &rec);
void GetAmvpList(svac3d_dec_obj *ctx, svac3_ctu *ctu, u32 x, u32 y, u32 w, MvInfo *rec);

// Motion of a skip or direct CU of merge index merge_idx, copied whole into rec: for 0
// the zero vector on reference 0, logged each time; for any other index the record of
// the first inter neighbour among six positions, unscaled, without its iRefFrmIdx (all
// zero when none qualifies). rec.iListUsed[0] is then 1 either way.
void merge_motion(const svac3_rec_frame_status &rs, const svac3_ctu &ctu, svac3d_log_sink log, u32 merge_idx,
                  u32 x, u32 y, u32 w, u32 h, MvInfo &rec);

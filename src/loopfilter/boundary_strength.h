// Boundary strengths of a CU's top and left edges, one switch per 4-sample segment:
// 1 where an intra side, coded coefficients or a motion difference call for filtering.
// bs_hor holds the segments of horizontal edges row by row at (y4 << s) + x4, bs_ver
// those of vertical edges column by column at (x4 << s) + y4, with (x4, y4) the
// segment's first sample past the edge in 4-sample units inside the CTU and
// s = CtbLog2SizeY - 2.
#pragma once
#include "common/types.h"
#include "inter/mvinfo.h"

struct svac3_ctu;
struct svac3_rec_frame_status;

// 1 when the motion on the two sides of an edge differs in the lists used, in the
// reference frames or by a full luma sample in a vector component; else 0.
u8 cal_boundary_strength(const MvInfo *cur, const MvInfo *nb);

// Strengths of the top edge, then of the left edge of the size x size CU at luma
// (x0, y0) of the CTU, from the picture's maps and motion records. Entries of an edge
// that is not filtered (picture border, off the 8-sample grid, a closed patch edge)
// keep their values.
void cu_boundary_strength(const svac3_rec_frame_status &rs, const svac3_ctu &ctu, u32 cross_patch_filter_flag,
                          u32 x0, u32 y0, u32 size, u8 *bs_ver, u8 *bs_hor);

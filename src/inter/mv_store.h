// The picture's motion store: one segment of mv_info_pool per CTU row, each inter CU's
// record appended in decoding order and found again from any 4x4 unit it covers through
// mv_idx_map. Indices in mv_idx_map count from the start of the unit's row segment, so
// equal indices in two rows name different records.
#pragma once
#include "common/types.h"
#include "inter/mvinfo.h"

struct svac3_rec_frame_status;

// First record of CTU row `row`: row x (CTU size / 4) x picture width in 4x4 units.
u64 mv_segment_start(const svac3_rec_frame_status &rs, u32 ctb_size, u32 row);

// Appends the record of the w x h inter CU at luma (x0, y0) to CTU row `row` and points
// every unit of the CU at it. 0, or -1 with nothing written when the row's segment, the
// pool or the map has no room for it.
u32 mv_info_append(svac3_rec_frame_status &rs, u32 ctb_size, u32 row, u32 x0, u32 y0, u32 w, u32 h,
                   const MvInfo &rec);

// Record of the unit containing luma (x, y), looked up in CTU row `row`'s segment. An
// index that leads outside the pool reads as a cleared record.
const MvInfo &mv_info_at(const svac3_rec_frame_status &rs, u32 ctb_size, u32 row, u32 x, u32 y);

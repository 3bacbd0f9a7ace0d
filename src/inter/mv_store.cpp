/*
 * Stores each CU's motion once and has its 4x4 units share it by index. An append takes the next
 * slot of its CTU row, counted in mv_info_num, and a lookup adds the unit's index back to that
 * row's segment start.
 */
#include "inter/mv_store.h"

#include "picture/frame_status.h"

namespace {

// Stale map entries of units this picture has not decoded may point anywhere.
const MvInfo kClearedRecord{};

u64 segment_length(const svac3_rec_frame_status &rs, u32 ctb_size)
{
    // One record per 4x4 unit: 64-sample CTUs and 480 units per line give 16 x 480 = 7680, so row
    // 2 starts at 15360.
    return (u64)(ctb_size / 4) * rs.frame_width_in_4x4;
}

} // namespace

u64 mv_segment_start(const svac3_rec_frame_status &rs, u32 ctb_size, u32 row)
{
    return (u64)row * segment_length(rs, ctb_size);
}

u32 mv_info_append(svac3_rec_frame_status &rs, u32 ctb_size, u32 row, u32 x0, u32 y0, u32 w, u32 h,
                   const MvInfo &rec)
{
    const u64 k = rs.mv_info_num[row];
    const u64 at = mv_segment_start(rs, ctb_size, row) + k;
    const u64 w4 = rs.frame_width_in_4x4;
    const u64 ux = x0 / 4, uy = y0 / 4, nx = w / 4, ny = h / 4;
    if (k >= segment_length(rs, ctb_size) || at >= rs.max_4x4_num) return (u32)-1;
    // A side under 4 samples gives zero units and is refused before ny - 1 can wrap.
    if (nx == 0 || ny == 0 || ux + nx > w4 || (uy + ny - 1) * w4 + ux + nx > rs.max_4x4_num) return (u32)-1;
    rs.mv_info_pool[at] = rec;
    for (u64 j = 0; j < ny; j++) {
        u32 *line = rs.mv_idx_map + (uy + j) * w4 + ux;
        for (u64 i = 0; i < nx; i++) line[i] = (u32)k;
    }
    rs.mv_info_num[row] = (u32)k + 1;
    return 0;
}

const MvInfo &mv_info_at(const svac3_rec_frame_status &rs, u32 ctb_size, u32 row, u32 x, u32 y)
{
    const u64 unit = (u64)(y >> 2) * rs.frame_width_in_4x4 + (x >> 2);
    if (unit >= rs.max_4x4_num) return kClearedRecord;
    const u64 at = mv_segment_start(rs, ctb_size, row) + rs.mv_idx_map[unit];
    return at < rs.max_4x4_num ? rs.mv_info_pool[at] : kClearedRecord;
}

// Deblocking of one short piece of a block edge, in place (portable forms).
// q0 addresses the first sample past the edge on the first line; luma filters
// 4 lines, chroma 2. Vertical edges: lines are rows, p samples lie to the left.
// Horizontal edges: lines are columns, p samples lie above.
#pragma once
#include "common/types.h"

void deblock_filter_luma_ver(u8 *q0, i32 stride, i32 beta, i32 alpha);
void deblock_filter_luma_hor(u8 *q0, i32 stride, i32 beta, i32 alpha);
void deblock_filter_chroma_ver(u8 *q0, i32 stride, i32 beta, i32 alpha);
void deblock_filter_chroma_hor(u8 *q0, i32 stride, i32 beta, i32 alpha);

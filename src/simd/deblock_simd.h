// SSE4.1 twins of the luma deblocking kernels (slots 100, 101). They read p3..q3
// of their four lines and nothing else; when a line changes, the vertical-edge
// twin stores p3..q3 of all four rows and the horizontal-edge twin p2..q2 of all
// four columns, unchanged samples with their own values.
#pragma once
#include "common/types.h"

void svac3_db_ver_luma_sse4(u8 *q0, i32 stride, i32 beta, i32 alpha);
void svac3_db_hor_luma_sse4(u8 *q0, i32 stride, i32 beta, i32 alpha);

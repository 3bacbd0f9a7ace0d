// SSE4.1 twins of the SAO kernels (slots 0, 1). The band twin reads and writes
// only the block; the edge twin reads the source only where its portable kernel
// does (one sample around the block, none across a cut-off border) and writes
// only the block.
#pragma once
#include "common/types.h"
#include "loopfilter/sao_param.h"

i32 SaoBandFilterCurrBlkSse4(u8 *blk, i32 stride, svac3_sao_param *param, i32 w, i32 h, i32 comp);
i32 SaoEdgeFilterCurrBlkSse4(u8 *dst, const u8 *src, i32 stride, svac3_sao_param *param, const u32 *border, i32 w,
                             i32 h, i32 comp);

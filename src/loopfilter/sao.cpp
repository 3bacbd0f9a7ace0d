// SAO is not built yet: the picture keeps its deblocked samples.
#include "loopfilter/sao.h"

u32 sao_filter(svac3d_dec_obj *, svac3_ctu *, u32, u32) { return 0; }

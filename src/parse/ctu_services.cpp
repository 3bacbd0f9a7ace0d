// Inter prediction and the loop filters are not built yet: the CTU drivers reach them
// through these names, which leave the picture as reconstruction left it.
#include "parse/ctu_services.h"

u32 inter_pred(svac3d_dec_obj *, svac3_ctu *, u32, u32, u32) { return 0; }

void get_boundary_strength_skip(svac3d_dec_obj *, svac3_ctu *, u32, u32, u32, u8 *, u8 *) {}

u32 deblock_filter(svac3d_dec_obj *, svac3_ctu *, u32, u32, u8 *, u8 *) { return 0; }

u32 sao_filter(svac3d_dec_obj *, svac3_ctu *, u32, u32) { return 0; }

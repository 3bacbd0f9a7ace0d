// Inter prediction is not built yet: inter and skipped CUs keep whatever the frame held.
#include "inter/inter_pred.h"

u32 inter_pred(svac3d_dec_obj *, svac3_ctu *, u32, u32, u32) { return 0; }

// Messages of the header parsers. Their texts, function names and line numbers are
// fixed strings that hosts match, so they do not follow this code's own names and lines.
#pragma once
#include "svac3d.h"

namespace svac3_hdr {

inline void assert_warning(SVAC3D_LOG_FXN log, void *user, const char *func, int line, const char *cond)
{
    log(user, SVAC3D_LOG_ERROR, "[%s %d] Assert Warning: condition %s not match.\n", func, line, cond);
}

inline void text(SVAC3D_LOG_FXN log, void *user, const char *msg) { log(user, SVAC3D_LOG_ERROR, "%s\n", msg); }

} // namespace svac3_hdr

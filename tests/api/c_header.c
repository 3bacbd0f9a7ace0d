/* The public header compiles as C, and a C compiler lays the records out as the library does. */
#include "svac3d.h"

#include "api/layout.h"

int svac3d_c_header_version_size(void); /* called by the C++ tests */

int svac3d_c_header_version_size(void) { return (int)sizeof(SVAC3D_VERSION); }

/* The public header compiles as C. */
#include "svac3d.h"

int svac3d_c_header_version_size(void); /* called by the C++ tests */

int svac3d_c_header_version_size(void) { return (int)sizeof(SVAC3D_VERSION); }

// Prints the library's version record: the smallest host of the shared library.
#include <cstdio>

#include "svac3d.h"

int main()
{
    SVAC3D_VERSION v;
    if (svac3d_get_version(&v) != SVAC3D_OK) {
        std::fprintf(stderr, "svac3d_get_version failed\n");
        return 1;
    }
    std::printf("%s %s (%u)\n", v.VersionText, v.DateText, v.Value);
    return 0;
}

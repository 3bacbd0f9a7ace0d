// Compile-time checks of the interface records' byte layout; no code.
#include "api/layout.h"

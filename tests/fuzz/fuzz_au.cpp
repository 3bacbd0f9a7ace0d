// The access-unit call: output order from the input's first byte, then the stream, cut
// into access units as svac3dec cuts it, each unit from its own copy (the call rewrites
// it in place), and what the calls left drained with the end mode.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint32_t order = in.byte() & 1 ? SVAC3D_DISPLAY_ORDER : SVAC3D_DECODE_ORDER;
    const std::vector<uint8_t> stream = in.rest();
    fuzz::Session s;
    if (!s.create(SVAC3D_SINGLE_THREAD, 0, order)) return 0;
    svac3dec::Feeder f = s.feeder(size);
    if (f.access_units(stream)) f.drain();
    if (f.stuck()) fuzz::fail("the decode calls never came to an end");
    s.check_picture_count(stream);
    return 0;
}

// Allocation failure: the host's allocator fails at the call the input's first two
// bytes name (0: never), with the thread mode, decode call and output order from the
// third; the stream follows. Creation must fail cleanly or the decoder must decode.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint64_t fail_at = in.byte() | (uint64_t)in.byte() << 8;
    const uint8_t flags = in.byte();
    const bool pool = flags & 1;
    const bool au = flags & 2;
    const uint32_t order = flags & 4 ? SVAC3D_DISPLAY_ORDER : SVAC3D_DECODE_ORDER;
    const std::vector<uint8_t> stream = in.rest();
    fuzz::Session s;
    if (!s.create(pool ? SVAC3D_MULTI_THREAD : SVAC3D_SINGLE_THREAD, 2, order, fail_at)) return 0;
    svac3dec::Feeder f = s.feeder(size);
    if (au) {
        if (f.access_units(stream)) f.drain();
        if (f.stuck()) fuzz::fail("the decode calls never came to an end");
    } else {
        fuzz::feed_chunks(f, stream, {{4096, 4096, 4096}});
    }
    s.check_picture_count(stream);
    return 0;
}

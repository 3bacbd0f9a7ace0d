// An instance created with a worker pool: the thread count, the decode call and the
// output order from the input's first two bytes, chunk sizes from the next three, then
// the stream.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const int32_t threads = 2 + in.byte() % 3;
    const uint8_t flags = in.byte();
    const uint32_t order = flags & 1 ? SVAC3D_DISPLAY_ORDER : SVAC3D_DECODE_ORDER;
    const bool au = flags & 2;
    const fuzz::Chunking chunks = fuzz::Chunking::from(in);
    const std::vector<uint8_t> stream = in.rest();
    fuzz::Session s;
    if (!s.create(SVAC3D_MULTI_THREAD, threads, order)) return 0;
    svac3dec::Feeder f = s.feeder(size);
    if (au) {
        if (f.access_units(stream)) f.drain();
        if (f.stuck()) fuzz::fail("the decode calls never came to an end");
    } else {
        fuzz::feed_chunks(f, stream, chunks);
    }
    s.check_picture_count(stream);
    return 0;
}

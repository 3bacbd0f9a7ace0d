// The stream call: output order and chunk sizes from the input's first four bytes, then
// the stream, fed chunk by chunk and drained with the end mode.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint32_t order = in.byte() & 1 ? SVAC3D_DISPLAY_ORDER : SVAC3D_DECODE_ORDER;
    const fuzz::Chunking chunks = fuzz::Chunking::from(in);
    const std::vector<uint8_t> stream = in.rest();
    fuzz::Session s;
    if (!s.create(SVAC3D_SINGLE_THREAD, 0, order)) return 0;
    svac3dec::Feeder f = s.feeder(size);
    fuzz::feed_chunks(f, stream, chunks);
    s.check_picture_count(stream);
    return 0;
}

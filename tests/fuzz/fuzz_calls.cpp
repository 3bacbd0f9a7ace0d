// One stream through the stream call (output order and chunk sizes from the input's
// first four bytes), the access-unit call and an instance with a worker pool. When none
// of them reports an error, all three hand out the same pictures, sample for sample:
// what a reused frame held before must never show. Damaged streams may differ, since
// the calls cut them into pictures at different units.
#include <string>

#include "fuzz_host.h"
#include "md5.h"

namespace {

struct Run {
    std::vector<std::string> pictures;  // size, flags and the MD5 of the visible samples
    bool clean = true;                  // no error result and no picture flagged
};

void watch(fuzz::Session &s, Run &run)
{
    s.watch = [&run](uint32_t r, const SVAC3D_OUT_ARGS &out) {
        if (r != SVAC3D_OK && r != SVAC3D_NEED_DATA) run.clean = false;
        if (r != SVAC3D_OK || out.DecodeStatus != SVAC3D_STATUS_PICTURE) return;
        if (out.ErrorFlag) run.clean = false;
        svac3dec::Md5 m;
        for (int c = 0; c < 3; c++) {
            const uint32_t w = c ? out.PicWidth / 2 : out.PicWidth, h = c ? out.PicHeight / 2 : out.PicHeight;
            const uint32_t stride = c ? out.ChromaStride : out.LumaStride;
            for (uint32_t y = 0; y < h; y++) m.update(out.pPlane[c] + (size_t)y * stride, w);
        }
        run.pictures.push_back(std::to_string(out.PicWidth) + "x" + std::to_string(out.PicHeight) + " " +
                               std::to_string(out.PicType) + " " + m.hex());
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint32_t order = in.byte() & 1 ? SVAC3D_DISPLAY_ORDER : SVAC3D_DECODE_ORDER;
    const fuzz::Chunking chunks = fuzz::Chunking::from(in);
    const std::vector<uint8_t> stream = in.rest();
    Run runs[3];
    for (int k = 0; k < 3; k++) {
        fuzz::Session s;
        if (!s.create(k == 2 ? SVAC3D_MULTI_THREAD : SVAC3D_SINGLE_THREAD, k == 2 ? 3 : 0, order)) return 0;
        watch(s, runs[k]);
        svac3dec::Feeder f = s.feeder(size);
        if (k == 0) {
            fuzz::feed_chunks(f, stream, chunks);
        } else {
            if (f.access_units(stream)) f.drain();
            if (f.stuck()) fuzz::fail("the decode calls never came to an end");
        }
    }
    if (!runs[0].clean || !runs[1].clean || !runs[2].clean) return 0;
    static const char *const kNames[3] = {"stream call", "access-unit call", "pool"};
    for (int k = 1; k < 3; k++) {
        if (runs[k].pictures.size() != runs[0].pictures.size())
            fuzz::fail("%zu pictures through the stream call, %zu through the %s", runs[0].pictures.size(),
                       runs[k].pictures.size(), kNames[k]);
        for (size_t i = 0; i < runs[0].pictures.size(); i++)
            if (runs[k].pictures[i] != runs[0].pictures[i])
                fuzz::fail("picture %zu: %s through the stream call, %s through the %s", i,
                           runs[0].pictures[i].c_str(), runs[k].pictures[i].c_str(), kNames[k]);
    }
    return 0;
}

// One stream through the stream call (output order and chunk sizes from the input's
// first four bytes), the access-unit call and an instance with a worker pool, and twice
// in a row through the access-unit call. When none of them reports an error, the three
// hand out the same pictures, sample for sample, and a stream of I pictures gives its
// pictures again the second time: what a reused frame held before must never show.
// Damaged streams may differ, since the calls cut them into pictures at different units.
#include <string>

#include "fuzz_host.h"
#include "md5.h"

namespace {

struct Run {
    std::vector<std::string> pictures;  // size, type and the MD5 of the visible samples
    bool clean = true;                  // no error result and no picture flagged
    bool intra = true;                  // I pictures only
};

constexpr uint32_t kIntraCode = 0;  // PicType of an I picture

void watch(fuzz::Session &s, Run &run)
{
    s.watch = [&run](uint32_t r, const SVAC3D_OUT_ARGS &out) {
        if (r != SVAC3D_OK && r != SVAC3D_NEED_DATA) run.clean = false;
        if (r != SVAC3D_OK || out.DecodeStatus != SVAC3D_STATUS_PICTURE) return;
        if (out.ErrorFlag) run.clean = false;
        if (out.PicType != kIntraCode) run.intra = false;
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

void expect_same(const std::vector<std::string> &want, const std::vector<std::string> &got, const char *how)
{
    if (got.size() != want.size())
        fuzz::fail("%zu pictures through the stream call, %zu %s", want.size(), got.size(), how);
    for (size_t i = 0; i < want.size(); i++)
        if (got[i] != want[i])
            fuzz::fail("picture %zu: %s through the stream call, %s %s", i, want[i].c_str(), got[i].c_str(), how);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint32_t order = in.byte() & 1 ? SVAC3D_DISPLAY_ORDER : SVAC3D_DECODE_ORDER;
    const fuzz::Chunking chunks = fuzz::Chunking::from(in);
    const std::vector<uint8_t> stream = in.rest();
    std::vector<uint8_t> twice = stream;
    twice.insert(twice.end(), stream.begin(), stream.end());
    Run runs[4];
    for (int k = 0; k < 4; k++) {
        fuzz::Session s;
        if (!s.create(k == 2 ? SVAC3D_MULTI_THREAD : SVAC3D_SINGLE_THREAD, k == 2 ? 3 : 0, order)) return 0;
        watch(s, runs[k]);
        svac3dec::Feeder f = s.feeder(k == 3 ? twice.size() : size);
        if (k == 0) {
            fuzz::feed_chunks(f, stream, chunks);
        } else {
            if (f.access_units(k == 3 ? twice : stream)) f.drain();
            if (f.stuck()) fuzz::fail("the decode calls never came to an end");
        }
    }
    if (!runs[0].clean || !runs[1].clean || !runs[2].clean) return 0;
    expect_same(runs[0].pictures, runs[1].pictures, "through the access-unit call");
    expect_same(runs[0].pictures, runs[2].pictures, "through the pool");
    if (!runs[0].intra || !runs[3].clean) return 0;
    std::vector<std::string> again = runs[0].pictures;
    again.insert(again.end(), runs[0].pictures.begin(), runs[0].pictures.end());
    expect_same(again, runs[3].pictures, "when the stream comes twice");
    return 0;
}

// CTUs and bins per second of whole random streams decoded through the stream call: the
// patch driver, CTU parsing down to coefficients and the CTU drivers around it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "feed.h"
#include "svac3d.h"
#include "svac3w/random_stream.h"

namespace {

void *no_user = nullptr;
void *bench_malloc(void *, size_t size) { return std::malloc(size); }
void bench_free(void *, void *p) { std::free(p); }
void bench_log(void *, int32_t, const char *, ...) {}

const svac3w::RandomStream &stream(bool intra_only)
{
    static const auto make = [](bool intra) {
        svac3w::RandomStreamOptions o;
        o.pictures = 4;
        o.width = 1920;
        o.height = 1088;
        o.new_sequences = false;
        o.p_pictures = !intra;
        return svac3w::random_stream(2024, o);
    };
    static const svac3w::RandomStream both = make(false), intra = make(true);
    return intra_only ? intra : both;
}

void BM_PatchDecoding(benchmark::State &state)
{
    const svac3w::RandomStream &s = stream(state.range(0) != 0);
    SVAC3D_INIT_PARAM p{};
    p.pUserData = no_user;
    p.iMaxWidth = (int32_t)s.max_width;
    p.iMaxHeight = (int32_t)s.max_height;
    p.iMaxRefNum = (int32_t)s.max_refs;
    p.iBitDepth = 8;
    p.eThreadType = SVAC3D_SINGLE_THREAD;
    p.eOutputOrder = SVAC3D_DECODE_ORDER;
    p.MallocFxn = bench_malloc;
    p.FreeFxn = bench_free;
    p.LogFxn = bench_log;
    void *h = nullptr;
    if (svac3d_create(&h, &p) != SVAC3D_OK) {
        state.SkipWithError("the decoder cannot be created");
        return;
    }
    std::vector<uint8_t> data = s.bytes;
    size_t pictures = 0;
    svac3dec::Feeder feeder(h, [&](uint32_t r, const SVAC3D_OUT_ARGS &out) {
        pictures += r == SVAC3D_OK && out.DecodeStatus == SVAC3D_STATUS_PICTURE;
        return true;
    });
    // The stream call only reads its input, so one copy serves every iteration.
    for (auto _ : state) {
        feeder.chunk(data.data(), data.size());
        feeder.drain();
    }
    svac3d_destroy(h);
    if (pictures != s.pictures.size() * (size_t)state.iterations()) state.SkipWithError("pictures were lost");
    state.counters["CTUs"] = benchmark::Counter((double)s.ctus, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bins"] = benchmark::Counter((double)s.bins, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed((int64_t)(data.size() * (size_t)state.iterations()));
}

} // namespace

// 0: I and P pictures; 1: I pictures only. Four 1920x1088 pictures each.
BENCHMARK(BM_PatchDecoding)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

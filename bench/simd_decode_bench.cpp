// Whole-stream decoding of 1920x1088 I pictures with the loop filter on, with the
// kernels this processor runs (arg 0) and with the portable table (arg 1): pictures
// per second of each. The streams are random intra streams of the writer: every
// intra mode, PCM, residuals of every size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "common/kernel_table.h"
#include "dec_obj.h"
#include "feed.h"
#include "svac3d.h"
#include "svac3w/random_stream.h"

namespace {

void *bench_malloc(void *, size_t size) { return std::malloc(size); }
void bench_free(void *, void *p) { std::free(p); }
void bench_log(void *, int32_t, const char *, ...) {}

void *create(const svac3w::RandomStream &s, bool portable)
{
    SVAC3D_INIT_PARAM p{};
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
    if (svac3d_create(&h, &p) != SVAC3D_OK) return nullptr;
    if (portable) install_kernels(&static_cast<svac3d_dec_obj *>(h)->FxnTable, 0);
    return h;
}

size_t decode(void *h, std::vector<uint8_t> &data)
{
    size_t pictures = 0;
    svac3dec::Feeder feeder(h, [&](uint32_t r, const SVAC3D_OUT_ARGS &out) {
        pictures += r == SVAC3D_OK && out.DecodeStatus == SVAC3D_STATUS_PICTURE;
        return true;
    });
    feeder.chunk(data.data(), data.size());
    feeder.drain();
    return pictures;
}

// The picture parameter set draws the loop filter: take the first seed whose
// pictures reach the luma edge filters.
u64 g_edges = 0;
DeblockKernel g_edge_filter = nullptr;
void count_edges(u8 *q0, i32 stride, i32 beta, i32 alpha)
{
    g_edges++;
    g_edge_filter(q0, stride, beta, alpha);
}

const svac3w::RandomStream &stream()
{
    static const svac3w::RandomStream s = [] {
        for (uint64_t seed = 1;; seed++) {
            svac3w::RandomStreamOptions o;
            o.pictures = 4;
            o.width = 1920;
            o.height = 1088;
            o.new_sequences = false;
            o.p_pictures = false;
            svac3w::RandomStream r = svac3w::random_stream(seed, o);
            void *h = create(r, false);
            SVAC3D_FXN_TABLE &t = static_cast<svac3d_dec_obj *>(h)->FxnTable;
            g_edge_filter = t.DbLumaVerFxn;
            t.DbLumaVerFxn = count_edges;
            g_edges = 0;
            std::vector<uint8_t> data = r.bytes;
            decode(h, data);
            svac3d_destroy(h);
            if (g_edges > 1000) return r;
        }
    }();
    return s;
}

void BM_IntraPictures1080p(benchmark::State &state)
{
    const svac3w::RandomStream &s = stream();
    void *h = create(s, state.range(0) != 0);
    if (!h) {
        state.SkipWithError("the decoder cannot be created");
        return;
    }
    std::vector<uint8_t> data = s.bytes;
    size_t pictures = 0;
    for (auto _ : state) pictures += decode(h, data);
    svac3d_destroy(h);
    if (pictures != s.pictures.size() * (size_t)state.iterations()) state.SkipWithError("pictures were lost");
    state.counters["pictures"] = benchmark::Counter((double)pictures, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_IntraPictures1080p)->ArgName("portable")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

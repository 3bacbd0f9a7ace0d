// Bins per second of the arithmetic decoder's three bin paths, on streams from the writer.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "parse/sbac.h"
#include "svac3w/arith_encoder.h"

namespace {

// Measures how fast the arithmetic decoder reads regular, bypass and terminating bins, plus bypass
// bins taken eight at a time. make_stream encodes a fixed pseudo-random sequence once per
// benchmark function, and start rewinds the decoder to the beginning of that stream before each
// timed pass. The decoded values are summed only to keep the work alive; nothing compares them
// with what was encoded.
constexpr int kBins = 1 << 20;
constexpr int kContexts = 32;

enum class Path { Regular, Bypass, Terminating };

struct Stream {
    std::vector<u8> bytes;
    // Filled for Path::Regular only; it stays empty for the other two paths. A u8 entry limits
    // kContexts to 256.
    std::vector<u8> ctx_of;  // context of each regular bin
};

// Regular bins on contexts of mixed skew, as coefficient and flag contexts see them;
// terminating bins are 0 except the last, as end-of-CTU flags are.
Stream make_stream(Path path)
{
    // The fixed seed gives the same stream on every run, so timings from separate runs can be
    // compared.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u01(0, 1);
    svac3w::ArithEncoder enc(svac3w::kAdaptP);
    std::vector<svac3w::Context> ctx(kContexts);
    std::vector<double> p1(kContexts);
    // Spreads the probability of a 1 evenly from 0.02 at context 0 to 0.98 at context 31.
    for (int i = 0; i < kContexts; i++) p1[i] = 0.02 + 0.96 * i / (kContexts - 1);
    Stream s;
    for (int i = 0; i < kBins; i++) {
        switch (path) {
        case Path::Regular: {
            const u8 c = (u8)(rng() % kContexts);
            s.ctx_of.push_back(c);
            enc.encode_bin(ctx[c], u01(rng) < p1[c]);
            break;
        }
        case Path::Bypass: enc.encode_bypass(rng() & 1); break;
        case Path::Terminating: enc.encode_terminating(0); break;
        }
    }
    // Closes the stream after the kBins measured bins. The timed loops stop before this bin.
    enc.encode_terminating(1);
    s.bytes = enc.bytes();
    return s;
}

// Runs in every iteration because decoding a pass uses up the input and adapts the contexts. The
// thresholds and stream pointers are set before dec_sbac_init, which receives nothing but sb.
void start(svac3_sbac *sb, const Stream &s)
{
    sb->adapt_thr = 3;
    sb->adapt_lim = 16;
    svac3_sbac_ctx_init(sb, 0);
    sb->bs_start = sb->bstream = s.bytes.data();
    sb->bs_end = s.bytes.data() + s.bytes.size();
    dec_sbac_init(sb);
}

void BM_RegularBins(benchmark::State &state)
{
    static const Stream s = make_stream(Path::Regular);
    auto sb = std::make_unique<svac3_sbac>();
    for (auto _ : state) {
        start(sb.get(), s);
        u32 acc = 0;
        // The contexts must be used in the order in which they were encoded; otherwise the models
        // would adapt to the wrong bins and decoding would drift from the stream.
        for (int i = 0; i < kBins; i++) acc += decode_sbac_bin(sb.get(), &sb->ctx_models[s.ctx_of[i]]);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBins);
}

void BM_BypassBins(benchmark::State &state)
{
    static const Stream s = make_stream(Path::Bypass);
    auto sb = std::make_unique<svac3_sbac>();
    for (auto _ : state) {
        start(sb.get(), s);
        u32 acc = 0;
        for (int i = 0; i < kBins; i++) acc += decode_sbac_bypass(sb.get());
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBins);
}

// Bypass fields read with one range product for the whole field.
void BM_BypassField8(benchmark::State &state)
{
    static const Stream s = make_stream(Path::Bypass);
    auto sb = std::make_unique<svac3_sbac>();
    for (auto _ : state) {
        start(sb.get(), s);
        u32 acc = 0;
        // 131072 fields of 8 bits cover the same 1048576 bins as BM_BypassBins, so both rates are
        // in bins per second. kBins has to stay a multiple of 8 for that.
        for (int i = 0; i < kBins / 8; i++) acc += decode_bypass_bits_msb(sb.get(), 8);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBins);
}

void BM_TerminatingBins(benchmark::State &state)
{
    static const Stream s = make_stream(Path::Terminating);
    auto sb = std::make_unique<svac3_sbac>();
    for (auto _ : state) {
        start(sb.get(), s);
        u32 acc = 0;
        for (int i = 0; i < kBins; i++) acc += decode_patch_end_flag(sb.get());
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBins);
}

} // namespace

BENCHMARK(BM_RegularBins);
BENCHMARK(BM_BypassBins);
BENCHMARK(BM_BypassField8);
BENCHMARK(BM_TerminatingBins);

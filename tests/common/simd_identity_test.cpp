// Decoding with the kernels this processor runs gives the pictures of the portable
// kernels: every stream of the conformance folder, random streams of every kind, and
// the residual step at every QP and block size. SVAC3D_RANDOM_SEEDS=N runs N random
// streams instead of the few that CI runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "checkasm/checkasm.h"
#include "dec_obj.h"
#include "picture.h"
#include "residual/iqit.h"
#include "support/decoder.h"
#include "support/host.h"
#include "svac3w/random_stream.h"

namespace {

namespace fs = std::filesystem;

// What one decoding leaves: every picture as I420 bytes in order, and the log.
struct Decoded {
    std::vector<uint8_t> pictures;
    std::vector<std::string> log;
    bool operator==(const Decoded &) const = default;
};

struct Limits {
    int width = 1920, height = 1088, refs = 4;
};

// The stream call with the whole stream, the table the decoder installed at
// creation or, refilled after it, the portable one.
Decoded decode(const std::vector<uint8_t> &bytes, const Limits &lim, bool portable)
{
    test::Host host;
    SVAC3D_INIT_PARAM p = host.param(lim.width, lim.height);
    p.iMaxRefNum = lim.refs;
    void *h = nullptr;
    EXPECT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
    if (!h) return {};
    if (portable) static_cast<svac3d_dec_obj *>(h)->FxnTable = checkasm::kernels_at(0);
    Decoded d;
    const test::StreamRun run = test::feed_stream(h, bytes, 0, [&](uint32_t r, const SVAC3D_OUT_ARGS &out) {
        if (r == SVAC3D_OK && out.DecodeStatus == SVAC3D_STATUS_PICTURE) svac3dec::append_i420(out, &d.pictures);
    });
    EXPECT_FALSE(run.stuck);
    EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
    for (const test::LogLine &l : host.log) d.log.push_back(l.text);
    return d;
}

// Without a SIMD kernel on this processor both decodings would be the same one.
bool simd_runs()
{
    const SVAC3D_FXN_TABLE a = checkasm::kernels_at(0), b = checkasm::kernels_at(checkasm::runnable_flags());
    return std::memcmp(&a, &b, sizeof a) != 0;
}

uint32_t seed_count(uint32_t ci)
{
    const char *e = std::getenv("SVAC3D_RANDOM_SEEDS");
    return e && *e ? (uint32_t)std::strtoul(e, nullptr, 10) : ci;
}

TEST(SimdIdentity, ConformanceStreams)
{
    if (!simd_runs()) GTEST_SKIP() << "this processor runs no SIMD kernel";
    int streams = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(SVAC3D_STREAM_DIR)) {
        if (e.path().extension() != ".svac") continue;
        SCOPED_TRACE(e.path().filename().string());
        std::ifstream in(e.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const Decoded simd = decode(bytes, {}, false);
        EXPECT_FALSE(simd.pictures.empty());
        EXPECT_TRUE(simd == decode(bytes, {}, true));
        streams++;
    }
    EXPECT_GT(streams, 0);
}

// Random streams draw every syntax choice: residuals of every size and QP, PCM,
// every intra mode, P pictures, the loop filter on and off, pictures up to
// several CTUs each way.
TEST(SimdIdentity, RandomStreams)
{
    if (!simd_runs()) GTEST_SKIP() << "this processor runs no SIMD kernel";
    const uint32_t n = seed_count(8);
    for (uint32_t seed = 1; seed <= n; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        svac3w::RandomStreamOptions o;
        o.pictures = 4;
        if (seed % 2 == 0) {
            o.max_width = 256;
            o.max_height = 208;
        }
        o.p_pictures = seed % 3 != 0;
        const svac3w::RandomStream s = svac3w::random_stream(7000 + seed, o);
        const Limits lim{(int)std::max(114u, s.max_width), (int)std::max(114u, s.max_height), (int)s.max_refs};
        const Decoded simd = decode(s.bytes, lim, false);
        ASSERT_FALSE(simd.pictures.empty());
        EXPECT_TRUE(simd == decode(s.bytes, lim, true));
    }
}

// The residual step as the decoder runs it (dequantisation then the transform)
// with the decoder's scales and shifts: coefficients and samples alike.
TEST(SimdIdentity, ResidualAtEveryQpAndSize)
{
    if (!simd_runs()) GTEST_SKIP() << "this processor runs no SIMD kernel";
    const SVAC3D_FXN_TABLE portable = checkasm::kernels_at(0), simd = checkasm::kernels_at(checkasm::runnable_flags());
    test::Host host;
    const svac3d_log_sink log{&host, test::host_log};
    std::mt19937 rng(11);
    for (u32 log2n = 2; log2n <= 5; log2n++) {
        const int n = 1 << log2n;
        for (i32 qp = 0; qp < 80; qp++) {
            SCOPED_TRACE(testing::Message() << n << "x" << n << ", QP " << qp);
            // Levels as coded, small and sparse toward the high frequencies,
            // with the largest ones now and then.
            std::vector<i16> coef(n * n);
            for (int k = 0; k < n * n; k++) {
                const int reach = 1 + (k / n + k % n);
                coef[k] = rng() % 16 == 0 ? (i16)(rng() % 2 ? 32767 : -32768)
                          : rng() % (u32)reach == 0 ? (i16)((int)(rng() % 513) - 256)
                                                    : 0;
            }
            std::vector<u8> pred(n * n);
            for (u8 &v : pred) v = (u8)rng();
            IqitParam param{};
            param.iQp = qp;
            param.iLog2Size = log2n;
            std::vector<i16> c0 = coef, c1 = coef;
            std::vector<u8> d0 = pred, d1 = pred;
            iqit_block(&portable, log, 1, &param, (u32)n, c0.data(), d0.data());
            iqit_block(&simd, log, 1, &param, (u32)n, c1.data(), d1.data());
            EXPECT_EQ(c1, c0);
            EXPECT_EQ(d1, d0);
        }
    }
}

} // namespace

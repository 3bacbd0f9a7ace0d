// The test encoder closed on the decoder: short encodes of textured moving sources over
// QPs, sizes with a last CTU row of 16, patch layouts, one and several references, the
// presets and a target bitrate, each decoded by the library to exactly the pictures the
// encoder reconstructed; the same input always gives the same stream; the command
// line; and the encoder's streams in the conformance folder, made again.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encoder.h"
#include "md5.h"
#include "picture.h"
#include "scene.h"
#include "support/decoder.h"
#include "support/tool_run.h"

namespace {

using svac3enc::Encoder;
using svac3enc::EncoderConfig;
using svac3w::Yuv;

uint32_t hash(uint32_t x, uint32_t y, uint32_t s)
{
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ s * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Noise over smooth blobs panned by a quarter-sample step per picture to the right and
// down, with a square moving the other way: fractional motion everywhere and edges.
Yuv texture(uint32_t w, uint32_t h, uint32_t t)
{
    Yuv p = Yuv::filled(w, h, 0, 0, 0);
    auto base = [](int32_t x, int32_t y, uint32_t c) {
        const uint32_t fine = hash((uint32_t)x, (uint32_t)y, 7 + c) & 63;
        const uint32_t coarse = hash((uint32_t)(x >> 3), (uint32_t)(y >> 3), 11 + c) & 127;
        return (int32_t)(fine + coarse + 40);
    };
    for (uint32_t c = 0; c < 3; c++) {
        const uint32_t s = c ? 1 : 0;
        const int32_t qx = (int32_t)(5 * t) >> s, qy = (int32_t)(2 * t) >> s;
        for (uint32_t y = 0; y < p.h(c); y++)
            for (uint32_t x = 0; x < p.w(c); x++) {
                const int32_t ax = 4 * (int32_t)x - qx, ay = 4 * (int32_t)y - qy;
                const int32_t ix = ax >> 2, iy = ay >> 2, fx = ax & 3, fy = ay & 3;
                const int32_t v = ((4 - fx) * (4 - fy) * base(ix, iy, c) + fx * (4 - fy) * base(ix + 1, iy, c) +
                                   (4 - fx) * fy * base(ix, iy + 1, c) + fx * fy * base(ix + 1, iy + 1, c) + 8) /
                                  16;
                p.at(c, x, y) = (uint8_t)v;
            }
        const uint32_t side = 12 >> s, ox = (p.w(c) - side) - ((3 * t) >> s) % (p.w(c) - side), oy = (4 * t >> s) % (p.h(c) - side);
        for (uint32_t y = oy; y < oy + side; y++)
            for (uint32_t x = ox; x < ox + side; x++) p.at(c, x, y) = (uint8_t)(c ? 200 : 230);
    }
    return p;
}

struct Encoded {
    std::vector<uint8_t> stream;
    std::vector<Yuv> recon;
    std::vector<svac3enc::PictureReport> reports;
};

Encoded encode(const EncoderConfig &cfg, uint32_t pictures, bool scene)
{
    Encoded e;
    Encoder enc(cfg);
    for (uint32_t t = 0; t < pictures; t++) {
        const Yuv src = scene ? svac3enc::scene_picture(cfg.width, cfg.height, t) : texture(cfg.width, cfg.height, t);
        e.reports.push_back(enc.encode(src));
        const std::vector<uint8_t> b = enc.take_bytes();
        e.stream.insert(e.stream.end(), b.begin(), b.end());
        e.recon.push_back(enc.reconstruction());
    }
    return e;
}

Yuv picture_of(const SVAC3D_OUT_ARGS &out)
{
    Yuv p = Yuv::filled(out.PicWidth, out.PicHeight, 0, 0, 0);
    for (uint32_t c = 0; c < 3; c++)
        for (uint32_t y = 0; y < p.h(c); y++)
            std::copy_n(out.pPlane[c] + (size_t)y * (c ? out.ChromaStride : out.LumaStride), p.w(c),
                        &p.plane[c][(size_t)y * p.w(c)]);
    return p;
}

// The library's pictures of the stream, through the stream call or one access unit a call.
std::vector<Yuv> decode(const std::vector<uint8_t> &stream, bool access_units)
{
    test::Decoder d;
    std::vector<Yuv> out;
    auto seen = [&](uint32_t r, const SVAC3D_OUT_ARGS &o) {
        EXPECT_EQ(r, SVAC3D_OK);
        if (r == SVAC3D_OK && o.DecodeStatus == SVAC3D_STATUS_PICTURE) out.push_back(picture_of(o));
    };
    const test::StreamRun run =
        access_units ? test::feed_access_units(d.h, stream, seen) : test::feed_stream(d.h, stream, 4096, seen);
    EXPECT_FALSE(run.stuck);
    EXPECT_TRUE(d.lines().empty()) << d.lines().front();
    return out;
}

struct Case {
    const char *what;
    uint32_t w, h, pictures, qp, refs, patch_rows, keyint;
    bool scene;
    svac3enc::Preset preset = svac3enc::Preset::kMedium;
    uint32_t bitrate = 0;
};

TEST(Svac3enc, EveryEncodeDecodesToItsReconstruction)
{
    using P = svac3enc::Preset;
    const Case cases[] = {
        {"scene, one reference, one patch", 160, 96, 5, 32, 1, 0, 50, true},
        {"last CTU row of 16, two references, a patch per CTU row, I pictures every 3", 160, 112, 6, 22, 2, 1, 3, true},
        {"texture, three references, patches of two rows", 128, 80, 6, 40, 3, 2, 50, false},
        {"fine QP, fast preset", 96, 64, 3, 10, 1, 0, 50, true, P::kFast},
        {"coarse QP, four references", 192, 96, 6, 51, 4, 0, 50, false},
        {"visible size below the coded size", 150, 90, 4, 30, 1, 0, 50, true},
        {"I pictures only", 96, 48, 3, 27, 1, 0, 1, false},
        {"target bitrate", 160, 96, 8, 30, 1, 0, 50, true, P::kMedium, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EncoderConfig cfg;
        cfg.width = c.w;
        cfg.height = c.h;
        cfg.qp = c.qp;
        cfg.refs = c.refs;
        cfg.patch_rows = c.patch_rows;
        cfg.keyint = c.keyint;
        cfg.preset = c.preset;
        cfg.bitrate = c.bitrate;
        const Encoded e = encode(cfg, c.pictures, c.scene);
        for (bool au : {false, true}) {
            const std::vector<Yuv> d = decode(e.stream, au);
            ASSERT_EQ(d.size(), e.recon.size()) << (au ? "access units" : "stream call");
            for (size_t k = 0; k < d.size(); k++) EXPECT_TRUE(d[k] == e.recon[k]) << "picture " << k;
        }
        // The decisions are not all of one kind; every CU the analysis meant to skip
        // is written as a skip, so its merge candidate is the one the writer derives.
        uint64_t inter = 0, skip = 0, intra = 0;
        for (const auto &r : e.reports) {
            intra += r.counts.intra;
            inter += r.counts.inter;
            skip += r.counts.skip;
            EXPECT_EQ(r.written_skips, r.counts.skip) << "picture " << r.index;
        }
        EXPECT_GT(intra, 0u);
        if (c.keyint > 1) {
            EXPECT_GT(inter + skip, 0u);
        }
    }
}

TEST(Svac3enc, TheSameInputGivesTheSameStream)
{
    EncoderConfig cfg;
    cfg.width = 128;
    cfg.height = 80;
    cfg.refs = 2;
    const Encoded a = encode(cfg, 4, false), b = encode(cfg, 4, false);
    EXPECT_TRUE(a.stream == b.stream);
    ASSERT_EQ(a.recon.size(), b.recon.size());
    for (size_t k = 0; k < a.recon.size(); k++) EXPECT_TRUE(a.recon[k] == b.recon[k]);
}

TEST(Svac3enc, TargetBitrateSteersTheQp)
{
    // A P picture of this texture takes a few kbit at QP 30; the rate control has to move
    // the QP to spend about the target over the sequence.
    for (uint32_t kbps : {60u, 400u}) {
        SCOPED_TRACE(kbps);
        EncoderConfig cfg;
        cfg.width = 128;
        cfg.height = 64;
        cfg.qp = 30;
        cfg.bitrate = kbps;
        cfg.fps = 25;
        const Encoded e = encode(cfg, 40, false);
        uint64_t bits = 0;
        for (const auto &r : e.reports) bits += r.bits;
        const double got = (double)bits * 25 / 40 / 1000;
        EXPECT_GT(got, kbps * 0.7);
        EXPECT_LT(got, kbps * 1.4);
    }
}

std::string temp_base() { return test::temp_base("svac3enc"); }

TEST(Svac3enc, CommandLineChecksItsStreamAndWritesTheReconstruction)
{
    const std::string base = temp_base();
    const test::ToolRun r = test::run_tool(
        SVAC3ENC_PATH, "--scene 96x64 --frames 3 --refs 2 --check --md5 --recon " + base + ".y4m -o " + base + ".svac");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(test::has(r.err, "svac3enc: check passed: the library decodes all 3 pictures to the reconstruction"))
        << r.err;
    EXPECT_TRUE(test::has(r.err, "pic     2 P QP 32")) << r.err;
    EXPECT_TRUE(test::has(r.err, "svac3enc: 3 pictures (1 I, 2 P), ")) << r.err;
    // svac3dec decodes the stream to the reconstruction the encoder wrote and whose MD5
    // it printed.
    const test::ToolRun d = test::run_tool(SVAC3DEC_PATH, "--md5 -o " + base + "_dec.y4m " + base + ".svac");
    ASSERT_EQ(d.code, 0) << d.err;
    EXPECT_EQ(d.out, r.out);
    EXPECT_EQ(test::slurp(base + "_dec.y4m").substr(test::slurp(base + "_dec.y4m").find('\n')),
              test::slurp(base + ".y4m").substr(test::slurp(base + ".y4m").find('\n')));
    // The same source through a Y4M file and standard input gives the same stream.
    const test::ToolRun s = test::run_tool(SVAC3ENC_PATH, "--scene 96x64 --frames 3 -q --save-source " + base +
                                                              "_src.y4m -o " + base + "_a.svac");
    ASSERT_EQ(s.code, 0) << s.err;
    const std::string src = test::slurp(base + "_src.y4m");
    const test::ToolRun p = test::run_tool(SVAC3ENC_PATH, "- -q -o -", std::vector<uint8_t>(src.begin(), src.end()));
    ASSERT_EQ(p.code, 0) << p.err;
    EXPECT_EQ(p.out, test::slurp(base + "_a.svac"));
    for (const char *suffix : {".svac", ".y4m", "_dec.y4m", "_src.y4m", "_a.svac"}) std::remove((base + suffix).c_str());
}

TEST(Svac3enc, RefusesBadOptionsAndInput)
{
    const std::string base = temp_base();
    {
        std::ofstream f(base + "_bad.y4m", std::ios::binary);
        f << "YUV4MPEG2 W64 H48 F25:1 C444\nFRAME\n";
    }
    {
        std::ofstream f(base + "_short.y4m", std::ios::binary);
        f << "YUV4MPEG2 W64 H48 F25:1\nFRAME\nabc";
    }
    struct Row {
        std::string args;
        int code;
        const char *message;
    };
    const Row rows[] = {
        {"", 2, "no input given"},
        {"--scene 64x48", 2, "no output given"},
        {"--scene 65x48 -o x", 2, "invalid value '65x48' for --scene"},
        {"--qp 64 --scene 64x48 -o x", 2, "invalid value '64' for --qp"},
        {"--refs 5 --scene 64x48 -o x", 2, "invalid value '5' for --refs"},
        {"--preset slow --scene 64x48 -o x", 2, "invalid value 'slow' for --preset"},
        {"--deblock 3 --scene 64x48 -o x", 2, "invalid value '3' for --deblock"},
        {"a.y4m b.y4m -o x", 2, "more than one input given"},
        {"--scene 64x48 a.y4m -o x", 2, "--scene takes no input"},
        {"--scene 64x48 --md5 -o -", 2, "standard output carries the stream"},
        {"/nonexistent/in.y4m -o x", 1, "cannot open '/nonexistent/in.y4m'"},
        {base + "_bad.y4m -o /dev/null", 1, "only 8-bit 4:2:0 Y4M is supported (C444)"},
        {base + "_short.y4m -o /dev/null", 1, "truncated Y4M frame"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.args);
        const test::ToolRun t = test::run_tool(SVAC3ENC_PATH, r.args);
        EXPECT_EQ(t.code, r.code);
        EXPECT_TRUE(test::has(t.err, r.message)) << t.err;
    }
    std::remove((base + "_bad.y4m").c_str());
    std::remove((base + "_short.y4m").c_str());
}

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The encoder's streams in the conformance folder and the command lines that made them:
// the encoder must still make them byte for byte, and their MD5 is that of its
// reconstruction.
struct Kept {
    const char *name;
    const char *args;
};
constexpr Kept kKept[] = {
    {"enc_scene_320x240", "--scene 320x240 --frames 8 --qp 32"},
    {"enc_scene_patches_refs_224x176", "--scene 224x176 --frames 6 --qp 26 --refs 3 --patch-rows 2 --keyint 4"},
    {"enc_scene_fast_coarse_160x112", "--scene 160x112 --frames 6 --qp 45 --preset fast --deblock 2:-2"},
};

TEST(Svac3enc, ConformanceStreamsAreWhatTheEncoderMakes)
{
    // To make them again after a deliberate change:
    //   svac3enc ARGS -o tests/streams/NAME.svac --md5 -q > tests/streams/NAME.md5
    for (const Kept &k : kKept) {
        SCOPED_TRACE(k.name);
        const std::string file = temp_base() + ".svac";
        const test::ToolRun r = test::run_tool(SVAC3ENC_PATH, std::string(k.args) + " -q --md5 -o " + file);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string dir = std::string(SVAC3D_STREAM_DIR) + "/" + k.name;
        EXPECT_TRUE(read_file(file) == read_file(dir + ".svac"));
        EXPECT_EQ(r.out, test::slurp(dir + ".md5"));
        std::remove(file.c_str());
    }
}

} // namespace

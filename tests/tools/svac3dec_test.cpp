/*
 * Tests the svac3dec tool on two levels. The MD5, access-unit and picture-packing code is called
 * directly and compared with known values. The finished program is then run as a child process and
 * judged by its exit code, standard output and standard error. Its input streams are built in
 * memory with the svac3w writer and arrive on standard input, which the argument "-" selects. Exit
 * code 0 means a decode without errors, 1 a stream with damage and 2 a refused command line. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "access_unit.h"
#include "md5.h"
#include "picture.h"
#include "support/tool_run.h"
#include "svac3w/nal.h"
#include "svac3w/random_stream.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Hashes the whole string in one update, which makes it the reference for the piecewise test
// below.
std::string md5_of(const std::string &s)
{
    svac3dec::Md5 m;
    m.update(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    return m.hex();
}

TEST(Svac3decMd5, KnownDigests)
{
    struct Row {
        std::string in, digest;
    };
    // The inputs run from zero bytes to 80, so the last row needs more than one 64-byte block.
    const Row rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Row &r : rows) EXPECT_EQ(md5_of(r.in), r.digest) << r.in;
    // Fed in pieces that cross the 64-byte blocks: the same digest.
    const std::string text(1000, 'x');
    svac3dec::Md5 m;
    // The piece sizes go 1, 4, 13, 40, 25, 76 and so on. The remainder plus one stays within 1 to
    // 97, so the loop always advances, and the minimum cuts the last piece to what is left. The
    // fifth piece covers bytes 58 to 82 and so crosses the first block boundary.
    for (size_t pos = 0, n = 1; pos < text.size(); pos += n, n = n * 3 % 97 + 1)
        m.update(reinterpret_cast<const uint8_t *>(text.data()) + pos, std::min(n, text.size() - pos));
    EXPECT_EQ(m.hex(), md5_of(text));
}

TEST(Svac3decAccessUnits, EndAfterTheLastPatch)
{
    struct Row {
        const char *name;
        std::vector<int> types;  // -1: raw bytes before the first start code
        std::vector<size_t> first_units;  // index of the first unit of each access unit
    };
    // In "two pictures" the type 6 unit at index 4 follows a patch and stays with the first
    // picture, while the type 3 unit at index 5 opens the second. A parameter set after a patch
    // opens one too, as "pps opens" shows with type 8 at index 2.
    const Row rows[] = {
        {"one picture", {7, 8, 3, 1, 1}, {0}},
        {"two pictures", {7, 8, 3, 1, 6, 3, 2}, {0, 5}},
        {"headers between", {3, 4, 14, 7, 8, 5, 3, 17, 12, 18}, {0, 3}},
        {"pps opens", {3, 1, 8, 3, 1}, {0, 2}},
        {"trailing units", {3, 1, 6, 11}, {0}},
        // Units between two patches belong to their picture.
        {"units between patches", {3, 1, 6, 9, 5, 1, 3, 2}, {0, 6}},
        {"prefix stays with the first", {-1, 3, 1, 3, 1}, {0, 3}},
        {"no patch", {7, 8, 6}, {0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        svac3w::NalStream s;
        std::vector<size_t> starts;  // byte offset where each unit begins
        for (int t : r.types) {
            starts.push_back(s.size());
            // The raw bytes get an entry in starts as well, so the indices in first_units count
            // them. The first span must then begin at offset 0, not at the first start code.
            if (t < 0) s.raw({0xAA, 0x00, 0x00});
            else s.nal((uint32_t)t, {0x01, 0x00, 0x00, 0x00});
        }
        const Bytes &b = s.data();
        const auto spans = svac3dec::split_access_units(b.data(), b.size());
        // Must stop the test on a mismatch, because the loop below indexes first_units by span
        // number.
        ASSERT_EQ(spans.size(), r.first_units.size());
        size_t end = b.size();
        // Walking backwards, each span has to end where the following one starts, and the last at
        // the end of the buffer. Together with the start offsets this proves that the spans cover
        // all bytes without gap or overlap.
        for (size_t i = spans.size(); i-- > 0;) {
            EXPECT_EQ(spans[i].offset, starts[r.first_units[i]]);
            EXPECT_EQ(spans[i].offset + spans[i].size, end);
            end = spans[i].offset;
        }
    }
    EXPECT_TRUE(svac3dec::split_access_units(nullptr, 0).empty());
}

TEST(Svac3decPicture, PacksTheVisibleSamples)
{
    // A 6x3 picture in planes with padding: luma stride 8, chroma stride 5.
    Bytes y(8 * 3, 0xEE), cb(5 * 2, 0xEE), cr(5 * 2, 0xEE);
    // The padding value 0xEE is 238, above the largest sample of 212, so a padding byte copied by
    // mistake shows up in the comparison.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 6; c++) y[r * 8 + c] = (uint8_t)(10 * r + c);
    // Three luma rows need two chroma rows, since the odd height rounds up when halved.
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++) {
            cb[r * 5 + c] = (uint8_t)(100 + 10 * r + c);
            cr[r * 5 + c] = (uint8_t)(200 + 10 * r + c);
        }
    SVAC3D_OUT_ARGS out{};
    out.PicWidth = 6;
    out.PicHeight = 3;
    out.LumaStride = 8;
    out.ChromaStride = 5;
    out.pPlane[0] = y.data();
    out.pPlane[1] = cb.data();
    out.pPlane[2] = cr.data();
    Bytes bytes;
    svac3dec::append_i420(out, &bytes);
    // 18 luma bytes, then 6 for each chroma plane, with rows joined directly. The second luma row
    // starts with 10 right after 5, although it lies 8 bytes into the plane.
    const Bytes want = {0,   1,   2,   3,   4,   5,   10,  11,  12,  13,  14,  15,  20,  21,  22,  23,  24, 25,
                        100, 101, 102, 110, 111, 112, 200, 201, 202, 210, 211, 212};
    EXPECT_EQ(bytes, want);
    EXPECT_EQ(svac3dec::y4m_header(6, 3), "YUV4MPEG2 W6 H3 F25:1 Ip A1:1 C420jpeg\n");
}

using test::has;
using test::ToolRun;

ToolRun run_tool(const std::string &args, const Bytes &stdin_bytes = {})
{
    return test::run_tool(SVAC3DEC_PATH, args, stdin_bytes);
}

TEST(Svac3dec, OptionsAndFatalErrors)
{
    const ToolRun help = run_tool("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(has(help.out, "usage: svac3dec [options] INPUT"));
    struct Row {
        const char *args;
        int code;
        const char *message;
    };
    // Files that cannot be opened count as command-line errors here and give 2, which keeps 1 free
    // for damaged streams.
    const Row rows[] = {
        {"", 2, "no input given"},
        {"a b", 2, "more than one input given"},
        {"--threads 5 -", 2, "invalid value '5' for --threads"},
        {"--max-size 100x2000 -", 2, "invalid value '100x2000' for --max-size"},
        {"--order sideways -", 2, "invalid value 'sideways' for --order"},
        {"--md5=some -", 2, "invalid value 'some' for --md5"},
        {"--chunk 0 -", 2, "invalid value '0' for --chunk"},
        {"/nonexistent/stream.svac", 2, "cannot open '/nonexistent/stream.svac'"},
        {"-o /nonexistent/out.yuv -", 2, "cannot open '/nonexistent/out.yuv'"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.args);
        const ToolRun run = run_tool(r.args);
        EXPECT_EQ(run.code, r.code);
        EXPECT_TRUE(has(run.err, r.message)) << run.err;
    }
}

// A damaged stream is reported and decoding goes on to the end, in every feeding mode.
TEST(Svac3dec, ReportsDamageAndGoesOn)
{
    svac3w::NalStream s;
    // One access unit; its last unit fails, so the access-unit call reports it too.
    s.nal(11, {0x01}).nal(9, {0x02}).nal(16, {0x00, 0x00, 0x01}).nal(11, {}).nal(10, {0x03});
    // The expectations are the same for all modes, so neither the feeding, the thread count nor
    // the output order may hide a report or change the exit code.
    for (const char *mode : {"", "--chunk 1", "--chunk 3", "--au", "--threads 2", "--order decode --max-refs 0"}) {
        SCOPED_TRACE(mode);
        // The pictures go to /dev/null, which leaves the digest as the only text on standard
        // output.
        const ToolRun run = run_tool(std::string(mode) + " --md5 -o /dev/null -", s.data());
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "d41d8cd98f00b204e9800998ecf8427e\n");  // no picture yet: empty output
        // The library prints the unit type in hexadecimal, so type 10 appears as 0a below.
        EXPECT_TRUE(has(run.err, "svac3d: unsupport nal_unit_type 09\n")) << run.err;
        EXPECT_TRUE(has(run.err, "svac3d: unsupport nal_unit_type 0a\n")) << run.err;
        EXPECT_TRUE(has(run.err, "svac3dec: decode error 0xF0404001 (NAL unit)\n")) << run.err;
        EXPECT_TRUE(has(run.err, "svac3dec: 0 frames, ")) << run.err;
    }
}

// The exit status tells a damaged stream from a clean one; the pictures of a damaged
// one are still written, the lost patch's rows filled.
TEST(Svac3dec, ExitStatusOfDamage)
{
    svac3w::RandomStreamOptions o;
    o.pictures = 3;
    o.width = 64;
    o.height = 96;
    // Each patch is one CTU row, which gives three patches for a picture of height 96.
    o.patch_height = 1;
    o.new_sequences = false;
    // Without P pictures no later picture predicts from the damaged one, so the loss is expected
    // to count as one error.
    o.p_pictures = false;
    const svac3w::RandomStream clean = svac3w::random_stream(17, o);
    // Without the middle patch of the second picture.
    Bytes damaged;
    size_t patches = 0;
    for (size_t i = 0; i < clean.bytes.size();) {
        size_t j = i + 4;
        // Looks for the next four-byte start code, beginning behind the current one so that it
        // does not find itself.
        while (j + 4 <= clean.bytes.size() && !(clean.bytes[j] == 0 && clean.bytes[j + 1] == 0 &&
                                                clean.bytes[j + 2] == 0 && clean.bytes[j + 3] == 1))
            j++;
        // No further start code was found, so the last unit runs to the end of the stream.
        if (j + 4 > clean.bytes.size()) j = clean.bytes.size();
        // The type is in the low five bits of the second byte after the start code.
        const uint32_t type = clean.bytes[i + 5] & 0x1F;
        const bool patch = type == 1 || type == 2 || type == 4 || type == 14;
        // The short circuit counts patches only. Patches 0 to 2 belong to the first picture and 3
        // to 5 to the second, so number 4 is the middle one of the second.
        if (!(patch && patches++ == 4)) damaged.insert(damaged.end(), clean.bytes.begin() + (std::ptrdiff_t)i,
                                                       clean.bytes.begin() + (std::ptrdiff_t)j);
        i = j;
    }
    // Three pictures of three patches confirm that the patch dropped was the intended one.
    ASSERT_EQ(patches, 9u);
    const std::string second = std::to_string(clean.pictures[1].decode_order_index);
    for (const char *mode : {"", "--chunk 7", "--au", "--order decode"}) {
        SCOPED_TRACE(mode);
        const ToolRun good = run_tool(std::string(mode) + " --max-size 114x114 --md5 -", clean.bytes);
        EXPECT_EQ(good.code, 0) << good.err;
        EXPECT_TRUE(has(good.err, "svac3dec: 3 frames, 0 errors, ")) << good.err;
        const ToolRun bad = run_tool(std::string(mode) + " --max-size 114x114 --md5 -", damaged);
        EXPECT_EQ(bad.code, 1) << bad.err;
        EXPECT_TRUE(has(bad.err, "svac3dec: picture 2 (decode order " + second + ") is damaged\n")) << bad.err;
        EXPECT_TRUE(has(bad.err, "svac3dec: 3 frames, 1 errors, ")) << bad.err;
        // 32 hexadecimal digits and a newline.
        ASSERT_EQ(bad.out.size(), 33u);  // the digest of all three pictures
        EXPECT_NE(bad.out, good.out);
    }
}

} // namespace

// The test-stream generator's command line: random streams that svac3dec walks to the end
// in every feeding mode, pattern streams that decode to their pattern, and the
// known-answer streams.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/tool_run.h"
#include "svac3w/known_answer.h"
#include "svac3w/random_stream.h"

namespace {

using test::has;
using test::slurp;
using test::ToolRun;

std::string temp_base() { return test::temp_base("svac3gen"); }

ToolRun run(const std::string &program, const std::string &args) { return test::run_tool(program, args); }

TEST(Svac3gen, WritesTheWritersStream)
{
    const std::string file = temp_base() + ".svac";
    const ToolRun r = run(SVAC3GEN_PATH, "--seed 42 --pictures 3 --size 96x48 --patch-height 1 " + file);
    ASSERT_EQ(r.code, 0) << r.err;
    // These have to repeat the command line above; options not set here rely on the tool and the
    // library having the same defaults.
    svac3w::RandomStreamOptions o;
    o.pictures = 3;
    o.width = 96;
    o.height = 48;
    o.patch_height = 1;
    const svac3w::RandomStream s = svac3w::random_stream(42, o);
    // The comparison uses std::string as a byte container, so zero bytes in the stream are
    // compared like others.
    EXPECT_EQ(slurp(file), std::string(s.bytes.begin(), s.bytes.end()));
    // The decoder limits in this line are not the picture size: 96x48 pictures come with 114x114.
    // The walking test below passes this hint to svac3dec unchanged.
    EXPECT_TRUE(has(r.err, "svac3gen: 3 pictures, " + std::to_string(s.ctus) + " CTUs, " +
                               std::to_string(s.bytes.size()) + " bytes; decode with --max-size 114x114 --max-refs 4\n"))
        << r.err;
    std::remove(file.c_str());

    // The same seed to standard output.
    const ToolRun again = run(SVAC3GEN_PATH, "--seed 42 --pictures 3 --size 96x48 --patch-height 1 -");
    // Exact equality also shows that the summary line does not get mixed into a stream written to
    // standard output.
    EXPECT_EQ(again.out, std::string(s.bytes.begin(), s.bytes.end()));
}

TEST(Svac3gen, RefusesBadOptions)
{
    struct Row {
        const char *args;
        int code;
        const char *message;
    };
    // Refused options give 2 and an output that cannot be opened gives 1. The last message stops
    // after the slash because the name of the first stream file follows it.
    const Row rows[] = {
        {"", 2, "no output given"},
        {"a b", 2, "more than one output given"},
        {"--size 100x64 -", 2, "invalid value '100x64' for --size"},
        {"--max-size 64x8 -", 2, "invalid value '64x8' for --max-size"},
        {"--pictures 0 -", 2, "invalid value '0' for --pictures"},
        {"--seed -3 -", 2, "invalid value '-3' for --seed"},
        {"/nonexistent/dir/s.svac", 1, "cannot open '/nonexistent/dir/s.svac'"},
        {"--pattern --seed 3 -", 2, "--pattern takes only --size, --pictures and --qp"},
        {"--pattern --qp 64 -", 2, "invalid value '64' for --qp"},
        {"--qp 3 -", 2, "--qp goes with --pattern"},
        {"--known-answer /tmp x", 2, "--known-answer takes no other option and no output"},
        {"--known-answer /nonexistent/dir", 1, "cannot open '/nonexistent/dir/"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.args);
        const ToolRun t = run(SVAC3GEN_PATH, r.args);
        EXPECT_EQ(t.code, r.code);
        EXPECT_TRUE(has(t.err, r.message)) << t.err;
    }
    const ToolRun help = run(SVAC3GEN_PATH, "--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(has(help.out, "usage: svac3gen [options] OUTPUT"));
}

// Library lines other than those inter prediction must write: two fixed lines for each
// skip or direct CU of merge index 0, and one for a picture that predicts from a
// reference it cannot read (random streams name references at random distances).
std::vector<std::string> unexpected_library_lines(const std::string &err)
{
    std::vector<std::string> out;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. The colon matters: lines of the tool itself start with "svac3dec: " and
        // are skipped here.
        if (line.rfind("svac3d: ", 0) != 0) continue;
        // The first two messages are fixed and compared whole; the third varies after its prefix,
        // so only the prefix is tested.
        if (line == "svac3d: [GetMrgList 84] assert: iMrgIdx != 0" || line == "svac3d: [TemporalMv 77] assert: 0" ||
            line.rfind("svac3d: PredUnit: picture ", 0) == 0)
            continue;
        out.push_back(line);
    }
    return out;
}

// The per-frame digests of a run, sorted: output orders hand out the same pictures.
std::vector<std::string> sorted_lines(const std::string &text)
{
    // Duplicates are kept, so two runs compare equal only if each digest occurs equally often in
    // both.
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    std::sort(v.begin(), v.end());
    return v;
}

// Every feeding mode and output order decodes every picture without an error, to the
// same pictures.
TEST(Svac3gen, Svac3decWalksItsStreams)
{
    for (const char *gen : {"--seed 7", "--seed 8 --max-size 320x208", "--seed 9 --size 64x1088 --patch-height 3"}) {
        SCOPED_TRACE(gen);
        const std::string file = temp_base() + ".svac";
        const ToolRun g = run(SVAC3GEN_PATH, std::string(gen) + " " + file);
        ASSERT_EQ(g.code, 0) << g.err;
        const size_t at = g.err.find("decode with ");
        // Must stop here when the hint is absent: adding 12 to npos would wrap round to 11 and cut
        // out unrelated text.
        ASSERT_NE(at, std::string::npos);
        // The 12 is the length of "decode with ", and the hint runs from there to the end of its
        // line, for example "--max-size 114x114 --max-refs 4".
        const std::string need = g.err.substr(at + 12, g.err.find('\n', at) - at - 12);
        // "svac3gen: " takes 10 characters, so the picture count lies between there and the next
        // space. This needs the summary to be the first line on standard error.
        const std::string pictures = g.err.substr(10, g.err.find(' ', 10) - 10);
        std::string md5;
        for (const char *mode : {"--chunk 1", "--chunk 7", "--chunk 4096", "", "--au", "--threads 2"}) {
            SCOPED_TRACE(mode);
            const ToolRun d = run(SVAC3DEC_PATH, need + " " + mode + " --md5 " + file);
            EXPECT_EQ(d.code, 0);
            EXPECT_TRUE(has(d.err, "svac3dec: " + pictures + " frames, 0 errors, ")) << d.err;
            EXPECT_TRUE(unexpected_library_lines(d.err).empty()) << d.err;
            // The first mode, one byte at a time, sets the digest that the other modes have to
            // reproduce. The writer supplies no expected digest here, so this checks that the
            // modes agree, not that the pictures are right.
            if (md5.empty()) md5 = d.out;
            EXPECT_EQ(d.out, md5);
        }
        std::vector<std::string> frames;
        // The output order changes the digest of the whole output, so these runs ask for one
        // digest per frame and compare them sorted.
        for (const char *mode : {"--order display", "--order decode", "--order decode --threads 2 --chunk 5"}) {
            SCOPED_TRACE(mode);
            const ToolRun d = run(SVAC3DEC_PATH, need + " " + mode + " --md5=frame " + file);
            EXPECT_EQ(d.code, 0);
            EXPECT_TRUE(unexpected_library_lines(d.err).empty()) << d.err;
            if (frames.empty()) frames = sorted_lines(d.out);
            EXPECT_EQ(sorted_lines(d.out), frames);
        }
        std::remove(file.c_str());
    }
}

// The pattern stream decodes exactly to the pattern it was written from, also where most
// flat areas are out of the DC residual's reach and go as PCM.
TEST(Svac3gen, PatternStreamsDecodeToTheirPattern)
{
    // Here the expected pictures are known, unlike with the random streams: the generator prints
    // the MD5 of the pattern itself, and the decoder's output has to match it.
    for (const char *gen : {"--pattern --size 128x80 --pictures 4", "--pattern --size 96x64 --pictures 2 --qp 40"}) {
        SCOPED_TRACE(gen);
        const std::string file = temp_base() + ".svac";
        const ToolRun g = run(SVAC3GEN_PATH, std::string(gen) + " " + file);
        ASSERT_EQ(g.code, 0) << g.err;
        const size_t at = g.err.find("the pictures' MD5 is ");
        ASSERT_NE(at, std::string::npos) << g.err;
        // The searched text is 21 characters long and the digest 32. The newline is added because
        // svac3dec ends its digest line with one.
        const std::string md5 = g.err.substr(at + 21, 32) + "\n";
        const std::string pictures = g.err.substr(10, g.err.find(' ', 10) - 10);
        for (const char *mode : {"", "--au"}) {
            SCOPED_TRACE(mode);
            // No size or reference limits are passed, so these streams have to decode within the
            // decoder's defaults.
            const ToolRun d = run(SVAC3DEC_PATH, std::string(mode) + " --md5 " + file);
            EXPECT_EQ(d.code, 0);
            EXPECT_EQ(d.out, md5);
            EXPECT_TRUE(has(d.err, "svac3dec: " + pictures + " frames, 0 errors, ")) << d.err;
        }
        std::remove(file.c_str());
    }
}

// Compares the generator's output with the stored streams and digests byte for byte, so a change
// in the writer that alters a known-answer stream fails here until the stored files are replaced
// too.
TEST(Svac3gen, WritesTheKnownAnswerStreamsOfTheConformanceFolder)
{
    const std::string dir = temp_base() + "_streams";
    // mkdir fails on an existing directory, so the files read below can only come from this run.
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const ToolRun g = run(SVAC3GEN_PATH, "--known-answer " + dir);
    EXPECT_EQ(g.code, 0) << g.err;
    for (const svac3w::KnownAnswer &k : svac3w::known_answers())
        for (const char *ext : {".svac", ".md5"}) {
            const std::string name = k.name + ext;
            SCOPED_TRACE(name);
            const std::string got = slurp(dir + "/" + name);
            // Without this check two empty results would compare equal in the next line and pass.
            EXPECT_FALSE(got.empty());
            EXPECT_EQ(got, slurp(std::string(SVAC3D_STREAM_DIR) + "/" + name));
            std::remove((dir + "/" + name).c_str());
        }
    // rmdir removes only an empty directory, which is why each file is deleted in the loop first.
    rmdir(dir.c_str());
}

} // namespace

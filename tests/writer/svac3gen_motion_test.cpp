// svac3gen's P-picture streams: the pattern coded by motion vectors, whose model MD5 is
// the pattern's own and what svac3dec decodes, and the known-answer streams of P
// pictures with their MD5s.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "md5.h"
#include "support/tool_run.h"
#include "svac3w/known_answer.h"
#include "svac3w/known_answer_inter.h"

namespace {

using test::has;
using test::ToolRun;

// The searched text is 21 characters long and the 32 hex digits follow it. Gives an empty string
// if the tool printed no MD5.
std::string reported_md5(const ToolRun &g)
{
    const size_t at = g.err.find("the pictures' MD5 is ");
    return at == std::string::npos ? std::string() : g.err.substr(at + 21, 32);
}

TEST(Svac3genMotion, PatternByMotionVectorsDecodesToThePattern)
{
    // Both streams show the same pattern, one coded by intra pictures and one by motion, so the
    // intra run supplies the reference MD5 for the motion run and for the decoder.
    const std::string base = test::temp_base("svac3gen_motion");
    const std::string size = " --size 128x80 --pictures 6 ";
    const ToolRun intra = test::run_tool(SVAC3GEN_PATH, "--pattern" + size + base + "_i.svac");
    const ToolRun motion = test::run_tool(SVAC3GEN_PATH, "--pattern --motion" + size + base + "_p.svac");
    ASSERT_EQ(intra.code, 0) << intra.err;
    ASSERT_EQ(motion.code, 0) << motion.err;
    EXPECT_TRUE(has(motion.err, "6 pictures (6 equal to the pattern)")) << motion.err;
    // Two missing MD5s would compare equal below, so an empty one has to fail here.
    EXPECT_FALSE(reported_md5(motion).empty());
    EXPECT_EQ(reported_md5(motion), reported_md5(intra));
    // Motion makes the stream far smaller than coding every picture by itself.
    EXPECT_LT(test::slurp(base + "_p.svac").size() * 3, test::slurp(base + "_i.svac").size());
    // The default call, the access-unit call and two threads must all give the same pictures.
    for (const char *mode : {"", "--au", "--threads 2"}) {
        SCOPED_TRACE(mode);
        const ToolRun d = test::run_tool(SVAC3DEC_PATH, std::string(mode) + " --md5 " + base + "_p.svac");
        EXPECT_EQ(d.code, 0);
        EXPECT_TRUE(has(d.err, "svac3dec: 6 frames, 0 errors, ")) << d.err;
        EXPECT_EQ(d.out, reported_md5(intra) + "\n");
    }
    std::remove((base + "_i.svac").c_str());
    std::remove((base + "_p.svac").c_str());

    // Usage errors exit with 2: --motion without --pattern, and --motion together with a
    // known-answer set.
    EXPECT_EQ(test::run_tool(SVAC3GEN_PATH, "--motion -").code, 2);
    EXPECT_EQ(test::run_tool(SVAC3GEN_PATH, "--known-answer /tmp --set inter --motion").code, 2);
}

TEST(Svac3genMotion, WritesTheModelsKnownAnswerSets)
{
    // Pairs a --set name with the function that builds the same set in this process, so the tool's
    // files are compared with freshly built answers.
    struct Set {
        const char *name;
        std::vector<svac3w::InterKnownAnswer> (*build)();
    };
    const Set sets[] = {{"inter", svac3w::inter_known_answers}, {"below", svac3w::below_picture_known_answers}};
    for (const Set &set : sets) {
        SCOPED_TRACE(set.name);
        const std::string dir = test::temp_base("svac3gen_motion") + "_streams";
        // mkdir fails if the directory exists, so files left by an earlier run can't pass for the
        // tool's output.
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        const ToolRun g = test::run_tool(SVAC3GEN_PATH, "--known-answer " + dir + " --set " + set.name);
        EXPECT_EQ(g.code, 0) << g.err;
        for (const svac3w::InterKnownAnswer &k : set.build()) {
            SCOPED_TRACE(k.answer.name);
            const std::string stem = dir + "/" + k.answer.name;
            // Built from iterators, the string keeps the zero bytes of the stream.
            EXPECT_EQ(test::slurp(stem + ".svac"), std::string(k.answer.stream.begin(), k.answer.stream.end()));
            const std::vector<uint8_t> i420 = svac3w::i420_of(k.answer.pictures);
            svac3dec::Md5 m;
            m.update(i420.data(), i420.size());
            EXPECT_EQ(test::slurp(stem + ".md5"), m.hex() + "\n");
            std::remove((stem + ".svac").c_str());
            std::remove((stem + ".md5").c_str());
        }
        // rmdir removes only an empty directory. The loop has deleted each expected file, so any
        // extra one makes this fail.
        EXPECT_EQ(rmdir(dir.c_str()), 0) << "files svac3gen wrote beyond the set";
    }
}

} // namespace

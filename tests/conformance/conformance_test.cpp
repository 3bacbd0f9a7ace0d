// The conformance folder: every stream there, decoded by svac3dec through the stream
// call and through the access-unit call, gives the MD5 kept beside it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

TEST(Conformance, EveryStreamGivesItsMd5InBothDecodeCalls)
{
    int streams = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(SVAC3D_STREAM_DIR)) {
        if (e.path().extension() != ".svac") continue;
        streams++;
        fs::path md5 = e.path();
        md5.replace_extension(".md5");
        SCOPED_TRACE(e.path().filename().string());
        ASSERT_TRUE(fs::exists(md5));
        // Compared with the tool's whole output, so the file must match it to the last character,
        // line ending included.
        const std::string want = test::slurp(md5.string());
        // The empty mode runs the tool with its defaults; the other two change only how the stream
        // is fed, so one MD5 serves all three.
        for (const char *mode : {"", "--chunk 1000", "--au"}) {
            SCOPED_TRACE(mode);
            const std::string args = std::string(mode) + " --md5 -o /dev/null '" + e.path().string() + "'";
            const test::ToolRun run = test::run_tool(SVAC3DEC_PATH, args);
            EXPECT_EQ(run.code, 0) << run.err;
            EXPECT_EQ(run.out, want);
        }
    }
    // Without this, a folder with no streams would pass.
    EXPECT_GT(streams, 0);
}

// The test above starts from the .svac files, so an MD5 left behind by a renamed or removed stream
// would go unnoticed there.
TEST(Conformance, EveryMd5HasItsStream)
{
    for (const fs::directory_entry &e : fs::directory_iterator(SVAC3D_STREAM_DIR)) {
        if (e.path().extension() != ".md5") continue;
        fs::path s = e.path();
        s.replace_extension(".svac");
        EXPECT_TRUE(fs::exists(s)) << e.path().filename();
    }
}

} // namespace

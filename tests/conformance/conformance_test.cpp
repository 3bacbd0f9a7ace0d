// The conformance folder: every stream there, decoded by svac3dec through the stream
// call and through the access-unit call, gives the MD5 kept beside it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Standard output of svac3dec with the arguments; standard error is dropped.
std::string run_svac3dec(const std::string &args, int *code)
{
    const std::string cmd = std::string(SVAC3DEC_PATH) + " " + args + " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p) {
        *code = -1;
        return out;
    }
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = pclose(p);
    *code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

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
        const std::string want = slurp(md5);
        for (const char *mode : {"", "--chunk 1000", "--au"}) {
            SCOPED_TRACE(mode);
            int code = 0;
            const std::string args = std::string(mode) + " --md5 -o /dev/null '" + e.path().string() + "'";
            const std::string got = run_svac3dec(args, &code);
            EXPECT_EQ(code, 0);
            EXPECT_EQ(got, want);
        }
    }
    EXPECT_GT(streams, 0);
}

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

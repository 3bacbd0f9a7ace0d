/*
 * Runs a program through the shell with its standard streams redirected to temporary files, then
 * returns the exit code and both captured outputs.
 */
#include "support/tool_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace test {

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Call it only while a test runs, since it needs the current test's info. Repeated calls in one
// test give the same prefix.
std::string temp_base(const std::string &tool)
{
    return ::testing::TempDir() + tool + "_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

ToolRun run_tool(const std::string &program, const std::string &args, const std::vector<uint8_t> &stdin_bytes)
{
    const std::string base = temp_base("tool");
    const std::string in = base + ".in", out = base + ".out", err = base + ".err";
    {
        // The inner scope closes the file, so all input is on disk before the program starts.
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char *>(stdin_bytes.data()), (std::streamsize)stdin_bytes.size());
    }
    const std::string cmd = program + " " + args + " < " + in + " > " + out + " 2> " + err;
    const int st = std::system(cmd.c_str());
    // A command that did not exit normally gives code -1.
    ToolRun run{WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(out), slurp(err)};
    for (const std::string &f : {in, out, err}) std::remove(f.c_str());
    return run;
}

} // namespace test

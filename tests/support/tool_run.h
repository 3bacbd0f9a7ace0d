// Runs the project's command-line tools from tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct ToolRun {
    int code;
    std::string out, err;
};

std::string slurp(const std::string &path);

// A file name prefix of the running test's own: tests run in parallel processes.
std::string temp_base(const std::string &tool);

// Runs program with the arguments and the bytes as standard input.
ToolRun run_tool(const std::string &program, const std::string &args, const std::vector<uint8_t> &stdin_bytes = {});

inline bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

} // namespace test

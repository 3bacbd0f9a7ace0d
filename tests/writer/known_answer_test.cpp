// The conformance folder holds the known-answer streams exactly as the writer builds
// them, each with the MD5 of the pictures its rules give.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "md5.h"
#include "svac3w/known_answer.h"

namespace {

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(KnownAnswer, ConformanceFolderHoldsEveryStream)
{
    // To rebuild the files after a deliberate change: svac3gen --known-answer tests/streams
    for (const svac3w::KnownAnswer &k : svac3w::known_answers()) {
        SCOPED_TRACE(k.name);
        const std::string base = std::string(SVAC3D_STREAM_DIR) + "/" + k.name;
        EXPECT_TRUE(read_file(base + ".svac") == k.stream);
        const std::vector<uint8_t> out = svac3w::i420_of(k.pictures);
        svac3dec::Md5 m;
        m.update(out.data(), out.size());
        const std::vector<uint8_t> md5 = read_file(base + ".md5");
        EXPECT_EQ(std::string(md5.begin(), md5.end()), m.hex() + "\n");
    }
}

} // namespace

// The conformance folder holds the known-answer streams exactly as the writer builds
// them, each with the MD5 of the pictures its rules give.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "md5.h"
#include "svac3w/known_answer.h"
#include "svac3w/known_answer_inter.h"

namespace {

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(KnownAnswer, ConformanceFolderHoldsEveryStream)
{
    // To rebuild the files after a deliberate change: svac3gen --known-answer tests/streams --set all
    for (const svac3w::KnownAnswer &k : svac3w::conformance_known_answers()) {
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

namespace {

TEST(KnownAnswer, FilterSetReachesEveryFilterCase)
{
    svac3w::FilterStats s;
    const std::vector<svac3w::KnownAnswer> set = svac3w::filter_known_answers(&s);
    using F = svac3w::EdgeFilter;
    for (F f : {F::kNone, F::kWeak, F::kMedium, F::kSmooth, F::kStrong}) EXPECT_GT(s.luma[(size_t)f], 0u);
    // Chroma has no weak or smooth filter.
    for (F f : {F::kNone, F::kMedium, F::kStrong}) EXPECT_GT(s.chroma[(size_t)f], 0u);
    for (uint64_t n : s.sao_mode) EXPECT_GT(n, 0u);
    for (uint64_t n : s.eo_class) EXPECT_GT(n, 0u);
    for (uint64_t n : s.eo_category) EXPECT_GT(n, 0u);
    for (size_t b = 0; b < s.bo_start.size(); b++) EXPECT_GT(s.bo_start[b], 0u) << "first band " << b;
    EXPECT_GT(s.eo_kept_at_border, 0u);
    EXPECT_GT(s.eo_kept_at_patch, 0u);

    std::set<std::string> names;
    for (const svac3w::KnownAnswer &k : svac3w::known_answers()) names.insert(k.name);
    for (const svac3w::KnownAnswer &k : set) {
        SCOPED_TRACE(k.name);
        EXPECT_TRUE(names.insert(k.name).second);
        // Every stream's filters change its pictures.
        ASSERT_EQ(k.unfiltered.size(), k.pictures.size());
        bool changed = false;
        for (size_t i = 0; i < k.pictures.size(); i++) changed |= !(k.pictures[i] == k.unfiltered[i]);
        EXPECT_TRUE(changed);
    }
}

} // namespace

// The known-answer streams read below the picture: the parser reads back what the writer
// meant, every mode reads the rows below the picture next to squares and next to every
// kind of CU that wrote them, and the decoder gives the model's pictures on the pool too.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "md5.h"
#include "support/tool_run.h"
#include "svac3w/known_answer_inter.h"
#include "writer/parse_back.h"

namespace {

using svac3w::InterKnownAnswer;

const std::vector<InterKnownAnswer> &answers()
{
    static const std::vector<InterKnownAnswer> a = svac3w::below_picture_known_answers();
    return a;
}

TEST(BelowKnownAnswer, TheParserReadsWhatTheWriterMeant)
{
    for (const InterKnownAnswer &k : answers()) {
        SCOPED_TRACE(k.answer.name);
        EXPECT_LE(k.max_refs, 4u) << "svac3dec's default reference count";
        test::parse_back(k.expectation, false, 0);
        test::parse_back(k.expectation, true, 0);
        if (HasFatalFailure()) return;
    }
}

TEST(BelowKnownAnswer, StreamsAreRebuiltToTheSameBytes)
{
    const std::vector<InterKnownAnswer> again = svac3w::below_picture_known_answers();
    ASSERT_EQ(again.size(), answers().size());
    for (size_t i = 0; i < again.size(); i++) {
        EXPECT_TRUE(again[i].answer.stream == answers()[i].answer.stream) << again[i].answer.name;
        EXPECT_TRUE(again[i].answer.pictures == answers()[i].answer.pictures) << again[i].answer.name;
    }
}

TEST(BelowKnownAnswer, EveryModeReadsBelowThePictureNextToEveryKind)
{
    // Luma reads below the picture by mode and by what the left CTU column holds there.
    std::map<std::string, std::map<std::string, uint64_t>> luma;
    std::map<std::string, uint64_t> chroma;
    uint64_t i_reads = 0, p_reads = 0, filtered_reads = 0;
    for (const InterKnownAnswer &k : answers()) {
        const bool filtered = k.answer.name.find("filtered") != std::string::npos;
        const bool p = k.answer.name.find("intra") == std::string::npos;
        for (const auto &[name, n] : k.choices) {
            // "below.luma<mode>.<kind>"
            const size_t dot = name.find('.', 10);
            if (name.rfind("below.luma", 0) == 0 && dot != std::string::npos) {
                luma[name.substr(10, dot - 10)][name.substr(dot + 1)] += n;
                (p ? p_reads : i_reads) += n;
                if (filtered) filtered_reads += n;
            } else if (name.rfind("below.chroma", 0) == 0) {
                chroma[name.substr(12)] += n;
            }
        }
    }
    for (const char *mode : {"0", "1", "2", "24", "25", "26", "27", "28", "29", "30", "31", "32", "58", "59", "60",
                             "61", "62", "63", "64", "65"}) {
        SCOPED_TRACE(mode);
        EXPECT_GT(luma[mode]["unwritten"], 0u);  // rows no CU of the picture wrote: 128
        EXPECT_GT(luma[mode]["intra"] + luma[mode]["pcm"] + luma[mode]["inter"] + luma[mode]["skip"], 0u);
    }
    for (const char *kind : {"intra", "pcm", "inter", "skip"}) {
        uint64_t n = 0;
        for (const auto &[mode, kinds] : luma) n += kinds.count(kind) ? kinds.at(kind) : 0;
        EXPECT_GT(n, 0u) << kind;
    }
    // Chroma follows the luma mode into the angular ones, and takes the other modes too.
    for (const char *mode : {"0", "2", "24", "25", "30", "65"}) EXPECT_GT(chroma[mode], 0u) << "chroma " << mode;
    EXPECT_GT(i_reads, 0u);
    EXPECT_GT(p_reads, 0u);
    EXPECT_GT(filtered_reads, 0u);
    // The model's below-left continuation inside the picture, by the decode order.
    uint64_t continued = 0;
    for (const InterKnownAnswer &k : answers())
        continued += k.choices.count("intra.below_left") ? k.choices.at("intra.below_left") : 0;
    EXPECT_GT(continued, 0u);
}

TEST(BelowKnownAnswer, FilteredStreamsFilterTheirPictures)
{
    for (const InterKnownAnswer &k : answers()) {
        SCOPED_TRACE(k.answer.name);
        const bool filtered = k.answer.name.find("filtered") != std::string::npos;
        ASSERT_EQ(k.answer.unfiltered.size(), k.answer.pictures.size());
        bool changed = false;
        for (size_t p = 0; p < k.answer.pictures.size(); p++)
            changed |= !(k.answer.pictures[p] == k.answer.unfiltered[p]);
        EXPECT_EQ(changed, filtered);
    }
}

TEST(BelowKnownAnswer, TheDecoderGivesTheModelsPictures)
{
    for (const InterKnownAnswer &k : answers()) {
        SCOPED_TRACE(k.answer.name);
        const std::string file = test::temp_base("below_known_answer") + ".svac";
        {
            std::ofstream f(file, std::ios::binary);
            f.write((const char *)k.answer.stream.data(), (std::streamsize)k.answer.stream.size());
        }
        const std::vector<uint8_t> i420 = svac3w::i420_of(k.answer.pictures);
        svac3dec::Md5 m;
        m.update(i420.data(), i420.size());
        const std::string want = m.hex() + "\n";
        for (const char *mode : {"", "--au", "--chunk 333", "--threads 3", "--threads 2 --au"}) {
            SCOPED_TRACE(mode);
            const test::ToolRun d = test::run_tool(SVAC3DEC_PATH, std::string(mode) + " --md5 " + file);
            EXPECT_EQ(d.code, 0) << d.err;
            EXPECT_EQ(d.out, want);
        }
        std::remove(file.c_str());
    }
}

} // namespace

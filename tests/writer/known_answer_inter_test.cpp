// The P-picture known-answer streams: the decoder's parser reads back every record the
// writer meant, the streams take every branch of the motion derivations, and the CUs
// built to show one rule derive what the rule gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "md5.h"
#include "support/tool_run.h"
#include "svac3w/known_answer_inter.h"
#include "writer/parse_back.h"

namespace {

using svac3w::InterKnownAnswer;

// The streams are built on the first call and kept for the life of the process, so the tests that
// use them share one set and references into it stay valid.
const std::vector<InterKnownAnswer> &answers()
{
    static const std::vector<InterKnownAnswer> a = svac3w::inter_known_answers();
    return a;
}

// Looks a stream up by exact name and returns a reference into the shared vector. An unknown name
// throws, so a renamed stream fails its test instead of leaving it with nothing to check.
const InterKnownAnswer &answer(const std::string &name)
{
    for (const InterKnownAnswer &k : answers())
        if (k.answer.name == name) return k;
    throw std::logic_error("no stream " + name);
}

TEST(InterKnownAnswer, TheParserReadsWhatTheWriterMeant)
{
    for (const InterKnownAnswer &k : answers()) {
        SCOPED_TRACE(k.answer.name);
        EXPECT_LE(k.max_refs, 4u) << "svac3dec's default reference count";
        test::parse_back(k.expectation, false, 0);
        test::parse_back(k.expectation, false, 777);
        test::parse_back(k.expectation, true, 0);
        // A fatal assertion inside parse_back only leaves parse_back, so the loop has to stop
        // itself before the next stream.
        if (HasFatalFailure()) return;
    }
}

TEST(InterKnownAnswer, StreamsAreRebuiltToTheSameBytes)
{
    // This calls the builder directly: answers() would hand back its cached vector, and comparing
    // that with itself would prove nothing.
    const std::vector<InterKnownAnswer> again = svac3w::inter_known_answers();
    ASSERT_EQ(again.size(), answers().size());
    std::set<std::string> names;
    for (size_t i = 0; i < again.size(); i++) {
        // insert gives false for a name already present. Names must be unique because answer()
        // returns the first match and would hide a second stream of the same name.
        EXPECT_TRUE(names.insert(again[i].answer.name).second);
        EXPECT_TRUE(again[i].answer.stream == answers()[i].answer.stream) << again[i].answer.name;
        EXPECT_TRUE(again[i].answer.pictures == answers()[i].answer.pictures) << again[i].answer.name;
    }
}

TEST(InterKnownAnswer, StreamsTakeEveryBranch)
{
    // Counts are summed over the streams, so a branch needs to be taken in only one of them.
    std::map<std::string, uint64_t> all;
    for (const InterKnownAnswer &k : answers())
        for (const auto &[name, n] : k.choices) all[name] += n;
    std::vector<std::string> want = {
        "amvp.n0", "amvp.n1", "amvp.n2", "amvp.n3", "amvp.tr", "amvp.tr_unavailable", "amvp.tr_intra",
        "amvp.tr_later", "amvp.scaled", "amvp.saturated", "amvp.from_row_above", "amvp.patch_edge",
        "merge.idx0", "merge.pos0", "merge.pos1", "merge.pos2", "merge.pos3", "merge.pos4", "merge.pos5",
        "merge.pos6", "merge.from_row_above", "clip.left", "clip.right", "clip.top", "clip.bottom", "cu.skip",
        "cu.direct", "cu.inter", "cu.intra", "cu.intra_parts", "cu.pcm", "ref.idx1", "ref.idx2", "intra.mode0",
        "intra.mode1", "intra.mode2", "intra.mode12", "intra.mode24", "cu.half", "mvd.large", "mvd.zero",
    };
    for (uint32_t fx = 0; fx < 8; fx++)
        for (uint32_t fy = 0; fy < 8; fy++) {
            // The braces build a two-character string, so fx = 2 and fy = 5 give "25" and the name
            // "frac.chroma25". Chroma needs 64 such names; luma needs only the 16 with both digits
            // below 4.
            const std::string xy = {char('0' + fx), char('0' + fy)};
            want.push_back("frac.chroma" + xy);
            if (fx < 4 && fy < 4) want.push_back("frac.luma" + xy);
        }
    for (const char *n : {"8", "16", "32"})
        for (const char *f : {"000", "001", "010", "011", "100", "101", "110", "111"})
            want.push_back(std::string("cbf.inter") + n + "." + f);
    for (const char *f : {"000", "100"}) want.push_back(std::string("cbf.inter4.") + f);
    for (const char *f : {"00", "01", "10", "11"}) want.push_back(std::string("cbf.inter_parts_chroma.") + f);
    // Indexing the map creates a missing name with count 0, so a branch that was never counted
    // fails here under its own name rather than throwing.
    for (const std::string &w : want) EXPECT_GT(all[w], 0u) << w;
    // Merges that would start from units below the picture are kept out.
    EXPECT_EQ(all["merge.below_picture"], 0u);
}

TEST(InterKnownAnswer, ScalingAtDistanceThree)
{
    // Picture 3 (index 255): A at (0, 0) on the entry at distance 3 with (30000, -30000); B
    // right of it on the same entry has A as its only neighbour.
    const std::vector<svac3w::CuMotion> &m = answer("inter_scaling_128x64").motion.at(3);
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0].record.mv, (svac3w::Mv{30000, -30000}));
    // The lower bound applies to y: (-39 - 0) x 4 = -156.
    EXPECT_EQ(m[0].clipped, (svac3w::Mv{540, -156}));  // (128 - 0) x 4 + 28
    EXPECT_EQ(m[1].x, 16u);
    EXPECT_EQ(m[1].trace.usable, 1u);
    // Both CUs use the same entry, yet the neighbour's vector does not come through unchanged:
    // each component ends 7 short of 30000 in magnitude, alike for both signs. Copying it without
    // scaling would give 30000 and fail.
    EXPECT_EQ(m[1].predictor, (svac3w::Mv{29993, -29993}));
    EXPECT_EQ(m[1].record.mv, (svac3w::Mv{12, -7}));
}

TEST(InterKnownAnswer, ClippedVectorsStayInTheirRecords)
{
    // Every CU of the clipping stream: the record keeps the vector asked for, the
    // prediction uses it limited to the CU's bounds.
    const InterKnownAnswer &k = answer("inter_clip_96x112");
    uint32_t clipped = 0;
    for (size_t p = 1; p < k.motion.size(); p++)
        for (const svac3w::CuMotion &c : k.motion[p]) {
            const svac3w::Mv want = svac3w::clip_for_prediction(c.record.mv, c.x, c.y, 96, 112);
            EXPECT_EQ(c.clipped, want);
            if (!(c.clipped == c.record.mv)) clipped++;
            // The shift turns quarter samples into whole ones, rounding down. At the low bound
            // (-39 - x) x 4 this gives exactly -39; at the high bound (96 - x) x 4 + 28 it gives
            // 96 + 7 = 103.
            EXPECT_GE((c.clipped.x >> 2) + (int32_t)c.x, -39);
            EXPECT_LE((c.clipped.x >> 2) + (int32_t)c.x, 96 + 7);
            EXPECT_GE((c.clipped.y >> 2) + (int32_t)c.y, -39);
            EXPECT_LE((c.clipped.y >> 2) + (int32_t)c.y, 112 + 7);
        }
    // The checks above would also hold if no vector needed limiting, so this makes sure that many
    // did.
    EXPECT_GT(clipped, 100u);
}

TEST(InterKnownAnswer, EverySideAtItsBoundAndOneEitherWay)
{
    // CUs touching each picture edge, with the component across that edge at the bound
    // (-39 - pos) x 4 or (size - pos) x 4 + 28, one quarter past it, and one inside it.
    const InterKnownAnswer &k = answer("inter_clip_96x112");
    // Keyed by side and CU size, such as "left16"; the values are distances from the bound in
    // quarter samples. For left and top -1 lies past the bound, for right and bottom +1 does.
    std::map<std::string, std::set<int32_t>> seen;
    for (size_t p = 1; p < k.motion.size(); p++)
        for (const svac3w::CuMotion &c : k.motion[p]) {
            // For a CU at x = 64 the bounds are (-39 - 64) x 4 = -412 and (96 - 64) x 4 + 28 =
            // 156.
            const int32_t lo_x = (-39 - (int32_t)c.x) * 4, hi_x = (96 - (int32_t)c.x) * 4 + 28;
            const int32_t lo_y = (-39 - (int32_t)c.y) * 4, hi_y = (112 - (int32_t)c.y) * 4 + 28;
            const std::string size = std::to_string(c.size);
            if (c.x == 0) seen["left" + size].insert(c.record.mv.x - lo_x);
            if (c.x + c.size == 96) seen["right" + size].insert(c.record.mv.x - hi_x);
            if (c.y == 0) seen["top" + size].insert(c.record.mv.y - lo_y);
            // The height 112 is not a multiple of 32, so a 32x32 CU at y = 96 reaches past the
            // picture. Its size is cut to 16 here, and 96 + 16 = 112 counts it as touching the
            // bottom. The width 96 needs no such cut.
            if (c.y + std::min(c.size, 112 - c.y) == 112) seen["bottom" + size].insert(c.record.mv.y - hi_y);
        }
    for (const char *side : {"left", "right", "top", "bottom"})
        for (const char *size : {"8", "16", "32"})
            for (int32_t d : {-1, 0, 1})
                EXPECT_TRUE(seen[std::string(side) + size].count(d)) << side << " " << size << " " << d;
}

TEST(InterKnownAnswer, EveryMergePositionFirstInTurn)
{
    // Case c of CTU (rx, ry) in picture p is (rx + 4 ry + p) mod 8; its merge PU sits at
    // (16, 16) of the CTU, at (8, 8) in case 7.
    const uint32_t want[8] = {0, 1, 2, 3, 4, 5, 6, 6};
    const InterKnownAnswer &k = answer("inter_merge_128x64");
    for (uint32_t p = 1; p <= 2; p++)
        for (uint32_t ry = 0; ry < 2; ry++)
            for (uint32_t rx = 0; rx < 4; rx++) {
                // With p starting at 1, CTU (3, 1) is case 7 in picture 1, with its merge at (104,
                // 40), and case 0 in picture 2. The eight CTUs cover the eight cases in each
                // picture.
                const uint32_t c = (rx + 4 * ry + p - 1) % 8;
                const uint32_t x = rx * 32 + (c == 7 ? 8 : 16), y = ry * 32 + (c == 7 ? 8 : 16);
                bool found = false;
                for (const svac3w::CuMotion &m : k.motion[p])
                    if (m.x == x && m.y == y && m.merge) {
                        found = true;
                        EXPECT_EQ(m.merge_position, want[c]) << "picture " << p << " CTU " << rx << "," << ry;
                        EXPECT_EQ(m.pred_mode, p == 1 ? 2u : 1u);
                    }
                // Without this, a merge missing from the expected place would skip the checks
                // above and pass.
                EXPECT_TRUE(found) << "picture " << p << " CTU " << rx << "," << ry;
            }
}

TEST(InterKnownAnswer, MergesWithoutACandidateTakeTheFirstEntryStill)
{
    // Merge index 0, and index 3 where no position qualifies: the zero vector on entry 0.
    uint32_t seen = 0;
    for (const InterKnownAnswer &k : answers())
        for (const std::vector<svac3w::CuMotion> &pic : k.motion)
            for (const svac3w::CuMotion &m : pic) {
                // Only merges with index 3 are dropped for having a position; one with any other
                // index must give the zero vector whatever its position.
                if (!m.merge || (m.merge_idx == 3 && m.merge_position != 0)) continue;
                seen++;
                EXPECT_EQ(m.record.mv, (svac3w::Mv{0, 0}));
                EXPECT_EQ(m.record.ref_idx, 0);
                EXPECT_EQ(m.record.list_used, 1u);
                EXPECT_EQ(m.clipped, (svac3w::Mv{0, 0}));
            }
    EXPECT_GT(seen, 50u);
}

TEST(InterKnownAnswer, FilteredStreamsFilterTheirPPictures)
{
    uint32_t streams = 0;
    for (const InterKnownAnswer &k : answers()) {
        const bool filtered = k.answer.name.rfind("inter_filtered_", 0) == 0;
        ASSERT_EQ(k.answer.unfiltered.size(), k.answer.pictures.size());
        for (size_t p = 0; p < k.answer.pictures.size(); p++) {
            SCOPED_TRACE(testing::Message() << k.answer.name << " picture " << p);
            if (!filtered) {
                EXPECT_TRUE(k.answer.pictures[p] == k.answer.unfiltered[p]);
            } else if (k.expectation.pictures[p].p_picture) {
                // Only P pictures must differ; other pictures of a filtered stream are not checked
                // either way.
                EXPECT_FALSE(k.answer.pictures[p] == k.answer.unfiltered[p]);
            }
        }
        streams += filtered;
    }
    EXPECT_EQ(streams, 4u);
}

TEST(InterKnownAnswer, TheDecoderGivesTheModelsPictures)
{
    for (const InterKnownAnswer &k : answers()) {
        SCOPED_TRACE(k.answer.name);
        const std::string file = test::temp_base("inter_known_answer") + ".svac";
        {
            // The inner scope closes the file, so its data is flushed before the decoder opens it.
            std::ofstream f(file, std::ios::binary);
            f.write((const char *)k.answer.stream.data(), (std::streamsize)k.answer.stream.size());
        }
        // One digest covers all pictures of the stream in order, so a mismatch does not tell which
        // picture is wrong.
        const std::vector<uint8_t> i420 = svac3w::i420_of(k.answer.pictures);
        svac3dec::Md5 m;
        m.update(i420.data(), i420.size());
        const std::string want = m.hex() + "\n";
        for (const char *mode : {"", "--au", "--threads 3"}) {
            SCOPED_TRACE(mode);
            const test::ToolRun d = test::run_tool(SVAC3DEC_PATH, std::string(mode) + " --md5 " + file);
            EXPECT_EQ(d.code, 0) << d.err;
            EXPECT_EQ(d.out, want);
        }
        // The checks above are non-fatal, so the file is removed even after a mismatch.
        std::remove(file.c_str());
    }
}

} // namespace

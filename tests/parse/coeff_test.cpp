// Coefficient blocks and PCM samples: the scan order, hand-coded blocks whose every bin
// and context is derived from the rules, writer round trips over all region classes,
// and the refusals of blocks that do not fit their buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "dec_obj.h"
#include "parse/ctu_parse.h"
#include "support/host.h"
#include "svac3w/coeff_binarise.h"

namespace {

constexpr int B = -1;  // a bypass bin
constexpr i16 kUntouched = 0x7777;
// Bins after every block, then a terminating 1: a parser that took one bin too many or
// too few reads another pattern or ends elsewhere.
constexpr u32 kSentinel[] = {1, 0, 0, 1, 1, 0, 1};

struct Bin {
    int ctx;
    u32 value;
};

struct Reader {
    test::Host host;
    std::unique_ptr<svac3d_dec_obj> dec = std::make_unique<svac3d_dec_obj>();
    svac3_sbac sbac{};
    std::unique_ptr<u8[]> data;

    Reader()
    {
        dec->pUserData = &host;
        dec->LogFxn = test::host_log;
        dec->sbac = &sbac;
    }

    void start(const std::vector<u8> &bytes, svac3w::Adaptation a)
    {
        data.reset(new u8[bytes.size() ? bytes.size() : 1]);
        if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
        svac3_sbac_ctx_init(&sbac, 0);
        sbac.adapt_thr = (u8)a.thr;
        sbac.adapt_lim = (u8)a.lim;
        sbac.bs_start = sbac.bstream = data.get();
        sbac.bs_end = data.get() + bytes.size();
        dec_sbac_init(&sbac);
    }

    void expect_sentinel()
    {
        for (u32 s : kSentinel) ASSERT_EQ(decode_sbac_bypass(&sbac), s) << "sentinel";
        ASSERT_EQ(decode_patch_end_flag(&sbac), 1u) << "sentinel";
        EXPECT_EQ(sbac.bstream, sbac.bs_end) << "codeword length";
    }
};

void finish(svac3w::ArithEncoder &enc)
{
    for (u32 s : kSentinel) enc.encode_bypass(s);
    enc.encode_terminating(1);
}

std::vector<i16> untouched(u32 n) { return std::vector<i16>((size_t)n * n, kUntouched); }

TEST(ScanOrder, DiagonalsAlternateDirection)
{
    struct Case {
        u32 last_col, last_row;
        std::vector<u32> positions;  // row * 4 + column
    };
    const Case cases[] = {
        {3, 3, {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15}},
        {2, 1, {0, 1, 4, 5, 2, 6}},
        {0, 3, {0, 4, 8, 12}},
        {3, 0, {0, 1, 2, 3}},
        {0, 0, {0}},
    };
    for (const Case &c : cases) {
        std::vector<u32> got;
        for (const auto &p : svac3w::scan_order(c.last_col, c.last_row)) got.push_back(p[0] * 4 + p[1]);
        EXPECT_EQ(got, c.positions) << c.last_col << "x" << c.last_row;
    }
}

// Blocks whose bins were derived by hand from the context rules: the parser must take
// exactly these bins on exactly these contexts.
TEST(SrccCoeff, HandCodedBlocks)
{
    struct Case {
        const char *name;
        u8 log2;
        bool intra;
        std::vector<Bin> bins;
        std::vector<std::array<i32, 3>> levels;  // row, column, level
        u32 region_x, region_y;
    };
    const Case cases[] = {
        // One +1 at (0, 1): X = 1 on 130, 131; Y = 0 on 158; (0, 1) is inferred; DC
        // significance on 48 + 1 + one significant neighbour; the level of the first
        // coefficient found on 108.
        {"single_coefficient", 2, false,
         {{130, 1}, {131, 0}, {158, 0}, {50, 0}, {108, 0}, {B, 0}},
         {{0, 1, 1}},
         2, 4},
        // Intra 4x4, region 4 x 2 (8 positions: set 65), scan (0,0) (0,1) (1,0) (1,1) (0,2)
        // (0,3) (1,2) (1,3). The last position is coded with increment 0; the others by
        // column and row zones; DC by its neighbourhood. Levels: the first found takes
        // 108 twice, the DC level 3 escapes with EG0 2.
        {"intra_zones", 2, true,
         {{130, 1}, {131, 1}, {132, 1}, {158, 1}, {159, 0},
          {65, 1}, {75, 0}, {75, 1}, {80, 0}, {76, 0}, {76, 1}, {72, 0}, {68, 1},
          {108, 1}, {108, 0}, {118, 0}, {118, 0}, {110, 1}, {109, 1},
          {B, 0}, {B, 1}, {B, 1},
          {B, 0}, {B, 1}, {B, 0}, {B, 0}},
         {{1, 3, 2}, {0, 3, -1}, {1, 0, 1}, {0, 0, 5}},
         8, 4},
        // Inter 8x8, X = 5 (prefix 4 on 133, 133, 134, 134, stop on 135, suffix 1),
        // Y = 0 on 161. (0, 5) is inferred; the half-region rule gives 9 + s past column
        // 2 and 5 + s up to it.
        {"inter_half_region", 3, false,
         {{133, 1}, {133, 1}, {134, 1}, {134, 1}, {135, 0}, {B, 1}, {161, 0},
          {75, 0}, {75, 0}, {71, 1}, {72, 0}, {68, 0},
          {108, 0}, {113, 1}, {113, 0},
          {B, 0}, {B, 1}},
         {{0, 5, 1}, {0, 2, -2}},
         6, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        svac3w::ArithEncoder enc(svac3w::kAdaptP);
        std::array<svac3w::Context, svac3w::kNumContexts> ctx{};
        std::set<u32> expected;
        for (const Bin &b : c.bins) {
            if (b.ctx == B) {
                enc.encode_bypass(b.value);
            } else {
                enc.encode_bin(ctx.at(b.ctx), b.value);
                expected.insert((u32)b.ctx);
            }
        }
        finish(enc);

        Reader r;
        r.start(enc.bytes(), svac3w::kAdaptP);
        const u32 n = 1u << c.log2;
        TuInfo tu{};
        tu.iLog2TuSize = c.log2;
        std::vector<i16> dst = untouched(n);
        ASSERT_EQ(parse_srcc_coeff(&r.sbac, &tu, c.intra, 0, TREE_LC, dst.data(), (u32)dst.size(), n), SVAC3D_OK);
        r.expect_sentinel();
        for (const auto &l : c.levels) EXPECT_EQ(dst[l[0] * n + l[1]], l[2]) << l[0] << "," << l[1];
        EXPECT_EQ(tu.iScanRegionX[0], c.region_x);
        EXPECT_EQ(tu.iScanRegionY[0], c.region_y);
        std::set<u32> touched;
        for (u32 i = 0; i < SBAC_CTX_NUM; i++) {
            if (r.sbac.ctx_models[i].word != SBAC_CTX_INIT_WORD) touched.insert(i);
            EXPECT_EQ(r.sbac.ctx_models[i].word, ctx[i].pack()) << "context " << i;
        }
        EXPECT_EQ(touched, expected);
    }
}

// One block through the writer and back.
void round_trip_block(u32 log2_tu, u32 comp, u32 tree_status, bool intra, const std::vector<i32> &levels,
                      svac3w::Adaptation a)
{
    const u32 n = comp == 0 || tree_status == TREE_C ? 1u << log2_tu : 1u << (log2_tu - 1);
    ASSERT_EQ(levels.size(), (size_t)n * n);
    svac3w::ArithEncoder enc(a);
    std::array<svac3w::Context, svac3w::kNumContexts> ctx{};
    const svac3w::ScanRegion region = svac3w::write_coeff_block(enc, ctx, n, comp == 0, intra, levels);
    finish(enc);

    Reader r;
    r.start(enc.bytes(), a);
    TuInfo tu{};
    tu.iLog2TuSize = (u8)log2_tu;
    std::vector<i16> dst = untouched(n);
    ASSERT_EQ(parse_srcc_coeff(&r.sbac, &tu, intra, comp, tree_status, dst.data(), (u32)dst.size(), n), SVAC3D_OK);
    r.expect_sentinel();
    for (u32 row = 0; row < n; row++)
        for (u32 col = 0; col < n; col++) {
            const bool inside = row <= region.last_row && col <= region.last_col;
            const i16 want = inside ? (i16)(u16)(u32)levels[row * n + col] : kUntouched;
            ASSERT_EQ(dst[row * n + col], want) << "position " << row << "," << col;
        }
    EXPECT_EQ(tu.iScanRegionX[comp], region.word_x);
    EXPECT_EQ(tu.iScanRegionY[comp], region.word_y);
    for (u32 c = 0; c < 3; c++) {
        if (c != comp) {
            EXPECT_EQ(tu.iScanRegionX[c], 0u);
        }
    }
    for (u32 i = 0; i < SBAC_CTX_NUM; i++) ASSERT_EQ(r.sbac.ctx_models[i].word, ctx[i].pack()) << "context " << i;
}

TEST(SrccCoeff, RegionClassesRoundTrip)
{
    std::mt19937 rng(5);
    auto pick = [&](u32 m) { return std::uniform_int_distribution<u32>(0, m - 1)(rng); };
    struct Kind {
        u32 comp, tree_status;
    };
    // Luma; chroma at half the TU; chroma of a chroma pass at the record's full size.
    const Kind kinds[] = {{0, TREE_LC}, {1, TREE_LC}, {2, TREE_LC}, {1, TREE_C}, {2, TREE_C}};
    for (const Kind &k : kinds) {
        for (u32 log2_tu = 2; log2_tu <= 5; log2_tu++) {
            const u32 n = k.comp == 0 || k.tree_status == TREE_C ? 1u << log2_tu : 1u << (log2_tu - 1);
            if (n < 4) continue;
            for (bool intra : {false, true}) {
                SCOPED_TRACE(testing::Message() << "comp " << k.comp << " tree " << k.tree_status << " n " << n
                                                << " intra " << intra);
                std::vector<std::vector<i32>> blocks;
                auto empty = [&] { return std::vector<i32>((size_t)n * n, 0); };
                // Every value of the last column and row, alone and with the DC.
                for (u32 v = 0; v < n; v++) {
                    auto b = empty();
                    b[v] = 1;
                    blocks.push_back(b);
                    b = empty();
                    b[v * n] = -2;
                    b[0] = 3;
                    blocks.push_back(b);
                }
                // The last position (Y, X) coded with other positions in its row and column.
                auto corner = empty();
                corner[(n - 1) * n + n - 1] = 1;
                corner[(n - 1) * n + 1] = -1;
                corner[1 * n + n - 1] = 2;
                blocks.push_back(corner);
                // Dense regions of several groups with escapes, and levels beyond 16 bits.
                for (int t = 0; t < 6; t++) {
                    auto b = empty();
                    const u32 lc = pick(n), lr = pick(n);
                    for (u32 r = 0; r <= lr; r++)
                        for (u32 c = 0; c <= lc; c++)
                            if (pick(3)) b[r * n + c] = (i32)(pick(t < 3 ? 4 : 60)) * (pick(2) ? 1 : -1);
                    b[lr * n] = 1 + (i32)pick(3);
                    b[lc] = -1 - (i32)pick(3);
                    if (t == 5) b[0] = 70000, b[lc] = -123456;
                    blocks.push_back(b);
                }
                for (const auto &b : blocks) {
                    round_trip_block(log2_tu, k.comp, k.tree_status, intra, b, svac3w::kAdaptI);
                    round_trip_block(log2_tu, k.comp, k.tree_status, intra, b, svac3w::kAdaptP);
                    if (testing::Test::HasFatalFailure()) return;
                }
            }
        }
    }
}

// A block or PCM run that would not fit its destination is refused before anything is read.
TEST(SrccCoeff, BlocksThatDoNotFitAreRefused)
{
    struct Case {
        const char *name;
        u8 log2;
        u32 comp, tree_status;
        u32 room;
    };
    const Case cases[] = {
        {"luma_32_in_512", 5, 0, TREE_LC, 512},
        {"luma_8_in_63", 3, 0, TREE_L, 63},
        {"chroma_16_in_255", 5, 1, TREE_LC, 255},
        {"chroma_pass_32_in_256", 5, 2, TREE_C, 256},
        {"no_room", 2, 0, TREE_L, 0},
        {"size_beyond_32", 6, 0, TREE_LC, 1 << 12},
        {"chroma_of_a_4x4_record", 2, 1, TREE_LC, 1024},
    };
    const std::vector<u8> bytes(66, 0xA5);  // the codeword start takes two
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reader r;
        r.start(bytes, svac3w::kAdaptI);
        const svac3_sbac before = r.sbac;
        TuInfo tu{};
        tu.iLog2TuSize = c.log2;
        std::vector<i16> dst(c.room + 1, kUntouched);
        EXPECT_EQ(parse_srcc_coeff(&r.sbac, &tu, 1, c.comp, c.tree_status, dst.data(), c.room, 32), SVAC3D_ERR_CTU);
        EXPECT_EQ(std::memcmp(&before, &r.sbac, sizeof(before)), 0) << "nothing read";
        for (i16 v : dst) EXPECT_EQ(v, kUntouched);
    }

    Reader r;
    r.start(bytes, svac3w::kAdaptI);
    const u8 *at = r.sbac.bstream;
    std::vector<i16> dst(64, kUntouched);
    EXPECT_EQ(parse_pcm(r.dec.get(), &r.sbac, 8, 8, dst.data(), 8, 63), SVAC3D_ERR_CTU);
    EXPECT_EQ(parse_pcm(r.dec.get(), &r.sbac, 8, 8, dst.data(), 4, 64), SVAC3D_ERR_CTU);
    EXPECT_EQ(r.sbac.bstream, at);
    EXPECT_EQ(parse_pcm(r.dec.get(), &r.sbac, 8, 8, dst.data(), 8, 64), SVAC3D_OK);
    EXPECT_EQ(r.sbac.bstream, at + 64);
    for (i16 v : dst) EXPECT_EQ(v, 0xA5);
}

TEST(Pcm, SamplesStopAtThePatchEnd)
{
    std::vector<u8> bytes;
    for (u8 i = 0; i < 12; i++) bytes.push_back((u8)(200 + i));
    Reader r;
    r.start(bytes, svac3w::kAdaptI);  // the codeword start takes two bytes: ten remain
    std::vector<i16> dst(64, 0);
    EXPECT_EQ(parse_pcm(r.dec.get(), &r.sbac, 8, 8, dst.data(), 8, 64), SVAC3D_OK);
    for (u32 i = 0; i < 64; i++) EXPECT_EQ(dst[i], i < 10 ? 202 + (i16)i : 0) << i;
    ASSERT_EQ(r.host.log.size(), 1u);
    EXPECT_EQ(r.host.log[0].text,
              "[parse_pcm 1150] Assert Warning: condition sbac->bstream < sbac->bs_end not match.\n");
    EXPECT_EQ(r.host.log[0].level, SVAC3D_LOG_ERROR);
}

TEST(SrccTables, PrefixLimitsAndValues)
{
    // Each block size reaches exactly its last column with its longest prefix.
    for (u32 n : {4u, 8u, 16u, 32u}) {
        const i32 m = SRCC_PREFIX_MAX[n];
        const i32 longest = m <= 3 ? m : SRCC_PREFIX_BASE[m] + (1 << ((m - 2) >> 1)) - 1;
        EXPECT_EQ(longest, (i32)n - 1) << n;
        EXPECT_EQ(LOG2_TAB[n], __builtin_ctz(n));
    }
    for (u32 v = 1; v < 64; v++) EXPECT_EQ(LOG2_TAB[v], 31 - __builtin_clz(v)) << v;
}

} // namespace

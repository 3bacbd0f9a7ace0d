#include "bitstream/header_fixture.h"
#include "support/decoder.h"

namespace {

using svac3w::PatchHeader;
using svac3w::PicHeader;
using test::HeaderTest;

class PatchHeaderTest : public HeaderTest {
protected:
    void open_picture(uint32_t pic_qp = 40)
    {
        load();
        PicHeader p = PicHeader::intra(0);
        p.pic_qp = pic_qp;
        ASSERT_EQ(parse_ph(p), SVAC3D_OK) << log_text();
        host.log.clear();
    }
};

struct LayoutCase {
    uint32_t fixed_qp_flag, sao_enable_flag;
    uint64_t bits;
};

TEST_F(PatchHeaderTest, LayoutsByFixedQpAndSao)
{
    const LayoutCase cases[] = {{1, 0, 8}, {1, 1, 11}, {0, 0, 16}, {0, 1, 19}};
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "fixed " << c.fixed_qp_flag << " sao " << c.sao_enable_flag);
        w_pps.fixed_qp_flag = c.fixed_qp_flag;
        w_sqh.tools.sao_enable_flag = c.sao_enable_flag;
        open_picture(40);
        PatchHeader h;
        h.patch_idx = 0;
        h.patch_fixed_qp = 0;
        h.patch_qp = 0x55;
        h.patch_sao_enable[0] = 1;
        h.patch_sao_enable[1] = 0;
        h.patch_sao_enable[2] = 1;
        ASSERT_EQ(parse_patch(h), SVAC3D_OK) << log_text();
        EXPECT_TRUE(host.log.empty());
        EXPECT_EQ(written_bits, c.bits);
        EXPECT_EQ(bs.bits_read, c.bits);
        const svac3_patch_header &p = dec->patch_header;
        EXPECT_EQ(p.patch_fixed_qp, c.fixed_qp_flag ? 1 : 0);
        EXPECT_EQ(p.patch_qp, c.fixed_qp_flag ? 40 : 0x55);
        EXPECT_EQ(p.patch_sao_enable[0], c.sao_enable_flag);
        EXPECT_EQ(p.patch_sao_enable[1], 0);
        EXPECT_EQ(p.patch_sao_enable[2], c.sao_enable_flag);
    }
}

struct PositionCase {
    const char *name;
    uint32_t horizontal;
    uint32_t patch_height_minus1;
    uint32_t patch_idx;
    u32 row, col, first;
};

void PrintTo(const PositionCase &c, std::ostream *os) { *os << c.name; }

const PositionCase kPositions[] = {
    {"first", 1920, 3, 0, 0, 0, 0},
    {"band_3_of_4_rows", 1920, 3, 3, 12, 0, 720},
    {"last_band", 1920, 3, 8, 32, 0, 1920},
    {"last_of_34", 1920, 0, 33, 33, 0, 1980},
    // A visible width of 1000 in a 1920 coded width gives patches of 32 CTUs, two per row.
    {"second_column", 1000, 3, 3, 4, 32, 272},
};

class PatchPosition : public PatchHeaderTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(PatchPosition, DerivesTheFirstCtu)
{
    const PositionCase &c = GetParam();
    w_sqh = svac3w::SeqHeader::for_size(c.horizontal, 1080);
    w_sqh.pic_width_in_luma = 1920;
    w_sqh.patch_height_minus1 = c.patch_height_minus1;
    open_picture();
    PatchHeader h;
    h.patch_idx = c.patch_idx;
    ASSERT_EQ(parse_patch(h), SVAC3D_OK) << log_text();
    EXPECT_EQ(dec->patch_header.patch_idx, c.patch_idx);
    EXPECT_EQ(dec->patch_header.patch_lcu_row, c.row);
    EXPECT_EQ(dec->patch_header.patch_lcu_col, c.col);
    EXPECT_EQ(dec->patch_header.patch_first_lcu, c.first);
    EXPECT_EQ(dec->patch_record.patch_start_lcu, c.first);
    EXPECT_EQ(dec->patch_record.patch_hdr_read, 1u);
}

INSTANTIATE_TEST_SUITE_P(Grid, PatchPosition, ::testing::ValuesIn(kPositions),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// An index beyond the grid would place the patch below the picture: refused before
// anything else is read, the position of the patch before it kept.
TEST_F(PatchHeaderTest, IndexBeyondTheGridIsRefused)
{
    w_sqh = svac3w::SeqHeader::for_size(1920, 1080);
    w_sqh.patch_height_minus1 = 0;  // 34 patches
    open_picture();
    PatchHeader h;
    h.patch_idx = 2;
    ASSERT_EQ(parse_patch(h), SVAC3D_OK);
    for (uint32_t idx : {34u, 255u}) {
        SCOPED_TRACE(idx);
        host.log.clear();
        h.patch_idx = idx;
        EXPECT_EQ(parse_patch(h), SVAC3D_ERR_PATCH);
        EXPECT_EQ(bs.bits_read, 8u);
        ASSERT_EQ(lines().size(), 1u);
        EXPECT_EQ(test::without_line_number(lines()[0]),
                  "[decode_patch_header] Assert Warning: condition hdr->patch_idx < sqh->patch_num not match.\n");
        EXPECT_EQ(dec->patch_header.patch_idx, idx);
        EXPECT_EQ(dec->patch_header.patch_first_lcu, 120u);
        EXPECT_EQ(dec->patch_record.patch_start_lcu, 120u);
    }
}

TEST_F(PatchHeaderTest, FirstPatchFlagIsSetAtCtuZeroOnly)
{
    w_sqh.patch_height_minus1 = 0;
    open_picture();
    PatchHeader h;
    h.patch_idx = 2;
    ASSERT_EQ(parse_patch(h), SVAC3D_OK);
    EXPECT_EQ(dec->rec_frame_status.first_patch_flag, 0u);
    h.patch_idx = 0;
    ASSERT_EQ(parse_patch(h), SVAC3D_OK);
    EXPECT_EQ(dec->rec_frame_status.first_patch_flag, 1u);
    // Never cleared by a later patch.
    h.patch_idx = 1;
    ASSERT_EQ(parse_patch(h), SVAC3D_OK);
    EXPECT_EQ(dec->rec_frame_status.first_patch_flag, 1u);
}

TEST_F(PatchHeaderTest, MissingHeadersReadNothingAndChangeNothing)
{
    open_picture();
    PatchHeader first;
    first.patch_idx = 0;
    ASSERT_EQ(parse_patch(first), SVAC3D_OK);
    svac3_patch_header hdr;
    svac3_patch_record rec;
    std::memcpy(&hdr, &dec->patch_header, sizeof hdr);
    std::memcpy(&rec, &dec->patch_record, sizeof rec);

    struct Missing {
        u32 *valid;
        const char *line;
    } missing[] = {
        {&dec->pic_header.valid, "The pic_header that current patch refered is not exist!\n"},
        {&dec->pps.valid, "The pps that current patch refered is not exist!\n"},
        {&dec->sqh.valid, "The sqh that current patch refered is not exist!\n"},
    };
    PatchHeader h;
    h.patch_idx = 5;
    for (const Missing &m : missing) {
        SCOPED_TRACE(m.line);
        *m.valid = 0;
        EXPECT_EQ(parse_patch(h), SVAC3D_ERR_PATCH);
        EXPECT_EQ(lines(), std::vector<std::string>{m.line});
        EXPECT_EQ(bs.bits_read, 0u);
        EXPECT_EQ(std::memcmp(&hdr, &dec->patch_header, sizeof hdr), 0);
        EXPECT_EQ(std::memcmp(&rec, &dec->patch_record, sizeof rec), 0);
    }
}

TEST_F(PatchHeaderTest, GridWithoutColumnsKeepsOnlyTheIndex)
{
    open_picture();
    PatchHeader first;
    ASSERT_EQ(parse_patch(first), SVAC3D_OK);
    svac3_patch_header hdr;
    std::memcpy(&hdr, &dec->patch_header, sizeof hdr);
    dec->patch_record.patch_hdr_read = 0;
    dec->sqh.patch_cols = 0;
    PatchHeader h;
    h.patch_idx = 7;
    EXPECT_EQ(parse_patch(h), SVAC3D_ERR_PATCH);
    EXPECT_EQ(lines(), std::vector<std::string>{"The patch columns should not be 0!\n"});
    EXPECT_EQ(bs.bits_read, 8u);
    EXPECT_EQ(dec->patch_header.patch_idx, 7u);
    hdr.patch_idx = 7;
    EXPECT_EQ(std::memcmp(&hdr, &dec->patch_header, sizeof hdr), 0);
    EXPECT_EQ(dec->patch_record.patch_hdr_read, 0u);
}

} // namespace

/*
 * Tests the reconstruction of whole intra CUs by running intra_pred on one picture and a separate
 * model on its twin, then requiring both to end up identical. SetUp gives the two pictures the
 * same samples and block order and fills the first one's coefficients and TU records with noise. A
 * test then writes its CU into p, draws the expected result into e with model_predict and
 * model_add, calls intra_pred on p and compares planes, cbf maps and the host log. The model has
 * to work in decoding order, because later predictions read samples that earlier blocks rebuilt.
 * The last test checks the range check on modes alone, without a picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "intra/intra_picture.h"
#include "intra/intra_rec.h"
#include "intra/intra_ref.h"
#include "intra/ipred.h"

namespace {

using test::IntraPicture;

// What a block whose only level is its DC level adds to every sample: the level
// dequantised, then (c + 64) >> 7 through both transform passes.
int dc_add(i32 level, i32 qp, u32 log2n)
{
    struct Row {
        i32 qp;
        i64 scale, shift;
    };
    // qp has to be 0, 24 or 40, the three values intra_cu assigns to Y, Cb and Cr, because the
    // lookup result is dereferenced directly.
    const Row rows[] = {{0, 32768, 14}, {24, 32809, 11}, {40, 65535, 10}};
    const Row *r = std::find_if(std::begin(rows), std::end(rows), [&](const Row &x) { return x.qp == qp; });
    // The shift grows by one each time the block side doubles, so the same level adds about half
    // as much. Level 300 at QP 0 adds 38 to an 8x8 block and 19 to a 16x16 one.
    const i64 shift = r->shift + log2n - 6;
    // For level 9 at QP 24 in an 8x8 block the shift is 11 + 3 - 6 = 8, c is (9 * 32809 + 128) >>
    // 8 = 1153 and the result is (1153 + 64) >> 7 = 9. The product is formed in 64 bits and the
    // coefficient is limited to 16 bits before the transform rounding.
    const i64 c = std::clamp<i64>((level * r->scale + (1 << (shift - 1))) >> shift, -32768, 32767);
    return (int)((c + 64) >> 7);
}

// Two pictures with the same samples and the same CTU (1, 1) of a 96x64 picture,
// every neighbour CTU available: one for the code, one for the model.
struct IntraCuTest : ::testing::Test {
    IntraPicture p{96, 64}, e{96, 64};
    // The fixture is built anew for each test, so a test starts from this seed. Further SetUp
    // calls inside one test go on with the sequence and give each case different noise.
    std::mt19937 rng{11};

    // Tests with a table of cases call this again for each one, so it has to undo everything a
    // previous case left behind: samples, leaf order, cbf map and log.
    void SetUp() override
    {
        for (IntraPicture *q : {&p, &e}) {
            // The same seed for both pictures makes them equal before the CU is decoded.
            q->randomise(5);
            q->set_ctu(1, 1, true, true, true, true);
            q->order_up_to(1, 1);
            std::fill(q->cbf.begin(), q->cbf.end(), 0);
            q->host.log.clear();
        }
        // Coefficients of other CUs all around the one under test.
        svac3_ctu *t = p.ctu();
        // Noise in the whole buffers makes a read at a wrong coefficient offset show up in the
        // samples. Only p gets it, since the model never reads coefficients from e.
        for (i16 &v : t->coefY) v = (i16)rng();
        for (i16 &v : t->coefCb) v = (i16)rng();
        for (i16 &v : t->coefCr) v = (i16)rng();
        for (TuInfo &tu : t->tuInfo) tu = garbage_tu();
    }
    // A record that lies at the picture's origin, outside CTU (1, 1), with all its flags set. If
    // the code took a wrong record, its block would land in the wrong place.
    TuInfo garbage_tu()
    {
        TuInfo tu{};
        tu.iTuX = tu.iTuY = 0;
        tu.iLog2TuSize = 3;
        tu.iCbfY = tu.iCbfCb = tu.iCbfCr = 1;
        return tu;
    }
    // Both pictures need the leaf, because model_predict asks for the availability in e while
    // intra_pred works on p.
    void set_leaf(u32 x, u32 y, u32 size)
    {
        p.set_leaf(x, y, size);
        e.set_leaf(x, y, size);
    }
    void set_leaf_order(u32 x, u32 y, u32 size, u32 v)
    {
        p.set_leaf_order(x, y, size, v);
        e.set_leaf_order(x, y, size, v);
    }
    // Clears the record before filling it, so fields a test does not set are zero. The reference
    // points into p's CTU, which means that later changes by the caller reach the decoder
    // directly.
    CuInfo &intra_cu(u32 idx, u32 log2, u32 x0, u32 y0)
    {
        CuInfo &cu = p.ctu()->cuInfo[idx];
        cu = CuInfo{};
        cu.x0 = x0;
        cu.y0 = y0;
        cu.iLog2CuSize = (u8)log2;
        cu.iPredMode = MODE_INTRA;
        cu.iQPLuma = 0;
        cu.iQpCb = 24;
        cu.iQpCr = 40;
        return cu;
    }
    // A block of level-free coefficients but for its DC level.
    static void dc_block(i16 *buf, u32 off, u32 count, i16 level)
    {
        // Only count entries are cleared, the levels on either side stay random.
        std::fill(buf + off, buf + off + count, 0);
        buf[off] = level;
    }

    // The model: predicts a block of e from the rules, with the flags of its luma area.
    void model_predict(u32 x, u32 y, u32 area, u32 log2n, u32 comp, u32 mode)
    {
        NbAvail a;
        // x, y and area are in luma samples even for chroma. A chroma block can therefore take the
        // flags of a luma area larger than twice its own side would suggest only if the caller
        // passes that area.
        intra_get_neighbor_avail(e.dec.get(), e.ctu(), x, y, area, &a);
        const test::RefArrays r = test::model_refs(e, x, y, log2n, comp, a);
        const u32 c = comp ? 1 : 0;
        // The model arrays begin at index -3, so adding 3 yields the pointer to entry 0 that the
        // kernels expect.
        intra_pred_by_mode(&test::portable_kernels(), comp, mode, log2n, r.top.data() + 3, r.left.data() + 3, a.l, a.t,
                           e.stride[comp], &e.px(comp, (i32)(x >> c), (i32)(y >> c)));
    }
    void model_add(u32 x, u32 y, u32 log2n, u32 comp, int add)
    {
        const u32 c = comp ? 1 : 0, n = 1u << log2n;
        for (u32 j = 0; j < n; j++)
            for (u32 i = 0; i < n; i++) {
                u8 &s = e.px(comp, (i32)((x >> c) + i), (i32)((y >> c) + j));
                // The sum is formed as int and limited afterwards, so a large residual saturates
                // at 0 or 255 and does not wrap.
                s = (u8)std::clamp((int)s + add, 0, 255);
            }
    }
    void expect_pictures_equal(const char *what)
    {
        // Whole planes are compared, which also catches writes outside the CU.
        for (u32 c = 0; c < 3; c++) EXPECT_EQ(p.plane[c], e.plane[c]) << what << " plane " << c;
        EXPECT_EQ(p.cbf, e.cbf) << what;
        EXPECT_TRUE(p.host.log.empty()) << what;
    }
};

TEST_F(IntraCuTest, PcmCuCopiesTheLowBytesOfItsSamples)
{
    struct Case {
        u32 log2, x0, y0, coef_off;
    };
    // The coefficient offset is an input of its own and does not follow from the position: the 8x8
    // CU at (40, 40) is the fourth in z-order, which would be 192, yet it reads from 64.
    const Case cases[] = {{3, 40, 40, 64}, {4, 48, 32, 256}, {5, 32, 32, 0}};
    for (const Case &cs : cases) {
        SetUp();
        CuInfo &cu = intra_cu(0, cs.log2, cs.x0, cs.y0);
        cu.pcm_flag = 1;
        cu.iLumaIpm[0] = cu.iChromaIpm = SVAC3D_INTRA_PCM;
        cu.iTUIdx = 2;  // the TU records are not looked at
        svac3_ctu *t = p.ctu();
        // These two values tell truncation from clamping. 0x01FF gives 255 either way, but 0x0100
        // becomes 0 when its low byte is kept and would be 255 if clamped.
        t->coefY[cs.coef_off] = 0x01FF;
        t->coefY[cs.coef_off + 1] = 0x0100;
        const u32 n = 1u << cs.log2;
        for (u32 j = 0; j < n; j++)
            for (u32 i = 0; i < n; i++)
                e.px(0, (i32)(cs.x0 + i), (i32)(cs.y0 + j)) = (u8)t->coefY[cs.coef_off + j * n + i];
        for (u32 c = 1; c <= 2; c++) {
            // A chroma plane has a quarter of the luma samples, so its offset is a quarter too: 64
            // in luma is 16 here.
            const i16 *src = (c == 1 ? t->coefCb : t->coefCr) + cs.coef_off / 4;
            for (u32 j = 0; j < n / 2; j++)
                for (u32 i = 0; i < n / 2; i++)
                    e.px(c, (i32)(cs.x0 / 2 + i), (i32)(cs.y0 / 2 + j)) = (u8)src[j * (n / 2) + i];
        }
        intra_pred(p.dec.get(), t, 0, cs.coef_off, 0);
        EXPECT_EQ(e.px(0, (i32)cs.x0, (i32)cs.y0), 255);
        EXPECT_EQ(e.px(0, (i32)cs.x0 + 1, (i32)cs.y0), 0);
        expect_pictures_equal("PCM");
    }
}

// The chroma of a CU with PCM luma but an ordinary chroma mode holds coefficient
// levels: it is predicted and gets its residual by the flags kept in the CU.
TEST_F(IntraCuTest, PcmLumaWithOrdinaryChromaPredictsChroma)
{
    struct Case {
        u32 chroma_mode;
        u8 cbf_cb, cbf_cr;
    };
    // The cases cover a residual in Cb only, in Cr only, in both and in neither.
    const Case cases[] = {{24, 1, 0}, {0, 0, 1}, {12, 1, 1}, {2, 0, 0}};
    const u32 x0 = 48, y0 = 32, coef_off = 256;  // on the CTU's top edge: the row above from the line buffers
    for (const Case &cs : cases) {
        SetUp();
        set_leaf(x0, y0, 16);
        CuInfo &cu = intra_cu(1, 4, x0, y0);
        cu.pcm_flag = 1;
        cu.iLumaIpm[0] = SVAC3D_INTRA_PCM;
        cu.iChromaIpm = cs.chroma_mode;
        cu.iPcmCbfCb = cs.cbf_cb;
        cu.iPcmCbfCr = cs.cbf_cr;
        svac3_ctu *t = p.ctu();
        // The levels are present whatever the flags say, so a clear flag must be what keeps them
        // out of the picture. 64 entries make one 8x8 chroma block.
        dc_block(t->coefCb, coef_off / 4, 64, 9);
        dc_block(t->coefCr, coef_off / 4, 64, -7);
        for (u32 j = 0; j < 16; j++)
            for (u32 i = 0; i < 16; i++) e.px(0, (i32)(x0 + i), (i32)(y0 + j)) = (u8)t->coefY[coef_off + j * 16 + i];
        model_predict(x0, y0, 16, 3, 1, cs.chroma_mode);
        if (cs.cbf_cb) model_add(x0, y0, 3, 1, dc_add(9, 24, 3));
        model_predict(x0, y0, 16, 3, 2, cs.chroma_mode);
        // Level -7 at QP 40 adds -28 to each sample: the negative intermediate values are shifted
        // arithmetically and so round down.
        if (cs.cbf_cr) model_add(x0, y0, 3, 2, dc_add(-7, 40, 3));
        intra_pred(p.dec.get(), t, 1, coef_off, 0);
        expect_pictures_equal("PCM luma");
    }
}

TEST_F(IntraCuTest, OneTransformBlockPredictsThenAddsEachComponent)
{
    struct Case {
        u32 log2, x0, y0, coef_off, luma_mode, chroma_mode;
        u8 cbf_y, cbf_cb, cbf_cr;
    };
    const Case cases[] = {
        {3, 40, 40, 64, 6, 0, 1, 0, 1},     {4, 48, 32, 256, 12, 24, 1, 1, 0}, {5, 32, 32, 0, 1, 2, 0, 1, 1},
        {4, 32, 48, 512, 30, 1, 1, 1, 1},   {3, 56, 56, 960, 18, 12, 0, 0, 0}, {4, 48, 48, 768, 59, 24, 1, 1, 1},
    };
    // The CU's record sits among garbage ones, so an index other than tu_first would be noticed.
    const u32 tu_first = 5;
    for (const Case &cs : cases) {
        SetUp();
        set_leaf(cs.x0, cs.y0, 1u << cs.log2);
        CuInfo &cu = intra_cu(3, cs.log2, cs.x0, cs.y0);
        cu.iLumaIpm[0] = cs.luma_mode;
        // Mode 0 differs from each luma mode in the table, so using any entry but the first would
        // change the prediction.
        cu.iLumaIpm[1] = cu.iLumaIpm[2] = cu.iLumaIpm[3] = 0;
        cu.iChromaIpm = cs.chroma_mode;
        cu.iTUIdx = 1;
        TuInfo &tu = p.ctu()->tuInfo[tu_first];
        tu = TuInfo{};
        tu.iTuX = cs.x0;
        tu.iTuY = cs.y0;
        tu.iLog2TuSize = (u8)cs.log2;
        tu.iCbfY = cs.cbf_y;
        tu.iCbfCb = cs.cbf_cb;
        tu.iCbfCr = cs.cbf_cr;
        const u32 n = 1u << cs.log2, nc = n / 2;
        svac3_ctu *t = p.ctu();
        dc_block(t->coefY, cs.coef_off, n * n, 300);
        dc_block(t->coefCb, cs.coef_off / 4, nc * nc, 5);
        dc_block(t->coefCr, cs.coef_off / 4, nc * nc, -4);

        model_predict(cs.x0, cs.y0, n, cs.log2, 0, cs.luma_mode);
        if (cs.cbf_y) model_add(cs.x0, cs.y0, cs.log2, 0, dc_add(300, 0, cs.log2));
        model_predict(cs.x0, cs.y0, n, cs.log2 - 1, 1, cs.chroma_mode);
        if (cs.cbf_cb) model_add(cs.x0, cs.y0, cs.log2 - 1, 1, dc_add(5, 24, cs.log2 - 1));
        model_predict(cs.x0, cs.y0, n, cs.log2 - 1, 2, cs.chroma_mode);
        if (cs.cbf_cr) model_add(cs.x0, cs.y0, cs.log2 - 1, 2, dc_add(-4, 40, cs.log2 - 1));

        intra_pred(p.dec.get(), t, 3, cs.coef_off, tu_first);
        // e.cbf is still all zero here, so a CU with a single TU has to leave the cbf map alone
        // even when its luma flag is set.
        expect_pictures_equal("one TU");
    }
}

// An 8x8 CU of four 4x4 parts whose records come in the order of a vertical then
// horizontal split (top-left, bottom-left, top-right, bottom-right): the mode of
// each part follows its position, each part sees the parts rebuilt before it, and
// the chroma pair follows the fourth part with that record's flags.
TEST_F(IntraCuTest, FourPartsInDecodingOrderThenTheirChromaPair)
{
    const u32 x0 = 40, y0 = 40, coef_off = 64, tu_first = 2;
    // The parts take four consecutive order numbers from here on in record order. That makes the
    // bottom-left part available to the top-right one, the reverse of quad-tree order.
    const u32 base = e.order_at(x0, y0);
    struct Part {
        u32 x, y;
        u8 cbf_y;
        i16 level;
    };
    // The second part has level 90 but a clear flag, so that level must not be added.
    const Part parts[] = {{40, 40, 1, 40}, {40, 44, 0, 90}, {44, 40, 1, -60}, {44, 44, 1, 25}};
    for (u32 i = 0; i < 4; i++) set_leaf_order(parts[i].x, parts[i].y, 4, base + i);
    CuInfo &cu = intra_cu(0, 3, x0, y0);
    cu.iPartMode = 3;
    // By quadrant: top-left, top-right, bottom-left, bottom-right.
    const u32 modes[] = {24, 24, 12, 18};
    std::copy(std::begin(modes), std::end(modes), cu.iLumaIpm);
    cu.iChromaIpm = 3;  // reads the row above-right: the flags of the 8x8 area show
    cu.iTUIdx = 4;
    svac3_ctu *t = p.ctu();
    for (u32 i = 0; i < 4; i++) {
        TuInfo &tu = t->tuInfo[tu_first + i];
        tu = TuInfo{};
        tu.iTuX = parts[i].x;
        tu.iTuY = parts[i].y;
        tu.iLog2TuSize = 2;
        tu.iCbfY = parts[i].cbf_y;
        // Only the fourth record's chroma flags count.
        tu.iCbfCb = i < 3;
        tu.iCbfCr = i == 3;
        // Levels are stored in record order, 16 per part, and not by quadrant: the bottom-left
        // part, second in the list, starts at 64 + 16 = 80.
        dc_block(t->coefY, coef_off + 16 * i, 16, parts[i].level);
    }
    dc_block(t->coefCb, coef_off / 4, 16, 50);
    dc_block(t->coefCr, coef_off / 4, 16, 70);

    for (u32 i = 0; i < 4; i++) {
        // Record 1 at (40, 44) gives quadrant 0 + 2 = 2 and so mode 12, while record 2 at (44, 40)
        // gives quadrant 1 and mode 24.
        const u32 quad = (parts[i].x >= x0 + 4 ? 1 : 0) + (parts[i].y >= y0 + 4 ? 2 : 0);
        model_predict(parts[i].x, parts[i].y, 4, 2, 0, modes[quad]);
        if (parts[i].cbf_y) {
            // The residual has to go in before the next part is predicted, since that part may use
            // these samples as references.
            model_add(parts[i].x, parts[i].y, 2, 0, dc_add(parts[i].level, 0, 2));
            // The map has one entry per 4x4 luma block. The part at (40, 40) in a picture 96 wide
            // has entry 10 * 24 + 10 = 250.
            e.cbf[(parts[i].y / 4) * (e.width / 4) + parts[i].x / 4] = 1;
        }
    }
    model_predict(x0, y0, 8, 2, 1, 3);
    model_predict(x0, y0, 8, 2, 2, 3);
    // Level 70 dequantises to 71679, is limited to 32767 and adds 256, so each Cr sample saturates
    // at 255. Cb gets nothing because the fourth record's Cb flag is clear.
    model_add(x0, y0, 2, 2, dc_add(70, 40, 2));

    intra_pred(p.dec.get(), t, 0, coef_off, tu_first);
    expect_pictures_equal("four parts");
}

TEST_F(IntraCuTest, CusThatMustNotWriteLeaveThePictureAlone)
{
    struct Case {
        const char *what;
        u32 tu_count, coef_off, log2;
    };
    // The luma levels of a 32x32 CTU number 1024. In the last case the offset itself is inside,
    // but 896 + 16 * 16 = 1152 passes the end.
    const Case cases[] = {
        {"no TU", 0, 0, 4},
        {"a TU count that is negative as a signed value", 0xFFFFFFFFu, 0, 4},
        {"first coefficient past the buffer", 1, 1024, 3},
        {"coefficients that would run past the buffer", 1, 896, 4},
    };
    for (const Case &cs : cases) {
        SetUp();
        set_leaf(32, 32, 1u << cs.log2);
        CuInfo &cu = intra_cu(0, cs.log2, 32, 32);
        cu.iLumaIpm[0] = 12;
        cu.iChromaIpm = 24;
        cu.iTUIdx = cs.tu_count;
        TuInfo &tu = p.ctu()->tuInfo[0];
        // The flags from garbage_tu stay set and the position is valid, so only the TU count or
        // the offset can be the reason for not writing.
        tu.iTuX = tu.iTuY = 32;
        tu.iLog2TuSize = (u8)cs.log2;
        intra_pred(p.dec.get(), p.ctu(), 0, cs.coef_off, 0);
        // Nothing was drawn into e, so p must still be as SetUp left it, and the refusal must not
        // log anything.
        expect_pictures_equal(cs.what);
    }
}

TEST(IntraCheckMode, RefusesModesAbove65OnlyInOrdinaryIntraCus)
{
    struct Case {
        const char *what;
        u32 pred_mode;
        u8 pcm;
        u32 part_mode;
        u32 luma[4];
        u32 chroma;
        u32 want;
    };
    const u32 ok = SVAC3D_OK, err = SVAC3D_ERR_CTU;
    // The four luma entries are checked whatever the part mode, as the second row shows with a bad
    // entry that a CU of one part would not use. Modes are unsigned, so -1 is a huge value and
    // fails the same upper limit.
    const Case cases[] = {
        {"every mode at its limit", MODE_INTRA, 0, 0, {65, 0, 33, 65}, 65, ok},
        {"fourth luma entry 66 in a CU of one part", MODE_INTRA, 0, 0, {0, 0, 0, 66}, 0, err},
        {"first luma entry 66", MODE_INTRA, 0, 3, {66, 0, 0, 0}, 0, err},
        {"chroma 66", MODE_INTRA, 0, 0, {0, 0, 0, 0}, 66, err},
        {"luma entry -1 as an unsigned value", MODE_INTRA, 0, 3, {0, 0xFFFFFFFFu, 0, 0}, 0, err},
        {"PCM CU with any modes", MODE_INTRA, 1, 0, {0xFFFFFFFFu, 99, 66, 1000}, 70, ok},
        {"inter CU with any modes", MODE_INTER, 0, 0, {99, 99, 99, 99}, 99, ok},
        {"skip CU with any modes", MODE_SKIP, 0, 0, {99, 0, 0, 0}, 99, ok},
    };
    for (const Case &cs : cases) {
        CuInfo cu{};
        cu.iPredMode = cs.pred_mode;
        cu.pcm_flag = cs.pcm;
        cu.iPartMode = cs.part_mode;
        std::copy(std::begin(cs.luma), std::end(cs.luma), cu.iLumaIpm);
        cu.iChromaIpm = cs.chroma;
        EXPECT_EQ(intra_pred_check_mode(&cu), cs.want) << cs.what;
    }
}

} // namespace

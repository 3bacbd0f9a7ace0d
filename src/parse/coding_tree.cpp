// Coding-tree parsing: QP groups, split decisions, children, the chroma pass of luma-only
// groups, and the leaves with their prediction data, statistics and map entries.
#include <algorithm>

#include "common/log.h"
#include "common/secmem.h"
#include "dec_obj.h"
#include "intra/ipred.h"
#include "parse/ctu_parse.h"
#include "parse/syntax.h"

// Identity up to 42 and flatter above it, so chroma QP lags a high luma QP: 50 gives 46 and 63
// gives 51.
const i32 chroma_qp_map[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                               16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                               32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 42, 43, 43, 44, 44,
                               45, 45, 46, 46, 47, 47, 48, 48, 48, 49, 49, 49, 50, 50, 50, 51};

i8 derive_chroma_qp(i32 qp_luma, i32 offset)
{
    // The clamp keeps the index inside the 64 entries. Luma QP 40 with offset 5 looks up 45 and
    // yields 43.
    const i32 c = std::clamp((i32)(i8)(qp_luma + offset), 0, 63);
    return (i8)chroma_qp_map[c];
}

namespace {

enum SplitKind { SPLIT_NONE, SPLIT_QUAD, SPLIT_BT_HOR, SPLIT_BT_VER };

// Counters of the picture's CU statistics.
constexpr u32 STAT_INTRA_4X4 = 0;
// First of four consecutive counters, one per CU size, as are the PCM, inter and skip bases below.
// A 16x16 intra CU lands in slot 2.
constexpr u32 STAT_INTRA = 1;
constexpr u32 STAT_PCM_4X4 = 5;
constexpr u32 STAT_PCM = 6;
constexpr u32 STAT_INTER = 10;
constexpr u32 STAT_SKIP = 14;

// The node flag says only that a unit may lie there; the order map then confirms that it precedes
// this node. The flag has to be tested first because it guards the index, which at the picture's
// left edge would point at another row.
bool left_available(const svac3_rec_frame_status *rfs, const svac3_tree_node *node)
{
    return node->left_avail && rfs->decode_order_map[node->unit_idx - 1] < node->decode_order;
}

bool up_available(const svac3_rec_frame_status *rfs, const svac3_tree_node *node)
{
    return node->up_avail && rfs->decode_order_map[node->unit_idx - rfs->frame_width_in_4x4] < node->decode_order;
}

// Restarts QP prediction from the left unit's stored luma QP, or from the patch QP without such a
// unit. parse_coding_tree calls it for each node at least as large as the QP group, so nested
// nodes restart it: with a group size of 256, a 16x16 node does, while its 8x8 children share the
// result.
void start_qp_group(svac3d_dec_obj *dec, const svac3_tree_node *node)
{
    svac3_sbac *sbac = dec->sbac;
    sbac->dqp_cnt = 0;
    sbac->pred_qp = left_available(&dec->rec_frame_status, node) ? dec->rec_frame_status.qp_map[node->unit_idx - 1]
                                              : dec->patch_header.patch_qp;
    if (sbac->pred_qp < 0 || sbac->pred_qp > (i32)MAX_QP)
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] assert: %s\n", "parse_coding_tree", 768,
                   "sbac->pred_qp >= 0 && sbac->pred_qp <= MAX_QP");
}

// Extended-quad splits are left out: the accepted limits (largest such node 8 samples,
// smallest side 4) never offer one, so the split-mode element never occurs either.
SplitKind parse_split_mode(svac3d_dec_obj *dec, const svac3_tree_node *node)
{
    const svac3_seq_header *sqh = &dec->sqh;
    const u32 w = node->width;
    const u32 h = node->height;
    const bool past_right = node->x + w > sqh->pic_width_in_luma;
    const bool past_bottom = node->y + h > sqh->pic_height_in_luma;
    // Nodes crossing the picture border are split without reading a flag, and before the depth
    // limit is looked at. In a picture 48 high, a 32x32 node at y 32 splits horizontally; its
    // lower half starts at 48, outside the picture, and is not parsed.
    if (past_right && past_bottom) return SPLIT_QUAD;
    if (past_right) return SPLIT_BT_VER;
    if (past_bottom) return SPLIT_BT_HOR;
    if ((u32)node->qt_depth + node->bet_depth >= sqh->max_split_times) return SPLIT_NONE;

    const u32 r = sqh->log2_max_part_ratio;
    const u32 m = 1u << sqh->log2_min_cu_size;
    // The longer side may be at most 1 << r times the shorter. With r = 1, 16x8 may be a leaf and
    // 32x8 may not.
    const bool leaf_ok = w <= h << r && h <= w << r;
    // Once a binary split has occurred on the path, quad splits are no longer offered.
    const bool quad_ok = w > 1u << sqh->min_qt_size && node->bet_depth == 0;
    bool hor_ok = false;
    bool ver_ok = false;
    if (std::max(w, h) <= 1u << sqh->max_bt_size) {
        // The ratio test is strict because halving the height doubles the ratio. With r = 1, 16x16
        // may become two 16x8 nodes, but 16x8 may not be cut to 16x4.
        hor_ok = h > m && w < h << r;
        ver_ok = w > m && h < w << r;
    }
    const u32 bt_num = (u32)hor_ok + (u32)ver_ok;

    // From here a flag is read only while more than one outcome remains, so the bits consumed
    // depend on the limits above. If neither a leaf nor a binary split is allowed, the quad split
    // is implied.
    if (quad_ok) {
        if (bt_num == 0) return !leaf_ok || decode_split_flag(dec, node) ? SPLIT_QUAD : SPLIT_NONE;
        if (decode_split_flag(dec, node)) return SPLIT_QUAD;
    } else if (bt_num == 0) {
        return SPLIT_NONE;
    }
    // A shape that may not be a leaf must split, so no flag is read for it. At least one binary
    // direction is possible here, and the direction is read only when both are.
    if (leaf_ok && !decode_bt_split_flag(dec, node)) return SPLIT_NONE;
    if (hor_ok && ver_ok) return decode_split_dir(dec->sbac, node) ? SPLIT_BT_VER : SPLIT_BT_HOR;
    return ver_ok ? SPLIT_BT_VER : SPLIT_BT_HOR;
}

// Child i of a split: position, size, map unit, decode order and coefficient offset after
// its earlier siblings, side flags open towards them, luma only when a side is 4.
void init_sub_tree_node(const svac3_rec_frame_status *rfs, const svac3_tree_node *node, SplitKind split, u32 i,
                        svac3_tree_node *child)
{
    *child = *node;
    u32 col = 0;
    u32 row = 0;
    if (split == SPLIT_QUAD) {
        child->width = (u8)(node->width / 2);
        child->height = (u8)(node->height / 2);
        child->log2_width = (u8)(node->log2_width - 1);
        child->log2_height = (u8)(node->log2_height - 1);
        child->qt_depth = (u8)(node->qt_depth + 1);
        col = i & 1;
        row = i >> 1;
    } else {
        if (split == SPLIT_BT_VER) {
            child->width = (u8)(node->width / 2);
            child->log2_width = (u8)(node->log2_width - 1);
            col = i;
        } else {
            child->height = (u8)(node->height / 2);
            child->log2_height = (u8)(node->log2_height - 1);
            row = i;
        }
        child->bet_depth = (u8)(node->bet_depth + 1);
    }
    child->x = node->x + col * child->width;
    child->y = node->y + row * child->height;
    child->unit_idx = (child->y / 4) * rfs->frame_width_in_4x4 + child->x / 4;
    // Siblings are equal in size, so the luma samples before child i are a plain product. For
    // child 2 of a 16x16 quad split that is 128 samples: 8 units in decode order and 128
    // coefficients.
    const u32 before = i * child->width * child->height;
    child->decode_order = node->decode_order + before / 16;
    child->coef_offset = node->coef_offset + (i32)before;
    // Flags are only raised here, never cleared: a child on the parent's outer edge keeps the
    // parent's flag.
    if (col) child->left_avail = 1;
    if (row) child->up_avail = 1;
    if (child->width == 4 || child->height == 4) {
        child->tree_status = TREE_L;
        // Quadrant inside the 8x8 area: a 4x4 child at (12, 8) gets 1, one at (8, 12) gets 2.
        child->part_idx = (u8)((child->x % 8 != 0) + 2 * (child->y % 8 != 0));
    }
}

// A square leaf, or the upper 32x16 half of a CTU whose lower half lies below the picture:
// this design records every CU as a square, so no other leaf can be reconstructed.
bool leaf_shape_ok(const svac3_seq_header *sqh, const svac3_ctu *ctu, const svac3_tree_node *node)
{
    if (node->width == node->height) return true;
    return node->width == ctu->CtbSizeY && node->height * 2 == ctu->CtbSizeY && node->y == ctu->yCtb &&
           ctu->yCtb + ctu->CtbSizeY > sqh->pic_height_in_luma;
}

// stat: the statistics of the open picture.
void count_cu(u32 *stat, const CuInfo *cu)
{
    const u32 size = (u32)cu->iLog2CuSize - 3;  // 8, 16, 32, 64
    // A log2 size below 3 wraps to a huge value, so this single test rejects both ends.
    if (size > 3) return;
    if (cu->iPredMode == MODE_INTRA) {
        // The caller counts at part 0 only, hence all four 4x4 parts are added at once.
        if (cu->iPartMode == 3)
            stat[cu->pcm_flag ? STAT_PCM_4X4 : STAT_INTRA_4X4] += 4;
        else
            stat[(cu->pcm_flag ? STAT_PCM : STAT_INTRA) + size] += 1;
    } else {
        stat[(cu->iPredMode == MODE_SKIP ? STAT_SKIP : STAT_INTER) + size] += 1;
    }
}

// Fills count entries of one map row; the map ends at the largest picture's unit count.
int fill_map_row(const svac3_rec_frame_status *rfs, void *map, u32 idx, i32 value, u32 count)
{
    // Zero room for an index past the end keeps the subtraction from wrapping.
    const size_t room = idx < rfs->max_4x4_num ? rfs->max_4x4_num - idx : 0;
    return sec_memset((u8 *)map + idx, room, value, count);
}

// Stores the node's results in the per-4x4 maps, one row of units at a time; a 32x16 node fills 4
// rows of 8. Later nodes read them back for QP prediction, intra mode candidates and availability,
// so this must run before the next node is parsed. The first failing fill ends it with an error,
// leaving the rows already written.
u32 parse_update_frame_level_info(svac3d_dec_obj *dec, const CuInfo *cu, const svac3_tree_node *node)
{
    static const char kFunc[] = "parse_update_frame_level_info";
    const svac3_rec_frame_status *rfs = &dec->rec_frame_status;
    const bool write_skip = dec->pic_header.picture_type != PIC_TYPE_I;
    // Units that are not intra hold -1, which parse_intra_modes raises to 0 when they serve as
    // neighbours.
    const i32 ipm = cu->iPredMode == MODE_INTRA ? (i32)(i8)cu->iLumaIpm[node->part_idx & 3] : -1;
    const u32 count = node->width / 4u;
    auto failed = [&](int line) {
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] sec func failed!\n", kFunc, line);
        return (u32)-1;
    };
    for (u32 r = 0; r < node->height / 4u; r++) {
        const u32 idx = node->unit_idx + r * rfs->frame_width_in_4x4;
        if (write_skip && fill_map_row(rfs, rfs->skip_map, idx, cu->iSkipFlag, count) != 0) return failed(490);
        if (fill_map_row(rfs, rfs->ipm_map, idx, ipm, count) != 0) return failed(494);
        if (fill_map_row(rfs, rfs->log2w_map, idx, node->log2_width, count) != 0) return failed(497);
        if (fill_map_row(rfs, rfs->log2h_map, idx, node->log2_height, count) != 0) return failed(500);
        if (fill_map_row(rfs, rfs->qp_map, idx, cu->iQPLuma, count) != 0) return failed(503);
        // The fills above have proved the row inside the map.
        std::fill_n(rfs->decode_order_map + idx, count, node->decode_order);
    }
    return SVAC3D_OK;
}

// Reads the prediction syntax as a chain in which each decision can end the parse: forced intra,
// skip, direct, then the explicit mode with its motion data. Skip and direct both take a merge
// index, but a skip CU has no coefficients parsed afterwards.
void parse_prediction(svac3d_dec_obj *dec, CuInfo *cu, const svac3_tree_node *node)
{
    svac3_sbac *sbac = dec->sbac;
    PuInfo *pu = &cu->stPuInfo[node->part_idx & 3];
    if (dec->pic_header.picture_type == PIC_TYPE_I || node->cons_mode == CONS_INTRA) {
        cu->iSkipFlag = 0;
        cu->iPredMode = MODE_INTRA;
        return;
    }
    cu->iSkipFlag = (u8)decode_skip_flag(dec, node);
    if (cu->iSkipFlag) {
        cu->iPredMode = MODE_SKIP;
        pu->iMrgFlag = 1;
        pu->iMrgIdx = decode_skip_idx(dec, sbac);
        return;
    }
    if (decode_direct_flag(sbac, node)) {
        cu->iPredMode = MODE_INTER;
        pu->iMrgFlag = 1;
        pu->iMrgIdx = decode_skip_idx(dec, sbac);
        return;
    }
    // CONS_INTRA has already returned above, so a remaining constraint means inter and no mode is
    // read.
    cu->iPredMode = node->cons_mode != CONS_NONE ? MODE_INTER : decode_pred_mode(dec, node);
    pu->iMrgFlag = 0;
    if (cu->iPredMode != MODE_INTER) return;
    const u32 refs = dec->pic_header.rpl_l0.ref_active_num;
    // With fewer than two active references there is nothing to choose, and no index is read.
    pu->iRefIdx[0] = refs >= 2 ? decode_refidx(sbac, (u8)refs) : 0;
    for (u32 comp = 0; comp < 2; comp++) {
        const i32 mag = (i32)decode_abs_mvd(sbac, comp == 0);
        // A sign follows only a non-zero magnitude: 5 with the sign set gives -5, while 0 reads no
        // sign.
        pu->iMvd[0][comp] = mag && decode_sign_mvd(sbac) ? -mag : mag;
    }
}

// Builds two candidate modes from the left and upper units, then decodes the luma mode against
// them. An unavailable neighbour counts as mode 0.
void parse_intra_modes(svac3d_dec_obj *dec, CuInfo *cu, const svac3_tree_node *node)
{
    const svac3_rec_frame_status *rfs = &dec->rec_frame_status;
    const i8 *ipm = rfs->ipm_map;
    const i32 a = left_available(rfs, node) ? std::max<i32>(ipm[node->unit_idx - 1], 0) : 0;
    const i32 b = up_available(rfs, node) ? std::max<i32>(ipm[node->unit_idx - rfs->frame_width_in_4x4], 0) : 0;
    u8 mpm[2];
    // Equal neighbours of mode 5 give the candidates 0 and 5; neighbours 7 and 3 give 3 and 7, in
    // ascending order.
    if (a == b) {
        mpm[0] = 0;
        mpm[1] = (u8)(a == 0 ? SVAC3D_INTRA_BI : a);
    } else {
        mpm[0] = (u8)std::min(a, b);
        mpm[1] = (u8)std::max(a, b);
    }
    const u32 luma = decode_intra_dir(dec, dec->sbac, mpm, 2);
    cu->iLumaIpm[node->part_idx & 3] = luma;
    // Luma-only parts read no chroma mode; parse_chroma_pass reads one for the whole group.
    if (node->tree_status != TREE_L) cu->iChromaIpm = decode_intra_dir_c(dec, dec->sbac, (u8)luma);
    cu->pcm_flag = luma == SVAC3D_INTRA_PCM;
    if (cu->pcm_flag && node->tree_status != TREE_LC)
        SVAC3D_LOG(dec, SVAC3D_LOG_ERROR, "[%s %d] assert: %s\n", "parse_coding_unit", 657,
                   "!cu->pcm_flag || dec_tree_node->tree_status == TREE_LC");
}

// Parses one leaf into the current CU record. The four 4x4 parts of an 8x8 area share that record:
// part 0 initialises it, and the others add their own modes and motion. Prediction must come
// first, since it decides whether intra modes and coefficients follow.
u32 parse_coding_unit(svac3d_dec_obj *dec, svac3_ctu *ctu, svac3_tree_node *node)
{
    CuInfo *cu = &ctu->cuInfo[ctu->iCUIdx];
    if (node->part_idx == 0) {
        const svac3_pic_header *ph = &dec->pic_header;
        cu->x0 = node->x;
        cu->y0 = node->y;
        cu->iTUIdx = 0;
        cu->iCuFlag = 0;
        // A leaf 4 wide is recorded as its 8x8 area, hence log2 size 3 with four-part mode.
        cu->iPartMode = node->width == 4 ? 3 : 0;
        cu->iLog2CuSize = node->width == 4 ? 3 : node->log2_width;
        cu->pcm_flag = 0;
        cu->iPcmCbfCb = cu->iPcmCbfCr = 0;
        // The CU starts from the group's predicted QP, and both chroma QPs are derived from it.
        cu->iQPLuma = (i8)dec->sbac->pred_qp;
        cu->iQpCb = derive_chroma_qp(cu->iQPLuma, ph->pic_cb_qp_offset);
        cu->iQpCr = derive_chroma_qp(cu->iQPLuma, ph->pic_cr_qp_offset);
    }
    parse_prediction(dec, cu, node);
    if (cu->iPredMode == MODE_INTRA) parse_intra_modes(dec, cu, node);
    if (cu->iPredMode != MODE_SKIP) {
        const u32 ret = parse_coeff_info(dec, ctu, cu, node);
        if (ret != SVAC3D_OK) return ret;
    }
    if (node->part_idx == 0) count_cu(dec->rec_frame_status.cur_frm->cu_stat, cu);
    const u32 ret = parse_update_frame_level_info(dec, cu, node);
    if (ret != SVAC3D_OK) return ret;
    // A luma-only part leaves the index alone so that its siblings and the chroma pass find the
    // same record.
    if (node->tree_status == TREE_LC) ctu->iCUIdx += 1;
    return SVAC3D_OK;
}

// The chroma of a luma-only group, parsed after its parts into the CU they filled.
u32 parse_chroma_pass(svac3d_dec_obj *dec, svac3_ctu *ctu, svac3_tree_node *node)
{
    // The node is the 8x8 parent; marking it chroma-only makes the coefficient parser take the
    // last luma part's TU size undivided for chroma.
    node->tree_status = TREE_C;
    CuInfo *cu = &ctu->cuInfo[ctu->iCUIdx];
    const u32 n = cu->iTUIdx;
    // The count indexes iLumaIpm below: 4 selects the last part, while 0 would reach before the
    // array.
    SVAC3D_ASSERT_RET(dec, n >= 1 && n <= 4, SVAC3D_ERR_CTU);
    // Read for inter CUs too, which never use the value.
    cu->iChromaIpm = decode_intra_dir_c(dec, dec->sbac, (u8)cu->iLumaIpm[n - 1]);
    const u32 ret = parse_coeff_info(dec, ctu, cu, node);
    // Restored before the result is checked, so the caller's node is the same on success and on
    // error.
    node->tree_status = TREE_LC;
    if (ret != SVAC3D_OK) return ret;
    ctu->iCUIdx += 1;
    return SVAC3D_OK;
}

} // namespace

// Walks the tree depth first: starts a QP group where due, settles the split, then parses a leaf
// or recurses into the children in order. Each child is built from its parent just before its
// turn, and an error from any level is passed straight up.
u32 parse_coding_tree(svac3d_dec_obj *dec, svac3_ctu *ctu, svac3_tree_node *node)
{
    // Guards the cuInfo access made for the leaf and for the chroma pass.
    SVAC3D_ASSERT_RET(dec, ctu->iCUIdx < MAX_CU_NUM_IN_LCU, SVAC3D_ERR_CTU);
    if (!dec->patch_header.patch_fixed_qp && (u32)node->width * node->height >= dec->pic_header.cu_qp_group_size)
        start_qp_group(dec, node);

    // A 4x4 node cannot be divided further, so no split syntax is read for it.
    const SplitKind split = node->width <= 4 && node->height <= 4 ? SPLIT_NONE : parse_split_mode(dec, node);
    if (split == SPLIT_NONE) {
        SVAC3D_ASSERT_RET(dec, leaf_shape_ok(&dec->sqh, ctu, node), SVAC3D_ERR_CTU);
        return parse_coding_unit(dec, ctu, node);
    }

    svac3_tree_node child;
    // Child 0 is built early only to learn whether the split leads to luma-only parts; the loop
    // builds it again.
    init_sub_tree_node(&dec->rec_frame_status, node, split, 0, &child);
    // True only at the node where luma and chroma part ways, so each such group gets one chroma
    // pass.
    const bool luma_only = node->tree_status == TREE_LC && child.tree_status == TREE_L;
    // One CU in four-part mode stands for an 8x8 area; luma-only parts of any larger node
    // would span several such areas that no CU record can describe.
    SVAC3D_ASSERT_RET(dec, !luma_only || (node->width == 8 && node->height == 8), SVAC3D_ERR_CTU);

    u32 cons_mode = node->cons_mode;
    // A log2 sum of 6 means 64 samples, such as 8x8. The constraint is read after the split and
    // before the children, which all receive it; other nodes hand on their own.
    if (dec->pic_header.picture_type != PIC_TYPE_I && node->log2_width + node->log2_height == 6)
        cons_mode = decode_cons_mode(dec->sbac);
    const u32 children = split == SPLIT_QUAD ? 4 : 2;
    for (u32 i = 0; i < children; i++) {
        init_sub_tree_node(&dec->rec_frame_status, node, split, i, &child);
        child.cons_mode = cons_mode;
        if (child.x >= dec->sqh.pic_width_in_luma || child.y >= dec->sqh.pic_height_in_luma) break;
        const u32 ret = parse_coding_tree(dec, ctu, &child);
        if (ret != SVAC3D_OK) return ret;
    }
    if (luma_only) return parse_chroma_pass(dec, ctu, node);
    return SVAC3D_OK;
}

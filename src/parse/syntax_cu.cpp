// Split, constraint, skip, direct, prediction-mode, merge-index, reference-index and
// motion-vector-difference elements.
#include <algorithm>

#include "dec_obj.h"
#include "parse/syntax.h"

namespace {

// The left and upper 4x4 neighbours of a node's top-left unit, when they may be read:
// the side is open and the unit was decoded earlier in this picture (not-yet-decoded
// units hold 0xFFFFFFFF, which never compares below).
struct Neighbours {
    bool left = false;
    bool up = false;
    u32 l = 0;
    u32 u = 0;
};

// Unit indices run in raster order over the picture, so the left neighbour is one back and the
// upper one a full row back: with 480 units per row, unit 965 has 964 on its left and 485 above.
// An index stays 0 for a closed side, so callers test the flag before they read a map.
Neighbours neighbours(const svac3_rec_frame_status *rfs, const svac3_tree_node *node)
{
    Neighbours n;
    if (node->left_avail) {
        n.l = node->unit_idx - 1;
        n.left = rfs->decode_order_map[n.l] < node->decode_order;
    }
    if (node->up_avail) {
        n.u = node->unit_idx - rfs->frame_width_in_4x4;
        n.up = rfs->decode_order_map[n.u] < node->decode_order;
    }
    return n;
}

// Neighbours smaller than the node across the shared edge.
u32 split_count(const svac3_rec_frame_status *rfs, const svac3_tree_node *node)
{
    const Neighbours n = neighbours(rfs, node);
    // The left neighbour is compared by height and the upper one by width, because those are the
    // lengths along the shared edge. Equal size does not count. A 32x32 node beside a 16-high left
    // unit and below a 32-wide upper unit gives 1; the result lies in 0..2 and is used directly as
    // a context offset.
    return (u32)(n.left && rfs->log2h_map[n.l] < node->log2_height) +
           (u32)(n.up && rfs->log2w_map[n.u] < node->log2_width);
}

u32 size_sum(const svac3_tree_node *node) { return (u32)node->log2_width + node->log2_height; }

} // namespace

u32 decode_split_flag(svac3d_dec_obj *dec, const svac3_tree_node *node)
{
    svac3_sbac *sbac = dec->sbac;
    const u32 smaller = split_count(&dec->rec_frame_status, node);
    return decode_sbac_bin(sbac, &sbac->ctx_models[CTX_SPLIT_FLAG + smaller]);
}

u32 decode_bt_split_flag(svac3d_dec_obj *dec, const svac3_tree_node *node)
{
    svac3_sbac *sbac = dec->sbac;
    const u32 s = size_sum(node);
    // The sum of the log2 sides is the log2 of the area, so larger nodes take the earlier
    // contexts: 64x64 gives 12 and class 0, 32x32 gives 10 and class 3, 16x16 gives 8 and class 6.
    // Steps of 3 leave room for the neighbour count 0..2, nine contexts in all.
    const u32 size_class = s >= 11 ? 0 : s >= 9 ? 3 : 6;
    const u32 smaller = split_count(&dec->rec_frame_status, node);
    return decode_sbac_bin(sbac, &sbac->ctx_models[CTX_BT_SPLIT_FLAG + size_class + smaller]);
}

u32 decode_split_mode(svac3d_dec_obj *dec, const svac3_tree_node *node)
{
    svac3_sbac *sbac = dec->sbac;
    const u32 smaller = split_count(&dec->rec_frame_status, node);
    return decode_sbac_bin(sbac, &sbac->ctx_models[CTX_SPLIT_MODE + smaller]);
}

u32 decode_split_dir(svac3_sbac *sbac, const svac3_tree_node *node)
{
    u32 k;
    // The 64x128 and 128x64 nodes have contexts of their own and must be tested first, or the
    // general tall and wide cases below would take them as 2 and 1.
    if (node->log2_width == 6 && node->log2_height == 7)
        k = 3;
    else if (node->log2_width == 7 && node->log2_height == 6)
        k = 4;
    else if (node->log2_width == node->log2_height)
        k = 0;
    else
        k = node->log2_width > node->log2_height ? 1 : 2;
    return decode_sbac_bin(sbac, &sbac->ctx_models[CTX_SPLIT_DIR + k]);
}

u32 decode_cons_mode(svac3_sbac *sbac)
{
    return decode_sbac_bin(sbac, &sbac->ctx_models[CTX_CONS_MODE]) ? CONS_INTRA : CONS_INTER;
}

u32 decode_skip_flag(svac3d_dec_obj *dec, const svac3_tree_node *node)
{
    svac3_sbac *sbac = dec->sbac;
    // Context 3 is for nodes of fewer than 64 samples, such as 4x8 with sum 5; their neighbours
    // are not looked at. Larger nodes use 0..2.
    u32 c = 3;
    if (size_sum(node) >= 6) {
        const svac3_rec_frame_status *rfs = &dec->rec_frame_status;
        const Neighbours n = neighbours(rfs, node);
        // The parser writes only 0 and 1; testing for non-zero keeps the index inside
        // the skip contexts whatever the map holds.
        c = (u32)(n.left && rfs->skip_map[n.l] != 0) + (u32)(n.up && rfs->skip_map[n.u] != 0);
    }
    return decode_sbac_bin(sbac, &sbac->ctx_models[CTX_SKIP_FLAG + c]);
}

u32 decode_direct_flag(svac3_sbac *sbac, const svac3_tree_node *node)
{
    // Context 0 covers nodes of at least 64 samples with no side above 64: 8x8 has sum 6 and takes
    // 0, while 4x8 and 128x64 take 1.
    const bool small_or_large = size_sum(node) < 6 || node->log2_width > 6 || node->log2_height > 6;
    return decode_sbac_bin(sbac, &sbac->ctx_models[CTX_DIRECT_FLAG + (small_or_large ? 1 : 0)]);
}

u32 decode_pred_mode(svac3d_dec_obj *dec, const svac3_tree_node *node)
{
    svac3_sbac *sbac = dec->sbac;
    const svac3_rec_frame_status *rfs = &dec->rec_frame_status;
    const Neighbours n = neighbours(rfs, node);
    // The map is signed and is filled with 0xFF, that is -1, at the start of a picture, so a value
    // of 0 or more marks a unit with an intra mode.
    const u32 n_intra = (u32)(n.left && rfs->ipm_map[n.l] >= 0) + (u32)(n.up && rfs->ipm_map[n.u] >= 0);
    u32 c;
    if (n_intra > 0) {
        c = n_intra;
    } else {
        const u32 s = size_sum(node);
        // Contexts 1 and 2 belong to the intra count, so the size classes use the numbers around
        // them: 32x32 (sum 10) takes 0, 16x16 (8) takes 3 and 8x8 (6) takes 4.
        c = s >= 9 ? 0 : s >= 7 ? 3 : 4;
    }
    return decode_sbac_bin(sbac, &sbac->ctx_models[CTX_PRED_MODE + c]) ? MODE_INTRA : MODE_INTER;
}

u32 decode_skip_idx(svac3d_dec_obj *, svac3_sbac *sbac)
{
    return decode_sbac_bin(sbac, &sbac->ctx_models[CTX_SKIP_IDX]) ? 0 : 3;
}

u32 decode_refidx(svac3_sbac *sbac, u8 ref_num)
{
    // With one reference there is nothing to choose and no bin is read. The test also keeps a
    // count of 0 from wrapping in the subtraction below.
    if (ref_num <= 1) return 0;
    svac3_ctx_model *ctx = &sbac->ctx_models[CTX_REFIDX];
    // The first two bins have their own contexts and later ones share the third. Four references
    // give a run limit of 3.
    return decode_zero_run(sbac, (u32)ref_num - 1, [ctx](u32 i) { return &ctx[std::min(i, 2u)]; });
}

u32 decode_abs_mvd(svac3_sbac *sbac, u32 hor)
{
    svac3_ctx_model *ctx = &sbac->ctx_models[hor ? CTX_MVD_HOR : CTX_MVD_VER];
    // Magnitudes 0, 1 and 2 are a run of 1 bins closed by a 0; three 1 bins lead to the escape
    // code.
    for (u32 i = 0; i < 3; i++)
        if (!decode_sbac_bin(sbac, &ctx[i])) return i;
    const u64 parity = decode_sbac_bypass(sbac);
    // The escape holds the parity first and then half the rest: parity 1 and a suffix of 4 give 3
    // + 1 + 8 = 12. The sum is 64 bits wide so that doubling a large suffix cannot wrap below the
    // limit before it is clamped.
    const u64 mag = 3 + parity + 2 * (u64)decode_eg0_bypass(sbac);
    return mag > MAX_ABS_MVD ? MAX_ABS_MVD : (u32)mag;
}

u32 decode_sign_mvd(svac3_sbac *sbac) { return decode_sbac_bypass(sbac); }

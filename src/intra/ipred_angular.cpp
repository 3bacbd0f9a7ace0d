/*
 * Predicts angular blocks by projecting each sample along the mode's direction onto the row above
 * or the column to the left and interpolating there with four taps. A displacement is a multiple
 * of dx or dy in 1/1024 sample: the bits from 10 up give the whole-sample offset and the five
 * below them the 1/32 phase. Modes that read one side first copy it into an extended array, while
 * modes between the two sides choose a side per sample. The filter type depends on the component,
 * the block size and the distance from the reference. The sized entry points at the end just
 * instantiate these templates.
 */
#include "intra/ipred_angular.h"

#include <algorithm>

// clang-format off
const i32 I_INTRA_PRED_DX_DY[66][2] = {
    {0, 0}, {0, 0}, {0, 0}, {2816, 372}, {2048, 512}, {1408, 744},
    {1024, 1024}, {744, 1408}, {512, 2048}, {372, 2816}, {256, 4096}, {128, 8192},
    {0, 0}, {128, 8192}, {256, 4096}, {372, 2816}, {512, 2048}, {744, 1408},
    {1024, 1024}, {1408, 744}, {2048, 512}, {2816, 372}, {4096, 256}, {8192, 128},
    {0, 0}, {8192, 128}, {4096, 256}, {2816, 372}, {2048, 512}, {1408, 744},
    {1024, 1024}, {744, 1408}, {512, 2048}, {0, 0}, {2340, 448}, {1640, 640},
    {1168, 898}, {898, 1168}, {640, 1640}, {448, 2340}, {320, 3276}, {192, 5460},
    {64, 16384}, {32, 32768}, {32, 32768}, {64, 16384}, {192, 5460}, {320, 3276},
    {448, 2340}, {640, 1640}, {898, 1168}, {1168, 898}, {1640, 640}, {2340, 448},
    {3276, 320}, {5460, 192}, {16384, 64}, {32768, 32}, {32768, 32}, {16384, 64},
    {5460, 192}, {3276, 320}, {2340, 448}, {1640, 640}, {1168, 898}, {898, 1168},
};
// The second index is the phase and the third the tap. Phase 0 is not a plain copy here: set 1
// starts with 23, 82, 21, 2, so even a whole-sample displacement smooths the reference.
const i16 s_intra_pred_adi[3][32][4] = {
    {
        {32, 64, 32, 0}, {31, 63, 33, 1}, {30, 62, 34, 2}, {29, 61, 35, 3},
        {28, 60, 36, 4}, {27, 59, 37, 5}, {26, 58, 38, 6}, {25, 57, 39, 7},
        {24, 56, 40, 8}, {23, 55, 41, 9}, {22, 54, 42, 10}, {21, 53, 43, 11},
        {20, 52, 44, 12}, {19, 51, 45, 13}, {18, 50, 46, 14}, {17, 49, 47, 15},
        {16, 48, 48, 16}, {15, 47, 49, 17}, {14, 46, 50, 18}, {13, 45, 51, 19},
        {12, 44, 52, 20}, {11, 43, 53, 21}, {10, 42, 54, 22}, {9, 41, 55, 23},
        {8, 40, 56, 24}, {7, 39, 57, 25}, {6, 38, 58, 26}, {5, 37, 59, 27},
        {4, 36, 60, 28}, {3, 35, 61, 29}, {2, 34, 62, 30}, {1, 33, 63, 31},
    },
    {
        {23, 82, 21, 2}, {21, 82, 23, 2}, {19, 82, 25, 2}, {18, 81, 27, 2},
        {16, 80, 30, 2}, {15, 79, 32, 2}, {13, 78, 35, 2}, {12, 77, 37, 2},
        {11, 75, 40, 2}, {10, 74, 42, 2}, {9, 72, 45, 2}, {8, 70, 47, 3},
        {7, 68, 50, 3}, {6, 67, 52, 3}, {6, 64, 54, 4}, {5, 62, 57, 4},
        {4, 60, 60, 4}, {4, 57, 62, 5}, {4, 54, 64, 6}, {3, 52, 67, 6},
        {3, 50, 68, 7}, {3, 47, 70, 8}, {2, 45, 72, 9}, {2, 42, 74, 10},
        {2, 40, 75, 11}, {2, 37, 77, 12}, {2, 35, 78, 13}, {2, 32, 79, 15},
        {2, 30, 80, 16}, {2, 27, 81, 18}, {2, 25, 82, 19}, {2, 23, 82, 21},
    },
    {
        {11, 106, 12, -1}, {9, 105, 15, -1}, {7, 105, 18, -2}, {6, 103, 21, -2},
        {4, 102, 25, -3}, {2, 100, 29, -3}, {1, 99, 32, -4}, {0, 96, 36, -4},
        {-1, 94, 39, -4}, {-2, 92, 43, -5}, {-3, 89, 47, -5}, {-4, 86, 51, -5},
        {-4, 83, 55, -6}, {-5, 80, 59, -6}, {-5, 77, 62, -6}, {-6, 74, 66, -6},
        {-6, 70, 70, -6}, {-6, 66, 74, -6}, {-6, 62, 77, -5}, {-6, 59, 80, -5},
        {-6, 55, 83, -4}, {-5, 51, 86, -4}, {-5, 47, 89, -3}, {-5, 43, 92, -2},
        {-4, 39, 94, -1}, {-4, 36, 96, 0}, {-4, 32, 99, 1}, {-3, 29, 100, 2},
        {-3, 25, 102, 4}, {-2, 21, 103, 6}, {-2, 18, 105, 7}, {-1, 15, 105, 9},
    },
};
// Phase 0 is 0, 64, 0, 0, so with this set a whole-sample displacement copies the reference sample
// unchanged.
const i16 s_intra_pred_adi_add[32][4] = {
    {0, 64, 0, 0}, {-1, 63, 2, 0}, {-2, 62, 4, 0}, {-2, 60, 7, -1},
    {-2, 58, 10, -2}, {-3, 57, 12, -2}, {-4, 56, 14, -2}, {-4, 55, 15, -2},
    {-4, 54, 16, -2}, {-5, 53, 18, -2}, {-6, 52, 20, -2}, {-6, 49, 24, -3},
    {-6, 46, 28, -4}, {-5, 44, 29, -4}, {-4, 42, 30, -4}, {-4, 39, 33, -4},
    {-4, 36, 36, -4}, {-4, 33, 39, -4}, {-4, 30, 42, -4}, {-4, 29, 44, -5},
    {-4, 28, 46, -6}, {-3, 24, 49, -6}, {-2, 20, 52, -6}, {-2, 18, 53, -5},
    {-2, 16, 54, -4}, {-2, 15, 55, -4}, {-2, 14, 56, -4}, {-2, 12, 57, -3},
    {-2, 10, 58, -2}, {-1, 7, 60, -2}, {0, 4, 62, -2}, {0, 2, 63, -1},
};
// clang-format on

u8 intra_ang_filter_type(u32 comp, u32 n, u32 d)
{
    // Chroma keeps the sharper filter for two rows or columns next to the reference.
    const u8 near = comp ? (d < 2) : (d < 1);
    // Small blocks, meaning 4x4 of any component and 8x8 luma, use type 2 near the reference and
    // type 1 beyond it; larger ones use 1 and 0. For 8x8 chroma, rows 0 and 1 get type 1 and rows
    // 2 to 7 get type 0.
    return (n == 4 || (n == 8 && comp == 0)) ? (u8)(near + 1) : near;
}

namespace {

// One phase's taps with the rounding and shift that match their sum; t points into the constant
// tables and owns nothing.
struct Taps {
    const i16 *t;
    i32 rnd;
    i32 shift;
};

// The shift has to follow the set: the add set sums to 64 and needs 6 bits, the others sum to 128
// and need 7. Type 1 maps to set 2 and type 0 to set 1, so the type is not the set index. The
// phase must be 0..31.
inline Taps taps_of(u8 type, i32 phase)
{
    if (type == 2) return {s_intra_pred_adi_add[phase], 32, 6};
    return {s_intra_pred_adi[type == 1 ? 2 : 1][phase], 64, 7};
}

// The clamp is needed because some taps are negative. With type 2 at phase 16 the taps are -4, 36,
// 36, -4, so inner samples of 255 between outer zeros give (18360 + 32) >> 6 = 287, stored as 255.
inline u8 apply(const Taps &k, i32 r0, i32 r1, i32 r2, i32 r3)
{
    const i32 sum = k.t[0] * r0 + k.t[1] * r1 + k.t[2] * r2 + k.t[3] * r3;
    return (u8)std::clamp((sum + k.rnd) >> k.shift, 0, 255);
}

// count samples, sample x from src[x .. x + 3]; taps in tap order (forward) or
// reversed, as the two-sided families read them.
template <bool reversed>
inline void fir4(const u8 *src, const Taps &k, i32 count, u8 *dst)
{
    // Tap 0 belongs to the sample farthest along the direction of travel. One-sided families move
    // to higher indices as the displacement grows, two-sided ones to lower indices, so the latter
    // need the taps mirrored over the ascending source.
    const i32 c0 = k.t[reversed ? 3 : 0], c1 = k.t[reversed ? 2 : 1];
    const i32 c2 = k.t[reversed ? 1 : 2], c3 = k.t[reversed ? 0 : 3];
    for (i32 x = 0; x < count; x++) {
        const i32 sum = c0 * src[x] + c1 * src[x + 1] + c2 * src[x + 2] + c3 * src[x + 3];
        dst[x] = (u8)std::clamp((sum + k.rnd) >> k.shift, 0, 255);
    }
}

// ext[t] = ref[min(t - 1, M)] for every index a one-sided kernel with displacement
// step d can reach, so that its rows need no limit test. Sized for the largest
// step of the direction table.
template <int N>
struct Extended {
    // Last valid index of a reference array, which holds 2N samples after its corner.
    static constexpr i32 M = 2 * N - 1;
    u8 ext[((32768 * N) >> 10) + N + 3];

    Extended(const u8 *ref, i32 d)
    {
        // The last row or column starts at (d * N) >> 10, and its last sample reads N + 2 entries
        // further on, hence need entries in total. For N = 4 and d = 2816 that is 11 + 4 + 3 = 18:
        // the first 9 come from ref[-1 .. 7] and the other 9 repeat ref[7]. Entries past need stay
        // unwritten, so an instance serves only the step it was built with.
        const i32 need = ((d * N) >> 10) + N + 3;
        const i32 direct = std::min(need, M + 2);
        std::copy(ref - 1, ref - 1 + direct, ext);
        std::fill(ext + direct, ext + need, ref[M]);
    }
};

// Rows j project onto top at base + i, each row with its own displacement.
template <int N>
void ang_top(i32 comp, i32 mode, const u8 *top, u32 stride, u8 *dst)
{
    // Row j lies j + 1 rows below the reference, hence the factor. In mode 3, dx is 2816, so row 0
    // moves 2.75 samples: base 2 and phase 24. Since ext is shifted by one entry, fir4 then starts
    // at top[1] and puts its second tap on top[2].
    const i32 dx = I_INTRA_PRED_DX_DY[mode][0];
    const Extended<N> e(top, dx);
    const ptrdiff_t s = stride;
    for (i32 j = 0; j < N; j++) {
        const i32 o = dx * (j + 1);
        const Taps k = taps_of(intra_ang_filter_type((u32)comp, N, (u32)j), (o >> 5) & 31);
        fir4<false>(e.ext + (o >> 10), k, N, dst + j * s);
    }
}

// The transpose of ang_top: columns i project onto left.
template <int N>
void ang_left(i32 comp, i32 mode, const u8 *left, u32 stride, u8 *dst)
{
    const i32 dy = I_INTRA_PRED_DX_DY[mode][1];
    const Extended<N> e(left, dy);
    // fir4 writes consecutive bytes, so each column is built as a row of this scratch block and
    // transposed into dst afterwards.
    u8 cols[N][N];
    for (i32 i = 0; i < N; i++) {
        const i32 o = dy * (i + 1);
        const Taps k = taps_of(intra_ang_filter_type((u32)comp, N, (u32)i), (o >> 5) & 31);
        fir4<false>(e.ext + (o >> 10), k, N, cols[i]);
    }
    const ptrdiff_t s = stride;
    for (i32 j = 0; j < N; j++)
        for (i32 i = 0; i < N; i++) dst[j * s + i] = cols[i][j];
}

// Toward the above-left: sample (i, j) reads left when its column's vertical
// displacement stays within row j, else top. Columns reading left form a prefix
// of each row, since the displacement grows with the column. The filter type
// follows the row (by_column false) or the column (true); indices stay within
// -3 .. N, so none needs the limit.
template <int N, bool by_column>
void ang_both(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    constexpr i32 M = 2 * N - 1;
    const i32 dx = I_INTRA_PRED_DX_DY[mode][0];
    const i32 dy = I_INTRA_PRED_DX_DY[mode][1];
    // Both projections are worked out for every index up front: base_y and phase_y belong to a
    // column that reads left, base_x and phase_x to a row that reads top. In mode 15 with N = 4,
    // dy = 2816 gives base_y[0] = 2 and base_y[1] = 5, so only column 0 reads left, and only in
    // rows 2 and 3.
    i32 base_y[N], base_x[N];
    u8 phase_y[N], phase_x[N], type[N];
    for (i32 k = 0; k < N; k++) {
        const i32 oy = dy * (k + 1), ox = dx * (k + 1);
        base_y[k] = oy >> 10;
        phase_y[k] = (u8)((oy >> 5) & 31);
        base_x[k] = ox >> 10;
        phase_x[k] = (u8)((ox >> 5) & 31);
        type[k] = intra_ang_filter_type((u32)comp, N, (u32)k);
    }
    // The first near_count rows or columns take the near filter, the rest far.
    const u8 far = type[N - 1];
    // The type changes at most once along the block, so this count comes to 1 for luma and 2 for
    // chroma, and type[0] stands for the whole near group.
    i32 near_count = 0;
    while (near_count < N && type[near_count] != far) near_count++;

    // Left part, by column: row j reads left[q - 2 .. q + 1] with q = j - base_y.
    u8 cols[N][N];
    // Only rows from base_y[i] down are written to cols[i]. The entries above stay uninitialised,
    // and the merge below must not read them.
    for (i32 i = 0; i < N; i++) {
        const i32 jb = base_y[i];
        // The projection passes the block's bottom before meeting the left column, so this column
        // comes wholly from top.
        if (jb >= N) continue;
        // A column run can hold only one filter. When the type follows the column that is exact;
        // when it follows the row, the whole run takes the far filter and the loop below
        // recomputes its near rows.
        fir4<true>(left - 2, taps_of(by_column ? type[i] : far, phase_y[i]), N - jb, cols[i] + jb);
        if (!by_column) {
            const Taps k = taps_of(type[0], phase_y[i]);
            for (i32 j = jb; j < near_count; j++) {
                const i32 q = j - jb;
                cols[i][j] = apply(k, left[q + 1], left[q], left[q - 1], left[q - 2]);
            }
        }
    }
    const ptrdiff_t s = stride;
    // This count carries over from row to row: base_y does not decrease with the column, so a
    // column that has begun to read left keeps doing so in later rows.
    i32 l = 0;  // columns of row j that read left
    for (i32 j = 0; j < N; j++) {
        while (l < N && base_y[l] <= j) l++;
        u8 *row = dst + j * s;
        for (i32 i = 0; i < l; i++) row[i] = cols[i][j];
        // The whole row came from left, so there is no top part to filter.
        if (l == N) continue;
        // Top part: column i reads top[pos - 2 .. pos + 1] with pos = i - base_x.
        fir4<true>(top + (l - base_x[j] - 2), taps_of(by_column ? far : type[j], phase_x[j]), N - l, row + l);
        // The mirror case of the near-row fix above: the row run used the far filter, so columns
        // still inside the near group are recomputed one at a time. Columns before l came from
        // left with their own type already.
        if (by_column) {
            for (i32 i = l; i < near_count; i++)
                row[i] = svac3_intra_ang_pel(top, (i16)(i - base_x[j]), M, type[i], phase_x[j]);
        }
    }
}

} // namespace

u8 svac3_intra_ang_pel(const u8 *ref, i16 pos, u32 max, u8 type, u8 phase)
{
    // The limit is made signed before the comparisons. Positions just before the block are
    // negative, and as unsigned values they would compare as huge and be replaced by max instead
    // of reading the corner entries.
    const i32 m = (i32)max;
    return apply(taps_of(type, phase), ref[std::min(pos + 1, m)], ref[std::min<i32>(pos, m)],
                 ref[std::min(pos - 1, m)], ref[std::min(pos - 2, m)]);
}

void svac3_intra_ang3pred4(i32 comp, i32 mode, const u8 *top, u32 stride, u8 *dst)
{
    ang_top<4>(comp, mode, top, stride, dst);
}

void svac3_intra_ang3pred8(i32 comp, i32 mode, const u8 *top, u32 stride, u8 *dst)
{
    ang_top<8>(comp, mode, top, stride, dst);
}

void svac3_intra_ang3pred16(i32 comp, i32 mode, const u8 *top, u32 stride, u8 *dst)
{
    ang_top<16>(comp, mode, top, stride, dst);
}

void svac3_intra_ang3pred32(i32 comp, i32 mode, const u8 *top, u32 stride, u8 *dst)
{
    ang_top<32>(comp, mode, top, stride, dst);
}

void svac3_intra_ang25pred4(i32 comp, i32 mode, const u8 *left, u32 stride, u8 *dst)
{
    ang_left<4>(comp, mode, left, stride, dst);
}

void svac3_intra_ang25pred8(i32 comp, i32 mode, const u8 *left, u32 stride, u8 *dst)
{
    ang_left<8>(comp, mode, left, stride, dst);
}

void svac3_intra_ang25pred16(i32 comp, i32 mode, const u8 *left, u32 stride, u8 *dst)
{
    ang_left<16>(comp, mode, left, stride, dst);
}

void svac3_intra_ang25pred32(i32 comp, i32 mode, const u8 *left, u32 stride, u8 *dst)
{
    ang_left<32>(comp, mode, left, stride, dst);
}

// In this family the filter type follows the row.
void svac3_intra_ang13pred4(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    ang_both<4, false>(comp, mode, top, left, stride, dst);
}

void svac3_intra_ang13pred8(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    ang_both<8, false>(comp, mode, top, left, stride, dst);
}

void svac3_intra_ang13pred16(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    ang_both<16, false>(comp, mode, top, left, stride, dst);
}

void svac3_intra_ang13pred32(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    ang_both<32, false>(comp, mode, top, left, stride, dst);
}

// In this family the filter type follows the column.
void svac3_intra_ang18pred4(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    ang_both<4, true>(comp, mode, top, left, stride, dst);
}

void svac3_intra_ang18pred8(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    ang_both<8, true>(comp, mode, top, left, stride, dst);
}

void svac3_intra_ang18pred16(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    ang_both<16, true>(comp, mode, top, left, stride, dst);
}

void svac3_intra_ang18pred32(i32 comp, i32 mode, const u8 *top, const u8 *left, u32 stride, u8 *dst)
{
    ang_both<32, true>(comp, mode, top, left, stride, dst);
}

/*
 * Predicts square intra blocks of 4 to 32 samples a side from the row above and the column to the
 * left. intra_avail decides from the CTU's position and the decode order which neighbours may be
 * read, intra_refs copies those into two padded edge arrays, and intra_predict fills the block
 * from these arrays alone. Angular modes project each sample onto an edge with 1/32 sample
 * precision and apply a 4-tap filter there. No state is kept between calls, so the result depends
 * only on the arguments.
 */
#include "svac3w/intra_model.h"

#include <algorithm>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace svac3w {

namespace {

constexpr uint32_t kCtu = 32;

// Indexed by mode: the horizontal shift per row, then the vertical shift per column, in 1/1024
// sample. 1024 with 1024 is the exact diagonal, and in the angular pairs the two values multiply
// to about 2^20, each being the inverse slope of the other. Zero pairs belong to modes that use no
// angle, and to mode 33, which family_of rejects.
constexpr int32_t kDxDy[66][2] = {
    {0, 0},         {0, 0},         {0, 0},        {2816, 372},  {2048, 512},   {1408, 744},   {1024, 1024},
    {744, 1408},    {512, 2048},    {372, 2816},   {256, 4096},  {128, 8192},   {0, 0},        {128, 8192},
    {256, 4096},    {372, 2816},    {512, 2048},   {744, 1408},  {1024, 1024},  {1408, 744},   {2048, 512},
    {2816, 372},    {4096, 256},    {8192, 128},   {0, 0},       {8192, 128},   {4096, 256},   {2816, 372},
    {2048, 512},    {1408, 744},    {1024, 1024},  {744, 1408},  {512, 2048},   {0, 0},        {2340, 448},
    {1640, 640},    {1168, 898},    {898, 1168},   {640, 1640},  {448, 2340},   {320, 3276},   {192, 5460},
    {64, 16384},    {32, 32768},    {32, 32768},   {64, 16384},  {192, 5460},   {320, 3276},   {448, 2340},
    {640, 1640},    {898, 1168},    {1168, 898},   {1640, 640},  {2340, 448},   {3276, 320},   {5460, 192},
    {16384, 64},    {32768, 32},    {32768, 32},   {16384, 64},  {5460, 192},   {3276, 320},   {2340, 448},
    {1640, 640},    {1168, 898},    {898, 1168}};

// Sets 1 and 2 of the 128-sum filters, then the 64-sum one, per 1/32 phase.
constexpr int16_t kAdi1[32][4] = {
    {23, 82, 21, 2}, {21, 82, 23, 2}, {19, 82, 25, 2}, {18, 81, 27, 2}, {16, 80, 30, 2}, {15, 79, 32, 2},
    {13, 78, 35, 2}, {12, 77, 37, 2}, {11, 75, 40, 2}, {10, 74, 42, 2}, {9, 72, 45, 2},  {8, 70, 47, 3},
    {7, 68, 50, 3},  {6, 67, 52, 3},  {6, 64, 54, 4},  {5, 62, 57, 4},  {4, 60, 60, 4},  {4, 57, 62, 5},
    {4, 54, 64, 6},  {3, 52, 67, 6},  {3, 50, 68, 7},  {3, 47, 70, 8},  {2, 45, 72, 9},  {2, 42, 74, 10},
    {2, 40, 75, 11}, {2, 37, 77, 12}, {2, 35, 78, 13}, {2, 32, 79, 15}, {2, 30, 80, 16}, {2, 27, 81, 18},
    {2, 25, 82, 19}, {2, 23, 82, 21}};
// The outer taps can be negative, so a filtered value may leave the 8-bit range and has to be
// clipped.
constexpr int16_t kAdi2[32][4] = {
    {11, 106, 12, -1}, {9, 105, 15, -1}, {7, 105, 18, -2}, {6, 103, 21, -2}, {4, 102, 25, -3}, {2, 100, 29, -3},
    {1, 99, 32, -4},   {0, 96, 36, -4},  {-1, 94, 39, -4}, {-2, 92, 43, -5}, {-3, 89, 47, -5}, {-4, 86, 51, -5},
    {-4, 83, 55, -6},  {-5, 80, 59, -6}, {-5, 77, 62, -6}, {-6, 74, 66, -6}, {-6, 70, 70, -6}, {-6, 66, 74, -6},
    {-6, 62, 77, -5},  {-6, 59, 80, -5}, {-6, 55, 83, -4}, {-5, 51, 86, -4}, {-5, 47, 89, -3}, {-5, 43, 92, -2},
    {-4, 39, 94, -1},  {-4, 36, 96, 0},  {-4, 32, 99, 1},  {-3, 29, 100, 2}, {-3, 25, 102, 4}, {-2, 21, 103, 6},
    {-2, 18, 105, 7},  {-1, 15, 105, 9}};
// Phase 0 returns the sample unchanged, (64 * p + 32) >> 6 = p, whereas both 128-sum sets smooth
// even at a whole sample position.
constexpr int16_t kAdiAdd[32][4] = {
    {0, 64, 0, 0},    {-1, 63, 2, 0},   {-2, 62, 4, 0},   {-2, 60, 7, -1},  {-2, 58, 10, -2}, {-3, 57, 12, -2},
    {-4, 56, 14, -2}, {-4, 55, 15, -2}, {-4, 54, 16, -2}, {-5, 53, 18, -2}, {-6, 52, 20, -2}, {-6, 49, 24, -3},
    {-6, 46, 28, -4}, {-5, 44, 29, -4}, {-4, 42, 30, -4}, {-4, 39, 33, -4}, {-4, 36, 36, -4}, {-4, 33, 39, -4},
    {-4, 30, 42, -4}, {-4, 29, 44, -5}, {-4, 28, 46, -6}, {-3, 24, 49, -6}, {-2, 20, 52, -6}, {-2, 18, 53, -5},
    {-2, 16, 54, -4}, {-2, 15, 55, -4}, {-2, 14, 56, -4}, {-2, 12, 57, -3}, {-2, 10, 58, -2}, {-1, 7, 60, -2},
    {0, 4, 62, -2},   {0, 2, 63, -1}};

// kAng3 and kAng25 read a single edge, the top row or the left column; kAng13 and kAng18 lie
// between vertical and horizontal and read both.
enum class Family { kDc, kPlane, kBilinear, kVertical, kHorizontal, kAng3, kAng25, kAng13, kAng18 };

Family family_of(uint32_t mode)
{
    if (mode == 0) return Family::kDc;
    if (mode == 1) return Family::kPlane;
    if (mode == 2) return Family::kBilinear;
    if (mode == 12) return Family::kVertical;
    if (mode == 24) return Family::kHorizontal;
    if ((mode >= 3 && mode <= 11) || (mode >= 34 && mode <= 43)) return Family::kAng3;
    if ((mode >= 25 && mode <= 32) || (mode >= 58 && mode <= 65)) return Family::kAng25;
    if ((mode >= 13 && mode <= 17) || (mode >= 44 && mode <= 50)) return Family::kAng13;
    if ((mode >= 18 && mode <= 23) || (mode >= 51 && mode <= 57)) return Family::kAng18;
    throw std::invalid_argument("svac3w: an intra mode without a predictor");
}

// Gives the smallest k with 2^k >= n, which is the exact logarithm for the power-of-two sizes
// intra_refs lets through.
uint32_t log2_of(uint32_t n)
{
    uint32_t k = 0;
    while ((1u << k) < n) k++;
    return k;
}

uint8_t clip8(int32_t v) { return (uint8_t)std::clamp(v, 0, 255); }

// The filter of a row or column at distance d from its reference.
struct Taps {
    const int16_t *t;
    int32_t round;
    int shift;
};

// Picks a sharper filter close to the reference and for small blocks. Near means the first line in
// luma and the first two in chroma; 4x4 blocks and luma 8x8 move up one type. Luma 8x8 thus uses
// kAdiAdd at distance 0 and kAdi2 from there on, while luma 16x16 uses kAdi2 at distance 0 and
// kAdi1 beyond.
Taps taps_of(uint32_t c, uint32_t n, uint32_t d, uint32_t phase)
{
    const int near = c ? d < 2 : d < 1;
    const int type = n == 4 || (n == 8 && c == 0) ? near + 1 : near;
    if (type == 2) return {kAdiAdd[phase], 32, 6};
    if (type == 1) return {kAdi2[phase], 64, 7};
    return {kAdi1[phase], 64, 7};
}

uint8_t apply(const Taps &k, int32_t a, int32_t b, int32_t c, int32_t d)
{
    // With kAdi2 at phase 16 and samples 0, 255, 255, 0 the sum is 140 * 255 = 35700, which rounds
    // to 279 and is clipped to 255.
    return clip8((k.t[0] * a + k.t[1] * b + k.t[2] * c + k.t[3] * d + k.round) >> k.shift);
}

// out[b] = the taps on p[b - 1], p[b], p[b + 1], p[b + 2], for b < count; reversed takes
// the taps in the opposite order. Sums in 32 bits, as in apply.
void fir(const uint8_t *p, const Taps &k, bool reversed, uint32_t count, uint8_t *out)
{
    const int32_t t0 = reversed ? k.t[3] : k.t[0], t1 = reversed ? k.t[2] : k.t[1];
    const int32_t t2 = reversed ? k.t[1] : k.t[2], t3 = reversed ? k.t[0] : k.t[3];
    ptrdiff_t b = 0;
    const ptrdiff_t end = (ptrdiff_t)count;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Two taps share each 32-bit lane, so that madd on interleaved samples yields t0 * a + t1 * c.
    // The cast through uint16_t keeps the sign bits of a negative low tap out of the upper half.
    const __m128i w01 = _mm_set1_epi32((int32_t)((uint32_t)(uint16_t)t0 | (uint32_t)(uint16_t)t1 << 16));
    const __m128i w23 = _mm_set1_epi32((int32_t)((uint32_t)(uint16_t)t2 | (uint32_t)(uint16_t)t3 << 16));
    const __m128i rnd = _mm_set1_epi32(k.round);
    const __m128i sh = _mm_cvtsi32_si128(k.shift);
    // The widest load ends at p[b + 9], the sample that output b + 7 needs anyway, so this loop
    // reads no further than the scalar one would.
    for (; b + 8 <= end; b += 8) {
        const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(p + b - 1)), zero);
        const __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(p + b)), zero);
        const __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(p + b + 1)), zero);
        const __m128i e = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(p + b + 2)), zero);
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, c), w01),
                                         _mm_madd_epi16(_mm_unpacklo_epi16(d, e), w23));
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, c), w01),
                                         _mm_madd_epi16(_mm_unpackhi_epi16(d, e), w23));
        const __m128i v = _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(lo, rnd), sh),
                                          _mm_sra_epi32(_mm_add_epi32(hi, rnd), sh));
        // The saturating pack to unsigned bytes does the work of clip8, which keeps both loops
        // identical in result.
        _mm_storel_epi64((__m128i *)(out + b), _mm_packus_epi16(v, v));
    }
#endif
    for (; b < end; b++)
        out[b] = clip8((t0 * p[b - 1] + t1 * p[b] + t2 * p[b + 1] + t3 * p[b + 2] + k.round) >> k.shift);
}

} // namespace

std::array<int32_t, 2> intra_direction(uint32_t mode)
{
    if (mode >= kIntraModes) throw std::invalid_argument("svac3w: intra mode");
    return {kDxDy[mode][0], kDxDy[mode][1]};
}

// x, y and size are in luma samples, and the decode order map has one entry per 4x4 unit. A
// neighbour counts as present only when its order is below that of the block's own first unit.
IntraAvail intra_avail(const IntraPlace &p, uint32_t x, uint32_t y, uint32_t size)
{
    const uint32_t xin = x & (kCtu - 1), yin = y & (kCtu - 1);
    const uint32_t w4 = p.stride4;
    const uint32_t x_bound = p.width;
    // The lower-left extension stops at the bottom of the current CTU row, or at the picture's end
    // if that comes first.
    const uint32_t y_bound = std::min(p.ctu.ry * kCtu + kCtu, p.height);
    const uint32_t cur = p.decode_order[(y >> 2) * w4 + (x >> 2)];
    IntraAvail a;
    a.t = p.ctu.up || yin != 0;
    a.l = p.ctu.left || xin != 0;
    // A block at the CTU's right edge has its upper right samples in the next CTU column. They can
    // exist only in the CTU row above, hence the test for yin == 0; lower down, the CTU to the
    // right is still to be decoded.
    const bool tr0 = xin + size == kCtu ? yin == 0 && p.ctu.up_right : a.t;
    // The continuations count only where the unit next to the corner was decoded first;
    // the tests run in this order so that no index is formed outside the map.
    a.bl = a.l && (y >> 2) + (size >> 2) < (y_bound >> 2) &&
           p.decode_order[((y >> 2) + (size >> 2)) * w4 + (x >> 2) - 1] < cur;
    // Only a block in the CTU's own corner needs the diagonal CTU. Elsewhere the corner sample
    // belongs to the left or upper neighbour, or to this CTU.
    a.tl = (x | y) % kCtu == 0 ? p.ctu.up_left : a.l && a.t;
    a.tr = tr0 && (x >> 2) + (size >> 2) < (x_bound >> 2) &&
           p.decode_order[((y >> 2) - 1) * w4 + (x >> 2) + (size >> 2)] < cur;
    return a;
}

// x, y, width and height are luma positions, while n counts samples of the plane itself; s
// converts between them, halving both directions for chroma.
IntraRefs intra_refs(const uint8_t *plane, size_t stride, uint32_t c, uint32_t x, uint32_t y, uint32_t n,
                     const IntraAvail &a, uint32_t width, uint32_t height)
{
    if (n < 4 || n > 32 || (n & (n - 1))) throw std::invalid_argument("svac3w: intra block size");
    const uint32_t s = c ? 1 : 0;
    const uint32_t bx = x >> s, by = y >> s, ext = n << s;
    // The count of real samples ends at the picture edge. For luma with x = 16, n = 16 and width
    // 40 it is 16 + (40 - 32) = 24, and entries 24 to 31 then repeat sample 23.
    const uint32_t top_count = a.tr ? n + ((std::min(x + 2 * ext, width) - (x + ext)) >> s) : a.t ? n : 0;
    const uint32_t left_count = a.bl ? n + ((std::min(y + 2 * ext, height) - (y + ext)) >> s) : a.l ? n : 0;
    IntraRefs r;
    r.n = n;
    r.avail_l = a.l;
    r.avail_t = a.t;
    // Index 0 is the first sample beside the block. The three entries before it make the negative
    // indices -1 to -3 valid.
    uint8_t *top = r.t.data() + 3, *left = r.l.data() + 3;
    if (top_count) {
        const uint8_t *src = plane + (size_t)(by - 1) * stride + bx;
        for (uint32_t k = 0; k < 2 * n; k++) top[k] = src[std::min(k, top_count - 1)];
    } else {
        std::fill_n(top, 2 * n, 128);
    }
    if (left_count) {
        const uint8_t *src = plane + (size_t)by * stride + bx - 1;
        for (uint32_t k = 0; k < 2 * n; k++) left[k] = src[(size_t)std::min(k, left_count - 1) * stride];
    } else {
        std::fill_n(left, 2 * n, 128);
    }
    // A missing corner is taken from the first real sample on top, then on the left, and is 128 if
    // neither edge exists.
    const uint8_t corner = a.tl ? plane[(size_t)(by - 1) * stride + bx - 1] : top_count ? top[0] : left_count ? left[0] : 128;
    top[-1] = left[-1] = corner;
    // Each edge continues around the corner into the other, so a filter reaching past index 0
    // needs no special case. Both edges must be filled before this point.
    left[-2] = top[0];
    top[-2] = left[0];
    top[-3] = left[1];
    left[-3] = top[1];
    return r;
}

// Writes n by n samples at dst. The edges must come from intra_refs, since the cases below rely on
// its padding and on n being a power of two.
void intra_predict(const IntraRefs &r, uint32_t c, uint32_t mode, uint8_t *dst, size_t stride)
{
    const uint32_t n = r.n, k = log2_of(n);
    const int32_t ni = (int32_t)n, m = 2 * ni - 1;
    const uint8_t *top = r.t.data() + 3, *left = r.l.data() + 3;
    switch (family_of(mode)) {
    case Family::kDc: {
        int32_t st = 0, sl = 0;
        for (uint32_t i = 0; i < n; i++) {
            st += top[i];
            sl += left[i];
        }
        // With both edges the mean covers 2n samples, hence the shift by k + 1; with one edge it
        // covers n. With neither, the block is flat 128.
        int32_t dc = 128;
        if (r.avail_l && r.avail_t)
            dc = (st + sl + ni) >> (k + 1);
        else if (r.avail_l)
            dc = (sl + ni / 2) >> k;
        else if (r.avail_t)
            dc = (st + ni / 2) >> k;
        for (uint32_t j = 0; j < n; j++) std::fill_n(dst + j * stride, n, (uint8_t)dc);
        return;
    }
    case Family::kPlane: {
        static constexpr int32_t kIm[4] = {13, 17, 5, 11}, kIs[4] = {7, 10, 11, 15};
        const int32_t h = ni / 2, im = kIm[k - 2], is = kIs[k - 2];
        int32_t ch = 0, cv = 0;
        // The differences are taken symmetrically around index h - 1 and weighted by distance. The
        // last step reads index -1, the corner.
        for (int32_t i = 1; i <= h; i++) {
            ch += i * (top[h - 1 + i] - top[h - 1 - i]);
            cv += i * (left[h - 1 + i] - left[h - 1 - i]);
        }
        // b and cc are slopes in 1/32 level per sample. For n = 4 with corner 10 and top 20, 30,
        // 40, 50, ch is 20 + 2 * 40 = 100 and b is (41600 + 64) >> 7 = 325, or about 10.2 levels
        // per sample.
        const int32_t b = (ch * 32 * im + (1 << (is - 1))) >> is;
        const int32_t cc = (cv * 32 * im + (1 << (is - 1))) >> is;
        const int32_t av = 16 * (left[n - 1] + top[n - 1]);
        for (int32_t j = 0; j < ni; j++)
            for (int32_t i = 0; i < ni; i++)
                dst[j * (int32_t)stride + i] = clip8((av + (i - (h - 1)) * b + (j - (h - 1)) * cc + 16) >> 5);
        return;
    }
    case Family::kBilinear: {
        // The two far corners serve as the missing right and bottom edges. When their sum is odd,
        // w adds a term growing to (n - 1)^2 at the last sample, always below half an output
        // level.
        const int32_t ta = top[n - 1], lb = left[n - 1], w = (ta + lb) & 1;
        for (int32_t j = 0; j < ni; j++)
            for (int32_t i = 0; i < ni; i++) {
                // Both interpolations are scaled by 2^(2k), so their sum needs a shift of 2k + 1
                // to become an average.
                const int32_t hh = (((int32_t)left[j] << k) + (i + 1) * (ta - left[j])) << k;
                const int32_t vv = (((int32_t)top[i] << k) + (j + 1) * (lb - top[i])) << k;
                dst[j * (int32_t)stride + i] = clip8((hh + vv + i * j * w + (1 << (2 * k))) >> (2 * k + 1));
            }
        return;
    }
    case Family::kVertical:
        for (uint32_t j = 0; j < n; j++) std::copy_n(top, n, dst + j * stride);
        return;
    case Family::kHorizontal:
        for (uint32_t j = 0; j < n; j++) std::fill_n(dst + j * stride, n, left[j]);
        return;
    case Family::kAng3:
    case Family::kAng25: {
        // One-sided: every row (column) reads one run of its reference at a fixed
        // phase. The run is read from a copy padded past index M with sample M, which
        // is what limiting every index to M gives.
        const bool rows = family_of(mode) == Family::kAng3;
        const int32_t step = rows ? kDxDy[mode][0] : kDxDy[mode][1];
        const uint8_t *ref = rows ? top : left;
        uint8_t ext[200];
        // The largest step here is 2816, so with n = 32 the last index is 88 + 32 + 3 = 123, well
        // within ext. Slot 0 holds the corner, which moves reference index i to ext[i + 1].
        const int32_t last = (step * ni >> 10) + ni + 3;
        for (int32_t i = -1; i <= last; i++) ext[i + 1] = ref[std::min(i, m)];
        uint8_t line[32];
        for (int32_t a = 0; a < ni; a++) {
            const int32_t o = step * (a + 1);
            // In mode 5 the step is 1408, so the first row moves by 1408 >> 10 = 1 whole sample at
            // phase (1408 >> 5) & 31 = 12.
            const Taps t = taps_of(c, n, (uint32_t)a, (uint32_t)(o >> 5) & 31);
            if (rows) {
                fir(ext + 1 + (o >> 10), t, false, n, dst + a * (int32_t)stride);
            } else {
                // A column is not contiguous in dst, so the filter writes to a temporary line that
                // is then spread down column a.
                fir(ext + 1 + (o >> 10), t, false, n, line);
                for (int32_t b = 0; b < ni; b++) dst[b * (int32_t)stride + a] = line[b];
            }
        }
        return;
    }
    case Family::kAng13:
    case Family::kAng18: {
        // Two-sided: a sample projects onto the left column while its row lies below
        // the column's displacement, else onto the top row; neither index passes M.
        const bool by_row = family_of(mode) == Family::kAng13;
        const int32_t dx = kDxDy[mode][0], dy = kDxDy[mode][1];
        int32_t base_y[32], base_x[32];
        uint32_t phase_y[32], phase_x[32];
        for (int32_t k2 = 0; k2 < ni; k2++) {
            base_y[k2] = (dy * (k2 + 1)) >> 10;
            phase_y[k2] = (uint32_t)((dy * (k2 + 1)) >> 5) & 31;
            base_x[k2] = (dx * (k2 + 1)) >> 10;
            phase_x[k2] = (uint32_t)((dx * (k2 + 1)) >> 5) & 31;
        }
        for (int32_t j = 0; j < ni; j++) {
            uint8_t *row = dst + j * (int32_t)stride;
            // The row's samples left of i0 project onto the left column, the rest onto
            // the top row at one phase: the displacements grow with the column.
            int32_t i0 = 0;
            while (i0 < ni && j - base_y[i0] >= 0) i0++;
            for (int32_t i = 0; i < i0; i++) {
                const int32_t q = j - base_y[i];
                const Taps t = taps_of(c, n, (uint32_t)(by_row ? j : i), phase_y[i]);
                row[i] = apply(t, left[q + 1], left[q], left[q - 1], left[q - 2]);
            }
            // On the top: taps in reverse order from top[pos - 2]; the filter type goes by
            // the column for the second family, which changes only near the left edge.
            int32_t i = i0;
            if (!by_row)
                for (; i < ni && i < 2; i++) {
                    // pos can be -1. In mode 18 the block's first sample has base_x = 1 and reads
                    // top[0], the corner, left[0] and left[1] through top[-1] to top[-3].
                    const int32_t pos = i - base_x[j];
                    const Taps t = taps_of(c, n, (uint32_t)i, phase_x[j]);
                    row[i] = apply(t, top[pos + 1], top[pos], top[pos - 1], top[pos - 2]);
                }
            if (i < ni) {
                // From column 2 on, taps_of gives the same type for every distance, so one filter
                // serves the rest of the row in the second family too.
                const Taps t = taps_of(c, n, (uint32_t)(by_row ? j : i), phase_x[j]);
                fir(top + (i - base_x[j]) - 1, t, true, (uint32_t)(ni - i), row + i);
            }
        }
        return;
    }
    }
}

} // namespace svac3w

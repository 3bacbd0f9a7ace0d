#include "svac3w/filter_model.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace svac3w {

namespace {

constexpr uint32_t kCtu = 32;

constexpr uint8_t kAlpha[64] = {0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  1,  1,
                                1,  1,  1,  1,  1,  2,  2,  2,  2,  2,  2,  3,  3,  3,  3,  4,
                                4,  4,  5,  5,  6,  6,  7,  7,  8,  9,  10, 10, 11, 12, 13, 15,
                                16, 17, 19, 21, 23, 25, 27, 29, 32, 35, 38, 41, 45, 49, 54, 59};
constexpr uint8_t kBeta[64] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  1,
                               1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  2,  2,  3,  3,  3,  3,
                               4,  4,  5,  5,  5,  6,  6,  7,  8,  8,  9,  10, 11, 12, 13, 14,
                               15, 16, 17, 18, 19, 20, 21, 22, 23, 23, 24, 24, 25, 25, 26, 27};
constexpr uint8_t kChromaQp[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                   16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                   32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 42, 43, 43, 44, 44,
                                   45, 45, 46, 46, 47, 47, 48, 48, 48, 49, 49, 49, 50, 50, 50, 51};

// The offsets are whole se(v) values: the sum is formed in 64 bits so that every coded
// offset selects the table end the clip names, never a wrapped index.
int table_index(int64_t v) { return (int)std::clamp<int64_t>(v, 0, 63); }

Thresholds thresholds_of(int q, int32_t alpha_offset, int32_t beta_offset)
{
    return {kAlpha[table_index((int64_t)q + alpha_offset)], kBeta[table_index((int64_t)q + beta_offset)]};
}

void require(bool ok, const char *what)
{
    if (!ok) throw std::invalid_argument(std::string("svac3w: ") + what);
}

// Flatness of one side and the strong test, shared by luma and chroma.
struct LineClass {
    int fl = 0, fr = 0;
    bool strong = false;
};

LineClass classify(int p2, int p1, int p0, int q0, int q1, int q2, int beta, int alpha)
{
    LineClass c;
    c.fl = (std::abs(p1 - p0) < beta ? 2 : 0) + (std::abs(p2 - p0) < beta ? 1 : 0);
    c.fr = (std::abs(q1 - q0) < beta ? 2 : 0) + (std::abs(q2 - q0) < beta ? 1 : 0);
    c.strong = std::abs(q0 - q1) <= (beta >> 2) && std::abs(p0 - p1) <= (beta >> 2) && std::abs(p0 - q0) < alpha;
    return c;
}

} // namespace

FilterInput FilterInput::sized(uint32_t width, uint32_t height)
{
    require(width && width % kCtu == 0 && height && height % 16 == 0, "filter picture size");
    FilterInput in;
    in.width = width;
    in.height = height;
    const size_t units = (size_t)(width / 4) * (height / 4);
    in.intra.assign(units, 0);
    in.luma_cbf.assign(units, 0);
    in.qp.assign(units, 0);
    in.motion.assign(units, UnitMotion{});
    in.chroma_cbf.assign((size_t)(width / 8) * ((height + 7) / 8), 0);
    const size_t ctus = (size_t)in.ctus_per_row() * in.ctu_rows();
    in.patch.assign(ctus, 0);
    in.sao.assign(ctus, SaoRecord{});
    in.patch_sao.assign(256, {false, false, false});
    return in;
}

void add_ctu(FilterInput &in, const CtuRecord &rec)
{
    const uint32_t w4 = in.units_per_row(), w8 = in.width / 8;
    uint32_t tu = 0;
    for (uint32_t i = 0; i < rec.cu_count; i++) {
        const CuRecord &cu = rec.cus[i];
        in.cus.push_back({cu.x0, cu.y0, 1u << cu.log2_size});
        const uint32_t first = tu;
        tu += cu.tu_count;
        // Intra blocks decide their edges by themselves; a skipped CU has no TU.
        if (cu.pred_mode != 1) continue;
        for (uint32_t t = first; t < tu; t++) {
            const TuRecord &r = rec.tus[t];
            const uint32_t n = 1u << r.log2_size;
            if (r.cbf_y)
                for (uint32_t y = r.y; y < r.y + n && y < in.height; y += 4)
                    for (uint32_t x = r.x; x < r.x + n; x += 4) in.luma_cbf[(y / 4) * w4 + x / 4] = 1;
            // The shared chroma of four 4x4 luma parts leaves no mark.
            if (n >= 8 && (r.cbf_cb || r.cbf_cr))
                for (uint32_t y = r.y; y < r.y + n && y < in.height; y += 8)
                    for (uint32_t x = r.x; x < r.x + n; x += 8) in.chroma_cbf[(y / 8) * w8 + x / 8] = 1;
        }
    }
}

void take_maps(FilterInput &in, const PictureMaps &maps)
{
    require(maps.stride == in.units_per_row(), "maps of another picture width");
    for (size_t u = 0; u < in.intra.size(); u++) {
        in.intra[u] = maps.ipm[u] >= 0 ? 1 : 0;
        in.qp[u] = maps.qp[u];
    }
    std::copy_n(maps.patch.begin(), in.patch.size(), in.patch.begin());
    std::copy_n(maps.sao.begin(), in.sao.size(), in.sao.begin());
}

uint8_t motion_strength(const UnitMotion &cur, const UnitMotion &nb)
{
    auto differ = [](const std::array<int16_t, 2> &a, const std::array<int16_t, 2> &b) {
        return std::abs((int32_t)a[0] - b[0]) > 3 || std::abs((int32_t)a[1] - b[1]) > 3;
    };
    const int n_cur = cur.list_used[0] + cur.list_used[1];
    const int n_nb = nb.list_used[0] + nb.list_used[1];
    if (n_cur != n_nb) return 1;
    if (n_cur == 2) {
        // Pairwise first: two references naming one picture are never compared crosswise.
        if (cur.ref_frame[0] == nb.ref_frame[0] && cur.ref_frame[1] == nb.ref_frame[1])
            return differ(cur.mv[0], nb.mv[0]) || differ(cur.mv[1], nb.mv[1]);
        if (cur.ref_frame[0] == nb.ref_frame[1] && cur.ref_frame[1] == nb.ref_frame[0])
            return differ(cur.mv[0], nb.mv[1]) || differ(cur.mv[1], nb.mv[0]);
        return 1;
    }
    const int lc = cur.list_used[0] ? 0 : 1;
    const int ln = nb.list_used[0] ? 0 : 1;
    if (cur.ref_frame[lc] != nb.ref_frame[ln]) return 1;
    return differ(cur.mv[lc], nb.mv[ln]);
}

EdgeStrengths boundary_strengths(const FilterInput &in)
{
    const uint32_t w4 = in.units_per_row(), w8 = in.width / 8, wl = in.ctus_per_row();
    EdgeStrengths bs;
    bs.ver.assign(in.intra.size(), 0);
    bs.hor.assign(in.intra.size(), 0);
    if (!in.loop_filter) return bs;
    auto unit = [&](uint32_t x, uint32_t y) { return (y / 4) * w4 + x / 4; };
    auto area = [&](uint32_t x, uint32_t y) { return (y / 8) * w8 + x / 8; };
    auto patch = [&](uint32_t x, uint32_t y) { return in.patch[(y / kCtu) * wl + x / kCtu]; };
    for (const FilterCu &cu : in.cus) {
        // The CU's own side is judged at its top-left unit and 8x8 area for every segment.
        const uint32_t own = unit(cu.x0, cu.y0), own_area = area(cu.x0, cu.y0);
        auto strength = [&](uint32_t cur, uint32_t nx, uint32_t ny) -> uint8_t {
            const uint32_t nb = unit(nx, ny);
            if (in.intra[own] || in.intra[nb]) return 1;
            if (in.luma_cbf[own] || in.luma_cbf[nb]) return 1;
            if (in.chroma_cbf[own_area] || in.chroma_cbf[area(nx, ny)]) return 1;
            return motion_strength(in.motion[cur], in.motion[nb]);
        };
        // No edge on the picture's border; one on a CTU boundary towards another patch
        // stays closed unless the sequence opens patch edges.
        auto open = [&](uint32_t along, uint32_t nx, uint32_t ny) {
            return in.cross_patch_filter || along % kCtu != 0 || patch(cu.x0, cu.y0) == patch(nx, ny);
        };
        const bool top = cu.y0 != 0 && cu.y0 % 8 == 0 && open(cu.y0, cu.x0, cu.y0 - 1);
        const bool left = cu.x0 != 0 && cu.x0 % 8 == 0 && open(cu.x0, cu.x0 - 1, cu.y0);
        for (uint32_t j = 0; top && 4 * j < cu.size && cu.x0 + 4 * j < in.width; j++) {
            const uint32_t x = cu.x0 + 4 * j;
            bs.hor[unit(x, cu.y0)] = strength(unit(x, cu.y0), x, cu.y0 - 1);
        }
        // A bottom half recorded as a CU of 32 has no segments below the picture.
        for (uint32_t j = 0; left && 4 * j < cu.size && cu.y0 + 4 * j < in.height; j++) {
            const uint32_t y = cu.y0 + 4 * j;
            bs.ver[unit(cu.x0, y)] = strength(unit(cu.x0, y), cu.x0 - 1, y);
        }
    }
    return bs;
}

Thresholds luma_thresholds(int qp_p, int qp_q, int32_t alpha_offset, int32_t beta_offset)
{
    return thresholds_of((qp_p + qp_q + 1) >> 1, alpha_offset, beta_offset);
}

Thresholds chroma_thresholds(int qp_p, int qp_q, int8_t qp_offset, int32_t alpha_offset, int32_t beta_offset)
{
    auto c = [&](int v) { return (int)kChromaQp[table_index(v + qp_offset)]; };
    return thresholds_of((c(qp_p) + c(qp_q) + 1) >> 1, alpha_offset, beta_offset);
}

EdgeFilter filter_luma_line(std::array<uint8_t, 8> &l, int beta, int alpha)
{
    const int p3 = l[0], p2 = l[1], p1 = l[2], p0 = l[3], q0 = l[4], q1 = l[5], q2 = l[6], q3 = l[7];
    const LineClass c = classify(p2, p1, p0, q0, q1, q2, beta, alpha);
    const int fs = c.fl + c.fr;
    EdgeFilter f = EdgeFilter::kNone;
    if (fs == 6)
        f = c.strong ? EdgeFilter::kStrong : EdgeFilter::kSmooth;
    else if (fs == 5)
        f = p1 == p0 && q0 == q1 ? EdgeFilter::kSmooth : EdgeFilter::kMedium;
    else if (fs == 4)
        f = c.fl == 2 ? EdgeFilter::kMedium : EdgeFilter::kWeak;
    else if (fs == 3 && std::abs(p1 - q1) < beta)
        f = EdgeFilter::kWeak;
    // Every new value comes from the line as it was.
    switch (f) {
    case EdgeFilter::kStrong:
        l[3] = (uint8_t)((3 * p2 + 8 * p1 + 10 * p0 + 8 * q0 + 3 * q1 + 16) >> 5);
        l[2] = (uint8_t)((4 * p2 + 5 * p1 + 4 * p0 + 3 * q0 + 8) >> 4);
        l[1] = (uint8_t)((2 * p3 + 2 * p2 + 2 * p1 + p0 + q0 + 4) >> 3);
        l[4] = (uint8_t)((3 * q2 + 8 * q1 + 10 * q0 + 8 * p0 + 3 * p1 + 16) >> 5);
        l[5] = (uint8_t)((4 * q2 + 5 * q1 + 4 * q0 + 3 * p0 + 8) >> 4);
        l[6] = (uint8_t)((2 * q3 + 2 * q2 + 2 * q1 + q0 + p0 + 4) >> 3);
        break;
    case EdgeFilter::kSmooth:
        l[3] = (uint8_t)((p2 + 4 * p1 + 6 * p0 + 4 * q0 + q1 + 8) >> 4);
        l[2] = (uint8_t)((3 * p2 + 8 * p1 + 4 * p0 + q0 + 8) >> 4);
        l[4] = (uint8_t)((q2 + 4 * q1 + 6 * q0 + 4 * p0 + p1 + 8) >> 4);
        l[5] = (uint8_t)((3 * q2 + 8 * q1 + 4 * q0 + p0 + 8) >> 4);
        break;
    case EdgeFilter::kMedium:
        l[3] = (uint8_t)((3 * p1 + 10 * p0 + 3 * q0 + 8) >> 4);
        l[4] = (uint8_t)((3 * q1 + 10 * q0 + 3 * p0 + 8) >> 4);
        break;
    case EdgeFilter::kWeak:
        l[3] = (uint8_t)((3 * p0 + q0 + 2) >> 2);
        l[4] = (uint8_t)((3 * q0 + p0 + 2) >> 2);
        break;
    case EdgeFilter::kNone: break;
    }
    return f;
}

EdgeFilter filter_chroma_line(std::array<uint8_t, 6> &l, int beta, int alpha)
{
    const int p2 = l[0], p1 = l[1], p0 = l[2], q0 = l[3], q1 = l[4], q2 = l[5];
    const LineClass c = classify(p2, p1, p0, q0, q1, q2, beta, alpha);
    const int fs = c.fl + c.fr;
    EdgeFilter f = EdgeFilter::kNone;
    if (fs == 6)
        f = c.strong ? EdgeFilter::kStrong : EdgeFilter::kMedium;
    else if (fs == 5 || (fs == 4 && c.fl == 2))
        f = EdgeFilter::kMedium;
    if (f == EdgeFilter::kNone) return f;
    if (f == EdgeFilter::kStrong) {
        l[1] = (uint8_t)((3 * p2 + 8 * p1 + 3 * p0 + 2 * q0 + 8) >> 4);
        l[4] = (uint8_t)((3 * q2 + 8 * q1 + 3 * q0 + 2 * p0 + 8) >> 4);
    }
    l[2] = (uint8_t)((3 * p1 + 10 * p0 + 3 * q0 + 8) >> 4);
    l[3] = (uint8_t)((3 * q1 + 10 * q0 + 3 * p0 + 8) >> 4);
    return f;
}

void deblock(const FilterInput &in, const EdgeStrengths &bs, Yuv &pic, FilterStats *stats)
{
    require(pic.width == in.width && pic.height == in.height, "a picture of the coded size");
    const uint32_t w4 = in.units_per_row(), h4 = in.height / 4;
    // Edges 8 luma (8 chroma) samples apart share no sample, so within one direction the
    // order does not matter; every vertical edge goes before every horizontal one. The
    // loops end at the picture's bottom: a last CTU row of 16 has horizontal edges at
    // its top and 8 rows down in luma, at its top only in chroma.
    for (int dir = 0; dir < 2; dir++) {
        const bool ver = dir == 0;
        const std::vector<uint8_t> &s = ver ? bs.ver : bs.hor;
        for (uint32_t y4 = 0; y4 < h4; y4++)
            for (uint32_t x4 = 0; x4 < w4; x4++) {
                const uint32_t u = y4 * w4 + x4;
                // The picture's left column and top row are never an edge; strengths
                // exist only on the 8-sample grid.
                const uint32_t along = ver ? x4 : y4;
                if (!s[u] || along == 0 || along % 2) continue;
                const uint32_t nb = ver ? u - 1 : u - w4;
                const int qp_p = in.qp[nb], qp_q = in.qp[u];
                const Thresholds t = luma_thresholds(qp_p, qp_q, in.alpha_offset, in.beta_offset);
                const uint32_t x = 4 * x4, y = 4 * y4;
                for (uint32_t k = 0; k < 4; k++) {
                    // Line k runs across the edge: a row of a vertical edge, a column of a
                    // horizontal one.
                    auto at = [&](int i) -> uint8_t & {
                        return ver ? pic.at(0, (uint32_t)((int)x + i), y + k)
                                   : pic.at(0, x + k, (uint32_t)((int)y + i));
                    };
                    std::array<uint8_t, 8> line;
                    for (int i = 0; i < 8; i++) line[(size_t)i] = at(i - 4);
                    const EdgeFilter f = filter_luma_line(line, t.beta, t.alpha);
                    for (int i = 0; i < 8; i++) at(i - 4) = line[(size_t)i];
                    if (stats) stats->luma[(size_t)f]++;
                }
                // Chroma edges lie on the 16-sample luma grid; each 4-sample luma segment
                // gives two chroma lines.
                if (along % 4) continue;
                for (uint32_t c = 1; c < 3; c++) {
                    const Thresholds tc = chroma_thresholds(qp_p, qp_q, c == 1 ? in.cb_qp_offset : in.cr_qp_offset,
                                                            in.alpha_offset, in.beta_offset);
                    for (uint32_t k = 0; k < 2; k++) {
                        auto at = [&](int i) -> uint8_t & {
                            return ver ? pic.at(c, (uint32_t)((int)x / 2 + i), y / 2 + k)
                                       : pic.at(c, x / 2 + k, (uint32_t)((int)y / 2 + i));
                        };
                        std::array<uint8_t, 6> line;
                        for (int i = 0; i < 6; i++) line[(size_t)i] = at(i - 3);
                        const EdgeFilter f = filter_chroma_line(line, tc.beta, tc.alpha);
                        for (int i = 0; i < 6; i++) at(i - 3) = line[(size_t)i];
                        if (stats) stats->chroma[(size_t)f]++;
                    }
                }
            }
    }
}

Yuv sao(const FilterInput &in, const Yuv &src, FilterStats *stats)
{
    require(src.width == in.width && src.height == in.height, "a picture of the coded size");
    static constexpr int kNeighbour[4][4] = {{-1, 0, 1, 0}, {0, -1, 0, 1}, {-1, -1, 1, 1}, {1, -1, -1, 1}};
    static constexpr int kCategory[5] = {1, 2, 0, 3, 4};
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    const uint32_t wl = in.ctus_per_row(), hl = in.ctu_rows();
    // Every sample and neighbour is read as deblocked: the decoder filters a window only
    // once all it reads is deblocked, and its edge offset reads a copy taken before any
    // offset was applied there.
    Yuv out = src;
    for (uint32_t c = 0; c < 3; c++) {
        const uint32_t s = c ? 1 : 0, size = kCtu >> s;
        const int wc = (int)src.w(c), hc = (int)src.h(c);
        auto patch_at = [&](int i, int j) { return in.patch[(size_t)(j / (int)size) * wl + (size_t)(i / (int)size)]; };
        for (int j = 0; j < hc; j++) {
            // The window of a CTU is its area moved 4 samples up and left (chroma too),
            // not moved at the left and top borders and reaching the right and bottom
            // ones: so a sample follows the CTU 4 samples below-right of it. The row is
            // taken in runs of samples that follow one CTU.
            const uint32_t ry = std::min((uint32_t)(j + 4) / size, hl - 1);
            for (int i0 = 0; i0 < wc;) {
                const uint32_t rx = std::min((uint32_t)(i0 + 4) / size, wl - 1);
                const int i1 = rx + 1 == wl ? wc : (int)((rx + 1) * size) - 4;
                const size_t ctu = (size_t)ry * wl + rx;
                const SaoRecord &r = in.sao[ctu];
                // Each CTU follows the switches of its own patch, also where the decoder
                // moves on to the next patch before the CTU is filtered.
                require(in.patch[ctu] < in.patch_sao.size(), "SAO switches of every patch");
                const uint32_t mode = in.patch_sao[in.patch[ctu]][c] ? r.mode[c] : kSaoOff;
                require(mode <= kSaoEdge, "SAO mode as parsed");
                require(mode != kSaoEdge || r.eo_class[c] < 4, "edge class");
                if (stats) stats->sao_mode[mode] += (uint64_t)(i1 - i0);
                if (mode == kSaoOff) {
                    i0 = i1;
                    continue;
                }
                const uint8_t *row = &src.plane[c][(size_t)j * (size_t)wc];
                uint8_t *dst = &out.plane[c][(size_t)j * (size_t)wc];
                for (int i = i0; i < i1; i++) {
                    const int v = row[i];
                    int offset = 0;
                    if (mode == kSaoBand) {
                        const uint32_t k = ((uint32_t)(v >> 3) + 32 - r.bo_start[c]) % 32;
                        if (k >= 4) continue;
                        offset = r.offset[c][k + 1];
                        if (stats) stats->bo_start[r.bo_start[c]]++;
                    } else if (mode == kSaoEdge) {
                        const uint32_t cls = r.eo_class[c];
                        if (stats) stats->eo_class[cls]++;
                        const int *n = kNeighbour[cls];
                        const int ax = i + n[0], ay = j + n[1], bx = i + n[2], by = j + n[3];
                        // A window touches a picture border exactly where its CTU lies on
                        // it, so the kernel's border cut-off is a neighbour outside the
                        // picture.
                        if (ax < 0 || ay < 0 || bx < 0 || by < 0 || ax >= wc || bx >= wc || ay >= hc || by >= hc) {
                            if (stats) stats->eo_kept_at_border++;
                            continue;
                        }
                        // A neighbour in a CTU of another patch, seen from the CTU holding
                        // the sample (not the one whose window holds it), leaves it as it
                        // was.
                        if (!in.cross_patch_filter) {
                            const uint8_t own = patch_at(i, j);
                            if (patch_at(ax, ay) != own || patch_at(bx, by) != own) {
                                if (stats) stats->eo_kept_at_patch++;
                                continue;
                            }
                        }
                        const int cat = kCategory[sign(v - src.at(c, (uint32_t)ax, (uint32_t)ay)) +
                                                  sign(v - src.at(c, (uint32_t)bx, (uint32_t)by)) + 2];
                        if (stats) stats->eo_category[(size_t)cat]++;
                        if (cat == 0) continue;
                        offset = r.offset[c][(size_t)cat];
                    } else {
                        continue;
                    }
                    dst[i] = (uint8_t)std::clamp(v + offset, 0, 255);
                }
                i0 = i1;
            }
        }
    }
    return out;
}

Yuv loop_filter(const FilterInput &in, const Yuv &reconstructed, FilterStats *stats)
{
    Yuv pic = reconstructed;
    if (in.loop_filter) deblock(in, boundary_strengths(in), pic, stats);
    return sao(in, pic, stats);
}

} // namespace svac3w

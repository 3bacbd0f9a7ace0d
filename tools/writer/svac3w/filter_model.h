// Picture-wide model of the in-loop filters, the last step of an expected picture:
// strengths of every 4-sample edge segment of the picture, deblocking of every vertical
// edge and then of every horizontal one, and sample adaptive offset per sample on the
// deblocked picture. The decoder filters CTU by CTU, in windows and with postponed
// edges; this model knows nothing of that order, so the two meet only in the result.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "svac3w/ctu_writer.h"
#include "svac3w/yuv.h"

namespace svac3w {

// Motion of one 4x4 luma unit, as edge strengths compare it.
struct UnitMotion {
    std::array<std::array<int16_t, 2>, 2> mv{};  // list 0, list 1: x, y in quarter samples
    std::array<uint8_t, 2> list_used{};
    std::array<uint8_t, 2> ref_frame{};          // the reference's decoded-picture-buffer slot
};

// A CU as its record gives it: an 8x8 CU of four 4x4 parts is one CU of 8, and the
// upper 32x16 half of a CTU cut by the picture's bottom one CU of 32.
struct FilterCu {
    uint32_t x0 = 0;  // luma, multiples of 8
    uint32_t y0 = 0;
    uint32_t size = 8;
};

// What the filters read of one picture's coding decisions and headers.
struct FilterInput {
    uint32_t width = 0;   // coded luma size: a multiple of 32
    uint32_t height = 0;  // a multiple of 16
    std::vector<FilterCu> cus;
    // Per 4x4 luma unit, width / 4 a row.
    std::vector<uint8_t> intra;      // 1: intra, PCM included
    std::vector<uint8_t> luma_cbf;   // 1: a luma block with coefficients of an inter CU covers it
    std::vector<int8_t> qp;          // luma QP of the covering CU, 0..63
    std::vector<UnitMotion> motion;  // of the covering inter CU
    // Per 8x8 luma area, width / 8 a row: a chroma block with coefficients of an inter
    // CU's transform block of 8 or more covers it.
    std::vector<uint8_t> chroma_cbf;
    // Per CTU, width / 32 a row.
    std::vector<uint8_t> patch;
    std::vector<SaoRecord> sao;  // merges resolved, modes as parsed
    // SAO switches Y, Cb, Cr of each patch index.
    std::vector<std::array<bool, 3>> patch_sao;
    bool cross_patch_filter = false;
    bool loop_filter = true;  // the PPS does not disable it
    int32_t alpha_offset = 0;
    int32_t beta_offset = 0;
    int8_t cb_qp_offset = 0;  // as the picture header keeps them: the code's low 8 bits
    int8_t cr_qp_offset = 0;

    // Maps of the size's units, zeroed; no CU, patch 0 with SAO off.
    static FilterInput sized(uint32_t width, uint32_t height);
    uint32_t units_per_row() const { return width / 4; }
    uint32_t ctus_per_row() const { return width / 32; }
    uint32_t ctu_rows() const { return (height + 31) / 32; }
};

// The CUs of a CTU as the writer recorded them, with the coded-block marks that inter
// reconstruction leaves. Intra flags and QPs come from the writer's maps instead.
void add_ctu(FilterInput &in, const CtuRecord &rec);
// Intra flags, QPs, patches and SAO records of the picture from the writer's maps.
void take_maps(FilterInput &in, const PictureMaps &maps);

// 0 or 1 per 4-sample segment: ver[u] for the vertical edge on the left of 4x4 unit u,
// over its rows; hor[u] for the horizontal edge above it, over its columns.
struct EdgeStrengths {
    std::vector<uint8_t> ver;
    std::vector<uint8_t> hor;
};

EdgeStrengths boundary_strengths(const FilterInput &in);
// 1 when the motion on the two sides of a segment differs.
uint8_t motion_strength(const UnitMotion &cur, const UnitMotion &nb);

struct Thresholds {
    int alpha = 0;
    int beta = 0;
    bool operator==(const Thresholds &) const = default;
};
Thresholds luma_thresholds(int qp_p, int qp_q, int32_t alpha_offset, int32_t beta_offset);
Thresholds chroma_thresholds(int qp_p, int qp_q, int8_t qp_offset, int32_t alpha_offset, int32_t beta_offset);

// Which filter a line took.
enum class EdgeFilter : uint8_t { kNone, kWeak, kMedium, kSmooth, kStrong };

// One line across an edge, filtered in place: p3..p0 q0..q3 in luma, p2..p0 q0..q2 in
// chroma (where kStrong is the chroma strong filter).
EdgeFilter filter_luma_line(std::array<uint8_t, 8> &line, int beta, int alpha);
EdgeFilter filter_chroma_line(std::array<uint8_t, 6> &line, int beta, int alpha);

// How often each case arose, to show what a picture exercises.
struct FilterStats {
    std::array<uint64_t, 5> luma{};    // by EdgeFilter
    std::array<uint64_t, 5> chroma{};
    std::array<uint64_t, 3> sao_mode{};  // samples by mode
    std::array<uint64_t, 4> eo_class{};  // samples by edge class
    std::array<uint64_t, 5> eo_category{};
    std::array<uint64_t, 32> bo_start{};  // samples changed, by first band
    uint64_t eo_kept_at_border = 0;       // edge samples left as they were: neighbour outside
    uint64_t eo_kept_at_patch = 0;        //   ... neighbour in another patch
};

void deblock(const FilterInput &in, const EdgeStrengths &bs, Yuv &pic, FilterStats *stats = nullptr);
Yuv sao(const FilterInput &in, const Yuv &deblocked, FilterStats *stats = nullptr);
// The reconstruction deblocked (when the loop filter is on) and then offset.
Yuv loop_filter(const FilterInput &in, const Yuv &reconstructed, FilterStats *stats = nullptr);

} // namespace svac3w

// Damaged streams, one case per way a stream can lose or invent pictures, through both
// decode calls: every call's failure, every picture handed out and its error flag. No
// lost or made-up picture is reported as good, and no picture shows samples that an
// older picture left in its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dec_obj.h"
#include "feed.h"
#include "support/decoder.h"
#include "support/host.h"
#include "svac3w/headers.h"
#include "svac3w/nal.h"
#include "svac3w/random_stream.h"
#include "svac3w/sei.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFill = 128;

// The clean stream every case damages: three I pictures of 64x96, three patches of one
// CTU row each (two CTUs), so that first, middle and last patches exist.
const svac3w::RandomStream &clean()
{
    static const svac3w::RandomStream s = [] {
        svac3w::RandomStreamOptions o;
        o.pictures = 3;
        o.width = 64;
        o.height = 96;
        o.patch_height = 1;
        o.new_sequences = false;
        o.p_pictures = false;
        return svac3w::random_stream(17, o);
    }();
    return s;
}

struct Unit {
    uint32_t type;
    Bytes bytes;  // start code included
};

std::vector<Unit> units_of(const Bytes &b)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 4 <= b.size(); i++)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1) at.push_back(i);
    std::vector<Unit> u;
    for (size_t k = 0; k < at.size(); k++) {
        const size_t end = k + 1 < at.size() ? at[k + 1] : b.size();
        u.push_back({b[at[k] + 5] & 0x1Fu, Bytes(b.begin() + (std::ptrdiff_t)at[k], b.begin() + (std::ptrdiff_t)end)});
    }
    return u;
}

bool is_patch(uint32_t t) { return t == 1 || t == 2 || t == 4 || t == 14; }

// The clean stream's units: headers, then per picture its header and its patches.
struct Layout {
    std::vector<Unit> head;  // sequence header and PPS
    std::vector<Unit> pic_header;
    std::vector<std::vector<Unit>> patches;
};

Layout layout()
{
    Layout l;
    for (Unit &u : units_of(clean().bytes)) {
        if (u.type == 3) {
            l.pic_header.push_back(u);
            l.patches.emplace_back();
        } else if (is_patch(u.type)) {
            l.patches.back().push_back(u);
        } else {
            l.head.push_back(u);
        }
    }
    return l;
}

Bytes join(const Layout &l, const std::vector<Unit> &extra_tail = {})
{
    Bytes b;
    for (const Unit &u : l.head) b.insert(b.end(), u.bytes.begin(), u.bytes.end());
    for (size_t p = 0; p < l.pic_header.size(); p++) {
        b.insert(b.end(), l.pic_header[p].bytes.begin(), l.pic_header[p].bytes.end());
        for (const Unit &u : l.patches[p]) b.insert(b.end(), u.bytes.begin(), u.bytes.end());
    }
    for (const Unit &u : extra_tail) b.insert(b.end(), u.bytes.begin(), u.bytes.end());
    return b;
}

// The patch index is the first byte of the payload (the header's first 8 bits).
Unit with_index(Unit u, uint8_t idx)
{
    u.bytes[6] = idx;
    return u;
}

Bytes headers_with(const std::function<void(svac3w::SeqHeader &)> &edit)
{
    svac3w::SeqHeader q = svac3w::SeqHeader::for_size(64, 96);
    q.patch_height_minus1 = 0;
    edit(q);
    svac3w::Pps pps;
    svac3w::BitWriter s, p, h;
    svac3w::write_seq_header(s, q);
    svac3w::write_pps(p, pps, q);
    svac3w::write_pic_header(h, svac3w::PicHeader::intra(0), q, pps);
    svac3w::NalStream n;
    n.nal_rbsp(7, s).nal_rbsp(8, p).nal_rbsp(3, h).nal(1, {0x00, 0xA5, 0x5A, 0xFF});
    return n.data();
}

struct Picture {
    uint32_t doi;
    uint32_t error_flag;
    bool operator==(const Picture &o) const { return doi == o.doi && error_flag == o.error_flag; }
};

void PrintTo(const Picture &p, std::ostream *os) { *os << "{" << p.doi << ", " << p.error_flag << "}"; }

struct Case {
    const char *name;
    std::function<Bytes()> make;
    std::vector<uint32_t> stream_errors;  // results of the stream calls that failed
    std::vector<uint32_t> au_errors;      // results of the access-unit calls that failed
    std::vector<Picture> pictures;        // both calls hand out the same ones
    // CTU rows of a picture handed out (index into pictures) that no patch decoded.
    std::vector<std::pair<size_t, uint32_t>> filled_rows;
    std::string log;                      // a line the case logs
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

uint32_t doi(size_t k) { return clean().pictures[k].decode_order_index; }

const std::vector<Case> &cases()
{
    const uint32_t P = SVAC3D_ERR_PATCH, N = SVAC3D_ERR_NAL;
    static const std::vector<Case> c = {
        {"clean", [] { return join(layout()); }, {}, {}, {{doi(0), 0}, {doi(1), 0}, {doi(2), 0}}, {}, ""},
        // A unit no stream buffer holds, between two pictures: the next picture shows it.
        {"over_long_unit",
         [] {
             Layout l = layout();
             Unit big{11, Bytes(4 + 3133440 + 10, 0x5A)};
             const uint8_t head[] = {0, 0, 0, 1, 0x00, 0x0B};
             std::copy(std::begin(head), std::end(head), big.bytes.begin());
             l.patches[0].push_back(big);
             return join(l);
         },
         {N}, {}, {{doi(0), 0}, {doi(1), 1}, {doi(2), 0}}, {},
         "NAL unit longer than the stream buffer of 3133440 bytes, dropped\n"},
        // The middle patch loses its second half: what the zeros after it decode to is
        // refused, and the patch's CTUs are filled.
        {"truncated_patch",
         [] {
             Layout l = layout();
             Bytes &b = l.patches[1][1].bytes;
             b.resize(b.size() / 2);
             return join(l);
         },
         {SVAC3D_ERR_CTU}, {}, {{doi(0), 0}, {doi(1), 1}, {doi(2), 1}}, {}, "picture 1: 2 of 6 CTUs not decoded, filled\n"},
        {"missing_first_patch",
         [] {
             Layout l = layout();
             l.patches[1].erase(l.patches[1].begin());
             return join(l);
         },
         {}, {}, {{doi(0), 0}, {doi(1), 1}, {doi(2), 0}}, {{1, 0}}, "picture 1: 2 of 6 CTUs not decoded, filled\n"},
        {"missing_middle_patch",
         [] {
             Layout l = layout();
             l.patches[1].erase(l.patches[1].begin() + 1);
             return join(l);
         },
         {}, {}, {{doi(0), 0}, {doi(1), 1}, {doi(2), 0}}, {{1, 1}}, "picture 1: 2 of 6 CTUs not decoded, filled\n"},
        // Finished by the next picture header (stream) or the end of its access unit.
        {"missing_last_patch",
         [] {
             Layout l = layout();
             l.patches[1].pop_back();
             return join(l);
         },
         {}, {}, {{doi(0), 0}, {doi(1), 1}, {doi(2), 0}}, {{1, 2}}, "picture 1: 2 of 6 CTUs not decoded, filled\n"},
        // Finished by the end of the stream.
        {"missing_last_patch_of_the_stream",
         [] {
             Layout l = layout();
             l.patches[2].pop_back();
             return join(l);
         },
         {}, {}, {{doi(0), 0}, {doi(1), 0}, {doi(2), 1}}, {{2, 2}}, "picture 2: 2 of 6 CTUs not decoded, filled\n"},
        {"duplicated_middle_patch",
         [] {
             Layout l = layout();
             l.patches[1].insert(l.patches[1].begin() + 1, l.patches[1][1]);
             return join(l);
         },
         {P}, {}, {{doi(0), 0}, {doi(1), 1}, {doi(2), 1}}, {}, "patch 1 arrives twice in one picture, refused\n"},
        // Never a second picture from one picture header. The access-unit call hands
        // out the picture, flagged, and reports success.
        {"duplicated_last_patch",
         [] {
             Layout l = layout();
             l.patches[1].push_back(l.patches[1].back());
             return join(l);
         },
         {P}, {}, {{doi(0), 0}, {doi(1), 1}, {doi(2), 1}}, {},
         "patch 2 arrives after its picture was finished, refused\n"},
        // Refused before a picture is opened for it; the real patches follow.
        {"index_beyond_the_grid",
         [] {
             Layout l = layout();
             l.patches[1].insert(l.patches[1].begin(), with_index(l.patches[1][0], 200));
             return join(l);
         },
         {P}, {}, {{doi(0), 0}, {doi(1), 1}, {doi(2), 0}}, {},
         "[decode_patch_header] Assert Warning: condition hdr->patch_idx < sqh->patch_num not match.\n"},
        // Random bytes after the index of the first patch of the first picture: its CTUs
        // come out as far as they decode, the rest filled, never the zeros of a new frame.
        {"garbage_patch",
         [] {
             Layout l = layout();
             std::mt19937 rng(5);
             Bytes &b = l.patches[0][0].bytes;
             for (size_t i = 7; i < b.size(); i++) b[i] = (uint8_t)rng();
             return join(l);
         },
         {SVAC3D_ERR_CTU}, {}, {{doi(0), 1}, {doi(1), 1}, {doi(2), 0}}, {}, ""},
        // Not damage: units between two patches of a picture stay with it, also when
        // the stream is cut into access units (found by comparing the decode calls on
        // the fuzz corpus).
        {"sei_between_patches",
         [] {
             Layout l = layout();
             svac3w::BitWriter b;
             svac3w::write_sei(b, {svac3w::sei_user_data({1, 2, 3, 4})});
             svac3w::NalStream n;
             n.nal_rbsp(6, b);
             l.patches[1].insert(l.patches[1].begin() + 1, {6, n.data()});
             return join(l);
         },
         {}, {}, {{doi(0), 0}, {doi(1), 0}, {doi(2), 0}}, {}, ""},
        // A unit of an unknown type there fails alone; the picture is whole.
        {"unknown_unit_between_patches",
         [] {
             Layout l = layout();
             l.patches[1].insert(l.patches[1].begin() + 1, {9, {0, 0, 0, 1, 0x00, 0x09, 0x42}});
             return join(l);
         },
         {N}, {}, {{doi(0), 0}, {doi(1), 0}, {doi(2), 1}}, {}, "unsupport nal_unit_type 09\n"},
        // Headers that cannot describe a picture: nothing after them decodes.
        {"display_size_0",
         [] { return headers_with([](svac3w::SeqHeader &q) { q.horizontal_size = 0; }); },
         {SVAC3D_ERR_SEQ_HEADER, SVAC3D_ERR_PPS, SVAC3D_ERR_PIC_HEADER, P}, {P}, {}, {},
         "horizontal_size should not be 0\n"},
        {"display_size_above_the_coded_size",
         [] { return headers_with([](svac3w::SeqHeader &q) { q.vertical_size = 112; }); },
         {SVAC3D_ERR_SEQ_HEADER, SVAC3D_ERR_PPS, SVAC3D_ERR_PIC_HEADER, P}, {P}, {}, {},
         "vertical_size should not exceed pic_height_in_luma\n"},
        {"257_patches",
         [] {
             return headers_with([](svac3w::SeqHeader &q) {
                 q.horizontal_size = q.vertical_size = 32;
                 q.pic_width_in_luma = 257 * 32;
                 q.pic_height_in_luma = 32;
                 q.patch_width_minus1 = 0;
             });
         },
         {SVAC3D_ERR_SEQ_HEADER, SVAC3D_ERR_PPS, SVAC3D_ERR_PIC_HEADER, P}, {P}, {}, {},
         "patch_num should be at most 256\n"},
    };
    return c;
}

struct Decoded {
    std::vector<uint32_t> errors;
    std::vector<Picture> pictures;
    std::vector<Bytes> luma;  // visible luma of every picture, row after row
    std::vector<Bytes> chroma;
    uint32_t width = 0;
    uint32_t height = 0;
};

Decoded decode(const Bytes &data, int mode)
{
    test::Host host;
    SVAC3D_INIT_PARAM p = host.param(114, 114);
    p.iMaxRefNum = (int32_t)clean().max_refs;
    void *h = nullptr;
    EXPECT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
    Decoded run;
    const auto seen = [&](uint32_t r, const SVAC3D_OUT_ARGS &out) {
        if (r != SVAC3D_OK) run.errors.push_back(r);
        if (r != SVAC3D_OK || out.DecodeStatus != SVAC3D_STATUS_PICTURE) return;
        run.pictures.push_back({out.DecodeOrderIdx, out.ErrorFlag});
        run.width = out.PicWidth;
        run.height = out.PicHeight;
        Bytes y, c;
        for (uint32_t j = 0; j < out.PicHeight; j++)
            y.insert(y.end(), out.pPlane[0] + (size_t)j * out.LumaStride,
                     out.pPlane[0] + (size_t)j * out.LumaStride + out.PicWidth);
        for (int k = 1; k < 3; k++)
            for (uint32_t j = 0; j < out.PicHeight / 2; j++)
                c.insert(c.end(), out.pPlane[k] + (size_t)j * out.ChromaStride,
                         out.pPlane[k] + (size_t)j * out.ChromaStride + out.PicWidth / 2);
        run.luma.push_back(y);
        run.chroma.push_back(c);
    };
    const test::StreamRun s = mode == 0 ? test::feed_access_units(h, data, seen)
                                        : test::feed_stream(h, data, mode == 1 ? 0 : 7, seen);
    EXPECT_FALSE(s.stuck);
    // The access-unit call has no end of its own: the end mode drains what it left.
    if (mode == 0) {
        svac3dec::Feeder f(h, [&](uint32_t r, const SVAC3D_OUT_ARGS &out) {
            seen(r, out);
            return true;
        });
        EXPECT_TRUE(f.drain());
    }
    EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
    EXPECT_TRUE(host.live.empty());
    EXPECT_EQ(host.double_frees, 0);
    return run;
}

class DamagedStream : public ::testing::TestWithParam<Case> {};

TEST_P(DamagedStream, ReportsWhatWasLost)
{
    const Case &c = GetParam();
    const Bytes data = c.make();
    std::vector<Decoded> runs;
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode == 0 ? "access units" : mode == 1 ? "one chunk" : "chunks of 7 bytes");
        Decoded r = decode(data, mode);
        EXPECT_EQ(r.errors, mode == 0 ? c.au_errors : c.stream_errors);
        EXPECT_EQ(r.pictures, c.pictures);
        ASSERT_EQ(r.luma.size(), c.pictures.size());
        for (size_t k = 0; k < r.luma.size(); k++) {
            // Never an untouched frame: a fresh frame holds zeros.
            EXPECT_FALSE(std::all_of(r.luma[k].begin(), r.luma[k].end(), [](uint8_t v) { return v == 0; })) << k;
        }
        const auto filled = [](const Bytes &plane, size_t from, size_t n) {
            return std::all_of(plane.begin() + (std::ptrdiff_t)from, plane.begin() + (std::ptrdiff_t)(from + n),
                               [](uint8_t v) { return v == kFill; });
        };
        for (const auto &[k, row] : c.filled_rows) {
            // The visible part of the CTU row (the picture may end inside it), less the
            // rows the loop filters of the decoded rows around it may reach: deblocking
            // of its top edge and, at its bottom, deblocking and the SAO window of the row
            // below.
            const size_t w = r.width, h = std::min<size_t>(28, r.height - row * 32);
            EXPECT_TRUE(filled(r.luma[k], (row * 32 + 3) * w, (h - 3) * w)) << "picture " << k << " row " << row;
            for (size_t p = 0; p < 2; p++)
                EXPECT_TRUE(filled(r.chroma[k], p * (r.chroma[k].size() / 2) + (row * 16 + 3) * (w / 2),
                                   (std::min<size_t>(12, h / 2) - 3) * (w / 2)))
                    << "picture " << k << " chroma row " << row;
        }
        runs.push_back(std::move(r));
    }
    // The samples do not depend on how the stream was fed.
    for (size_t m = 1; m < runs.size(); m++) {
        EXPECT_EQ(runs[m].luma, runs[0].luma);
        EXPECT_EQ(runs[m].chroma, runs[0].chroma);
    }
    if (!c.log.empty()) {
        test::Host host;
        SVAC3D_INIT_PARAM p = host.param(114, 114);
        void *h = nullptr;
        ASSERT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
        (void)test::feed_stream(h, data, 0);
        EXPECT_EQ(svac3d_destroy(h), SVAC3D_OK);
        std::vector<std::string> lines;
        for (const test::LogLine &l : host.log) lines.push_back(test::without_line_number(l.text));
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.log), lines.end()) << testing::PrintToString(lines);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedStream, ::testing::ValuesIn(cases()),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// A destroyed handle is refused by every call without reading the freed object, and a
// second destroy frees nothing.
TEST(DamagedStream, StaleHandle)
{
    test::Host host;
    SVAC3D_INIT_PARAM p = host.param(114, 114);
    void *h = nullptr, *other = nullptr;
    ASSERT_EQ(svac3d_create(&h, &p), SVAC3D_OK);
    ASSERT_EQ(svac3d_create(&other, &p), SVAC3D_OK);
    ASSERT_EQ(svac3d_destroy(h), SVAC3D_OK);
    const size_t frees = host.freed.size();

    Bytes data = clean().bytes;
    SVAC3D_IN_ARGS in{data.data(), (uint32_t)data.size(), 0, SVAC3D_DECODE_NORMAL};
    SVAC3D_OUT_ARGS out{};
    EXPECT_EQ(svac3d_decode_stream(h, &in, &out), SVAC3D_ERR_HANDLE);
    in.DecodeMode = SVAC3D_DECODE_END;
    in.StreamLen = 0;
    EXPECT_EQ(svac3d_decode_stream(h, &in, &out), SVAC3D_ERR_HANDLE);
    in.DecodeMode = 7;
    EXPECT_EQ(svac3d_decode_au(h, &in, &out), SVAC3D_ERR_HANDLE);
    EXPECT_EQ(in.DecodeMode, (uint32_t)SVAC3D_DECODE_NORMAL);  // set before the handle is checked
    EXPECT_EQ(svac3d_destroy(h), SVAC3D_ERR_HANDLE);
    EXPECT_EQ(host.freed.size(), frees);
    EXPECT_EQ(host.double_frees, 0);

    // The other instance is untouched and decodes the stream.
    std::vector<uint32_t> dois;
    const test::StreamRun run = test::feed_stream(other, clean().bytes, 0, [&](uint32_t r, const SVAC3D_OUT_ARGS &o) {
        if (r == SVAC3D_OK && o.DecodeStatus == SVAC3D_STATUS_PICTURE) dois.push_back(o.DecodeOrderIdx);
    });
    EXPECT_EQ(dois, (std::vector<uint32_t>{doi(0), doi(1), doi(2)}));
    EXPECT_EQ(svac3d_destroy(other), SVAC3D_OK);
    EXPECT_TRUE(host.live.empty());
}

} // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitstream/nal.h"
#include "dec_obj.h"
#include "feed.h"
#include "support/decoder.h"
#include "svac3w/nal.h"

using Bytes = std::vector<uint8_t>;
using test::Decoder;
using test::StreamRun;

namespace {

constexpr uint64_t ONES = ~0ull;

// One stream call with the given bytes.
uint32_t call(void *h, Bytes &bytes, SVAC3D_OUT_ARGS *out, uint32_t mode = SVAC3D_DECODE_NORMAL, uint64_t ts = 0)
{
    uint8_t empty = 0;
    SVAC3D_IN_ARGS in{};
    in.pStream = bytes.empty() ? &empty : bytes.data();
    in.StreamLen = (uint32_t)bytes.size();
    in.TimeStamp = ts;
    in.DecodeMode = mode;
    return svac3d_decode_stream(h, &in, out);
}

uint32_t call_end(void *h, SVAC3D_OUT_ARGS *out)
{
    Bytes none;
    return call(h, none, out, SVAC3D_DECODE_END);
}

TEST(DecodeStream, ArgumentChecks)
{
    struct Row {
        const char *name;
        bool null_in, null_stream, null_out;
        uint32_t mode, len;
        const char *line;
    };
    const Row rows[] = {
        {"no input record", true, false, false, 0, 0, "ISVAC3D_Decode : pstInArgs is NULL !\n"},
        {"no stream", false, true, false, 0, 4, "ISVAC3D_Decode : pstInArgs->pStream is NULL !\n"},
        {"no stream at the end", false, true, false, 1, 0, "ISVAC3D_Decode : pstInArgs->pStream is NULL !\n"},
        {"no output record", false, false, true, 0, 4, "ISVAC3D_Decode : pstOutArgs is NULL !\n"},
        {"mode 2", false, false, false, 2, 4, "ISVAC3D_Decode : DecodeMode input is error !\n"},
        {"end with bytes", false, false, false, 1, 5,
         "ISVAC3D_Decode : SVAC3D_DECODE_END with StreamLen !=0 is error !\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Decoder d;
        uint8_t bytes[8] = {0, 0, 0, 1, 0, 0x0B, 0, 0};
        SVAC3D_IN_ARGS in{bytes, r.len, 5, r.mode};
        if (r.null_stream) in.pStream = nullptr;
        SVAC3D_OUT_ARGS out;
        std::memset(&out, 0xAB, sizeof out);
        const SVAC3D_OUT_ARGS before = out;
        EXPECT_EQ(svac3d_decode_stream(d.h, r.null_in ? nullptr : &in, r.null_out ? nullptr : &out),
                  SVAC3D_ERR_INVALID_ARG);
        ASSERT_EQ(d.host.log.size(), 1u);
        EXPECT_EQ(d.host.log[0].level, 0);
        EXPECT_EQ(d.host.log[0].text, r.line);
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);  // nothing written
        EXPECT_EQ(d.dec()->pic_time_stamp, ONES);               // the pipeline did not run
    }
    Decoder d;
    uint8_t b = 0;
    SVAC3D_IN_ARGS in{&b, 0, 0, 0};
    SVAC3D_OUT_ARGS out{};
    EXPECT_EQ(svac3d_decode_stream(nullptr, &in, &out), SVAC3D_ERR_INVALID_ARG);
    d.dec()->magic = 0;
    EXPECT_EQ(svac3d_decode_stream(d.h, &in, &out), SVAC3D_ERR_HANDLE);
    d.dec()->magic = SVAC3D_HANDLE_MAGIC;
    EXPECT_TRUE(d.host.log.empty());
}

// T0 is the stamp a picture started during the call receives: two calls back on
// one thread, three calls back on the pool. End calls shift only T3, and a stamp
// of all ones that reaches T0 restarts the pipeline.
TEST(DecodeStream, TimeStampPipeline)
{
    struct Row {
        uint32_t mode;
        uint64_t ts;
        uint64_t t0_single, t0_pool;
    };
    const uint32_t N = SVAC3D_DECODE_NORMAL, E = SVAC3D_DECODE_END;
    const Row rows[] = {
        {N, 10, 10, 10}, {N, 20, 10, 10}, {N, 30, 10, 10}, {N, 40, 20, 10},   {N, 50, 30, 20},   {E, 99, 40, 30},
        {N, ONES, 40, 40}, {N, 60, 50, 40}, {N, 70, ONES, 50}, {N, 80, 80, ONES}, {N, 90, 80, 90},
    };
    for (uint32_t pool = 0; pool < 2; pool++) {
        SCOPED_TRACE(pool ? "pool" : "single");
        Decoder d(pool ? SVAC3D_MULTI_THREAD : SVAC3D_SINGLE_THREAD);
        // The pool's pipeline runs one call later; reach it before the pool decodes.
        d.dec()->thread_mode = pool;
        for (size_t i = 0; i < std::size(rows); i++) {
            SCOPED_TRACE(i);
            Bytes none;
            SVAC3D_OUT_ARGS out{};
            const uint32_t r = call(d.h, none, &out, rows[i].mode, rows[i].ts);
            EXPECT_EQ(r, rows[i].mode == N ? 1u : 0u);
            EXPECT_EQ(out.DecodeStatus, rows[i].mode == N ? SVAC3D_STATUS_NEED_DATA : SVAC3D_STATUS_NO_PICTURE);
            EXPECT_EQ(d.dec()->pic_time_stamp, pool ? rows[i].t0_pool : rows[i].t0_single);
        }
        const uint64_t hist_single[3] = {90, 80, 80}, hist_pool[3] = {90, 90, 90};
        for (int k = 0; k < 3; k++) EXPECT_EQ(d.dec()->time_stamp_hist[k], pool ? hist_pool[k] : hist_single[k]);
        d.dec()->thread_mode = SVAC3D_SINGLE_THREAD;
    }
}

// A stream of every kind of unit the layer tells apart, with damage in it.
Bytes mixed_stream()
{
    svac3w::NalStream s;
    s.raw({0x00, 0x00, 0x01, 0xFF, 0x00, 0x00})  // before the first start code
        .nal(11, {0x01, 0x02})
        .nal(7, {0x30, 0x00, 0x00, 0x00, 0x01, 0x55})
        .nal(9, {0xAA})
        .nal(8, {0x80})
        .start_code()  // an empty unit
        .nal(6, {0x7F, 0x01, 0x03, 0x80})
        .nal(3, {0x10, 0x00, 0x00, 0x00, 0x80})
        .nal(1, Bytes(300, 0x5A))
        .nal(0x1D, {0x00, 0x00, 0x02})
        .start_code()
        .raw({0x80, 0x07, 0x44})  // forbidden bit
        .nal(16, {0x00, 0x00, 0x00, 0x00, 0x07})
        .nal(3, {0x11, 0x80})
        .start_code()
        .raw({0x00, 0x0D, 0x00, 0x00, 0x01, 0x00, 0x00})  // 00 00 01 inside, zeros at the end
        .nal(5, {0x04, 0x05, 0x80})
        .start_code()
        .raw({0x42})  // one byte: shorter than a header
        .nal(15, {})
        .nal(3, {0x12, 0x80})
        .nal(2, Bytes(5000, 0x00))
        .nal(0, {0x99})
        .nal(14, {0x01})
        .nal(0x13, {0x12, 0x34});  // the last unit, handed in by the end mode
    return s.data();
}

// What the layer refused, in stream order.
const std::vector<std::string> kMixedRefusals = {
    "unsupport nal_unit_type 09\n",
    "unsupport nal_unit_type 1d\n",
    "The value of forbidden_zero_bit is 1, should be 0!\n",
    "unsupport nal_unit_type 0d\n",
    "unsupport nal_unit_type 00\n",
    "unsupport nal_unit_type 13\n",
};

struct Outcome {
    StreamRun run;
    std::vector<std::string> log;
    std::vector<std::string> refusals;
    uint32_t first_error, boundary_passed, stream_held;
};

Outcome decode_mixed(const Bytes &stream, size_t chunk)
{
    Decoder d;
    Outcome o;
    o.run = test::feed_stream(d.h, stream, chunk);
    for (const auto &l : d.host.log) o.log.push_back(l.text);
    for (const auto &l : o.log)
        if (l.rfind("unsupport", 0) == 0 || l.rfind("The value of forbidden", 0) == 0) o.refusals.push_back(l);
    o.first_error = d.dec()->first_error[0];
    o.boundary_passed = d.dec()->boundary_passed;
    o.stream_held = d.dec()->stream_held;
    return o;
}

void expect_same(const Outcome &a, const Outcome &b)
{
    EXPECT_FALSE(b.run.stuck);
    EXPECT_EQ(a.run.results, b.run.results);
    EXPECT_EQ(a.run.statuses, b.run.statuses);
    EXPECT_EQ(a.run.used, b.run.used);
    EXPECT_EQ(a.log, b.log);
    EXPECT_EQ(a.first_error, b.first_error);
    EXPECT_EQ(a.boundary_passed, b.boundary_passed);
    EXPECT_EQ(a.stream_held, b.stream_held);
}

TEST(DecodeStream, ChunkingInvariance)
{
    const Bytes stream = mixed_stream();
    const Outcome whole = decode_mixed(stream, 0);
    EXPECT_FALSE(whole.run.stuck);
    EXPECT_EQ(whole.run.used, stream.size());
    EXPECT_EQ(whole.refusals, kMixedRefusals);
    // Each refused unit (and the short one) ends one call with its code, after
    // which the end mode hands in the last unit and then finds nothing left.
    const std::vector<uint32_t> want = {SVAC3D_ERR_NAL, SVAC3D_ERR_NAL, SVAC3D_ERR_NAL, SVAC3D_ERR_NAL,
                                        SVAC3D_ERR_NAL, SVAC3D_ERR_NAL, SVAC3D_ERR_NAL, SVAC3D_OK};
    std::vector<uint32_t> nal_errors;
    for (size_t i = 0; i < whole.run.results.size(); i++)
        if (whole.run.results[i] == SVAC3D_ERR_NAL || i + 1 == whole.run.results.size())
            nal_errors.push_back(whole.run.results[i]);
    EXPECT_EQ(nal_errors, want);
    EXPECT_EQ(whole.run.statuses.back(), SVAC3D_STATUS_NO_PICTURE);
    EXPECT_EQ(whole.first_error, 1u);
    EXPECT_EQ(whole.stream_held, 0u);
    for (size_t chunk : {1, 2, 3, 5, 4093}) {
        SCOPED_TRACE(chunk);
        expect_same(whole, decode_mixed(stream, chunk));
    }
}

// Two pieces cut at every position, so every start code is split every way.
TEST(DecodeStream, EverySplitPoint)
{
    svac3w::NalStream s;
    s.raw({0x77}).nal(9, {0x01}).nal(11, {0x00, 0x00, 0x00}).nal(10, {0x02}).start_code().nal(0x14, {0x03});
    const Bytes stream = s.data();
    const Outcome whole = decode_mixed(stream, 0);
    ASSERT_EQ(whole.refusals.size(), 3u);
    for (size_t cut = 0; cut <= stream.size(); cut++) {
        SCOPED_TRACE(cut);
        Decoder d;
        Bytes a(stream.begin(), stream.begin() + (std::ptrdiff_t)cut), b(stream.begin() + (std::ptrdiff_t)cut,
                                                                          stream.end());
        svac3dec::Feeder feeder(d.h);
        for (Bytes *piece : {&a, &b}) EXPECT_TRUE(feeder.chunk(piece->data(), piece->size()));
        SVAC3D_OUT_ARGS out{};
        EXPECT_EQ(call_end(d.h, &out), SVAC3D_ERR_NAL);  // the last unit, type 0x14
        EXPECT_EQ(feeder.used(), stream.size());
        std::vector<std::string> log;
        for (const auto &l : d.host.log) log.push_back(l.text);
        EXPECT_EQ(log, whole.log);
    }
}

TEST(DecodeStream, OneBytePerCall)
{
    svac3w::NalStream s;
    s.raw({0xFF, 0xFF}).nal(11, {0x01}).nal(9, {0x01});
    const Bytes stream = s.data();
    Decoder d;
    const size_t second_start = 2 + 4 + 3;  // where the start code of the type-9 unit begins
    for (size_t i = 0; i < stream.size(); i++) {
        Bytes one = {stream[i]};
        SVAC3D_OUT_ARGS out{};
        EXPECT_EQ(call(d.h, one, &out), SVAC3D_NEED_DATA) << i;
        EXPECT_EQ(out.UsedLen, 1u);
        EXPECT_EQ(out.DecodeStatus, SVAC3D_STATUS_NEED_DATA);
        // The type-11 unit is decoded once the following start code is complete.
        EXPECT_EQ(d.dec()->nal_header.nal_unit_type, i >= second_start + 3 ? 11u : 0u) << i;
    }
    EXPECT_TRUE(d.host.log.empty());
    SVAC3D_OUT_ARGS out{};
    EXPECT_EQ(call_end(d.h, &out), SVAC3D_ERR_NAL);
    EXPECT_EQ(d.lines(), std::vector<std::string>{"unsupport nal_unit_type 09\n"});
}

TEST(DecodeStream, FailedUnitIsDroppedAndTheRestStaysBuffered)
{
    svac3w::NalStream s;
    s.nal(9, {0x01}).nal(10, {0x02}).nal(11, {0x03}).nal(12, {0x04});
    Bytes stream = s.data();
    Decoder d;
    SVAC3D_OUT_ARGS out{};
    EXPECT_EQ(call(d.h, stream, &out), SVAC3D_ERR_NAL);
    EXPECT_EQ(out.DecodeStatus, SVAC3D_STATUS_NONE);
    EXPECT_EQ(out.UsedLen, stream.size());  // every byte copied counts
    EXPECT_EQ(d.lines(), std::vector<std::string>{"unsupport nal_unit_type 09\n"});
    Bytes rest;
    EXPECT_EQ(call(d.h, rest, &out), SVAC3D_ERR_NAL);
    EXPECT_EQ(out.UsedLen, 0u);
    EXPECT_EQ(d.host.log.back().text, "unsupport nal_unit_type 0a\n");
    EXPECT_EQ(call(d.h, rest, &out), SVAC3D_NEED_DATA);  // the type-11 unit; the type-12 one is unfinished
    EXPECT_EQ(d.dec()->nal_header.nal_unit_type, 11u);
    EXPECT_EQ(d.dec()->stream_held, 4u + 3u);
}

// Longer than the stream buffer without any start code: the buffer keeps its
// last three bytes, so a start code whose 01 comes after the buffer filled up
// is still found. A unit longer than the buffer is dropped up to the next one,
// once reported: a line, a result of its own and the first error.
TEST(DecodeStream, InputLongerThanTheBuffer)
{
    struct Row {
        const char *name;
        bool long_unit;
        size_t chunk;
    };
    const Row rows[] = {{"no start code", false, 0}, {"long unit", true, 0}, {"long unit in small chunks", true, 100000}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Decoder d;
        const uint32_t cap = d.dec()->stream_buf_size;
        svac3w::NalStream s;
        // Three buffers' worth: the unit's rest, after the drop, holds no start code.
        if (r.long_unit) s.nal(9, {}).raw(Bytes(3 * cap, 0xEE));
        else s.raw(Bytes(cap - 3, 0xEE));
        s.raw({0x00, 0x00, 0x00}).raw({0x01, 0x00, 0x0A, 0x01}).nal(11, {});
        const StreamRun run = test::feed_stream(d.h, s.data(), r.chunk);
        std::vector<uint32_t> want = {SVAC3D_ERR_NAL, SVAC3D_OK};  // the type-10 unit, then the end
        std::vector<std::string> lines = {"unsupport nal_unit_type 0a\n"};
        if (r.long_unit) {
            want.insert(want.begin(), SVAC3D_ERR_NAL);
            lines.insert(lines.begin(), "NAL unit longer than the stream buffer of " + std::to_string(cap) +
                                            " bytes, dropped\n");
        }
        EXPECT_EQ(run.results, want);
        EXPECT_EQ(run.used, s.size());
        EXPECT_EQ(d.lines(), lines);
        EXPECT_EQ(d.dec()->first_error[0], 1u);
    }
}

TEST(DecodeStream, EndMode)
{
    struct Row {
        const char *name;
        Bytes tail;  // bytes held when the end mode starts
        uint32_t first_result;
        uint32_t first_error;
        std::vector<std::string> log;
    };
    const Row rows[] = {
        {"nothing held", {}, SVAC3D_OK, 0, {}},
        {"held bytes without a start code", {0x00, 0x09, 0x01}, SVAC3D_OK, 0, {}},
        {"held unit", {0, 0, 0, 1, 0x00, 0x0B, 0x01}, SVAC3D_OK, 0, {}},
        {"held failing unit", {0, 0, 0, 1, 0x00, 0x09, 0x01}, SVAC3D_ERR_NAL, 1, {"unsupport nal_unit_type 09\n"}},
        // A bare start code holds no unit: dropped without reading past the held bytes.
        {"bare start code", {0, 0, 0, 1}, SVAC3D_OK, 0, {}},
        {"bare start code and a zero", {0, 0, 0, 1, 0}, SVAC3D_ERR_NAL, 1, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Decoder d;
        Bytes tail = r.tail;
        SVAC3D_OUT_ARGS out{};
        EXPECT_EQ(call(d.h, tail, &out), SVAC3D_NEED_DATA);
        EXPECT_EQ(d.dec()->stream_held, tail.size());
        EXPECT_EQ(call_end(d.h, &out), r.first_result);
        EXPECT_EQ(d.dec()->stream_held, 0u);
        EXPECT_EQ(d.lines(), r.log);
        EXPECT_EQ(d.dec()->first_error[0], r.first_error);
        // Draining goes on after a failed unit and keeps reporting that nothing is left.
        for (int i = 0; i < 3; i++) {
            out.DecodeStatus = 9;
            EXPECT_EQ(call_end(d.h, &out), SVAC3D_OK);
            EXPECT_EQ(out.DecodeStatus, SVAC3D_STATUS_NO_PICTURE);
            EXPECT_EQ(out.UsedLen, 0u);
        }
    }
}

// Picture headers in a stream: every one after the first stops at the boundary
// and, with no picture to hand out, is handed in again within the same call.
TEST(DecodeStream, PictureHeadersAreDecodedAfterTheBoundary)
{
    svac3w::NalStream s;
    s.nal(3, {0x00, 0x00, 0x03, 0x01, 0x80}).nal(11, {}).nal(3, {0x00, 0x00, 0x03, 0x02, 0x80}).nal(11, {});
    s.nal(3, {0x00, 0x00, 0x03, 0x03, 0x80}).nal(11, {});
    Bytes stream = s.data();
    Decoder d;
    // A picture-header parser may refuse these; the calls then go on with the rest.
    std::vector<uint32_t> results;
    svac3dec::Feeder feeder(d.h, [&](uint32_t r, const SVAC3D_OUT_ARGS &) {
        results.push_back(r);
        return r != SVAC3D_OK && r != SVAC3D_ERR_NAL;
    });
    ASSERT_TRUE(feeder.chunk(stream.data(), stream.size())) << "result " << std::hex << results.back();
    SVAC3D_OUT_ARGS out{};
    EXPECT_EQ(d.dec()->boundary_passed, 0u);
    EXPECT_EQ(d.dec()->stream_held, 4u + 2u);
    EXPECT_EQ(call_end(d.h, &out), SVAC3D_OK);
    EXPECT_EQ(out.DecodeStatus, SVAC3D_STATUS_NO_PICTURE);
}

} // namespace

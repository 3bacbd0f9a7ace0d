#include "fuzz_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

namespace {

// Freed blocks kept for the next input, by size: every input creates a decoder of the
// same sizes, and fresh pages for its megabytes each time would cost more than the
// decoding. The decoder clears what it takes, so a reused block hides nothing. Never
// destroyed: the blocks stay reachable at exit, when the leak check runs.
std::multimap<size_t, void *> &g_spare = *new std::multimap<size_t, void *>;
size_t g_spare_bytes = 0;
constexpr size_t kSpareLimit = 256u << 20;

void *host_malloc(void *user, size_t size)
{
    Host *h = static_cast<Host *>(user);
    if (++h->calls == h->fail_at) return nullptr;
    void *p = nullptr;
    const auto it = g_spare.find(size);
    if (it != g_spare.end()) {
        p = it->second;
        g_spare.erase(it);
        g_spare_bytes -= size;
    } else {
        p = std::malloc(size ? size : 1);
    }
    if (p) h->live[p] = size;
    return p;
}

void host_free(void *user, void *p)
{
    Host *h = static_cast<Host *>(user);
    if (!p) return;
    const auto it = h->live.find(p);
    if (it == h->live.end()) fail("free of a block the host never handed out, or freed twice");
    const size_t size = it->second;
    h->live.erase(it);
    if (g_spare_bytes + size > kSpareLimit) {
        std::free(p);
        return;
    }
    g_spare.emplace(size, p);
    g_spare_bytes += size;
}

// Formats every line, so that a format and its arguments that do not match show.
void host_log(void *, int32_t level, const char *fmt, ...)
{
    if (level < 0 || level > 2) fail("log level %d", level);
    char buf[2048];
    std::va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
}

bool known_result(uint32_t r)
{
    static const uint32_t kCodes[] = {
        SVAC3D_OK, SVAC3D_NEED_DATA, SVAC3D_ERR_INVALID_ARG, SVAC3D_ERR_HANDLE, SVAC3D_ERR_MALLOC, SVAC3D_ERR_WIDTH,
        SVAC3D_ERR_HEIGHT, SVAC3D_ERR_REF_NUM, SVAC3D_ERR_SEI, SVAC3D_ERR_NAL, SVAC3D_ERR_SEQ_HEADER,
        SVAC3D_ERR_PPS, SVAC3D_ERR_PIC_HEADER, SVAC3D_ERR_PATCH, SVAC3D_ERR_CTU, SVAC3D_ERR_REPEAT_DOI,
        SVAC3D_ERR_THREAD_INIT, SVAC3D_ERR_BIT_DEPTH, 0xFFFFFFFFu};
    return std::find(std::begin(kCodes), std::end(kCodes), r) != std::end(kCodes);
}

struct Range {
    const uint8_t *first, *last;  // last: one past the last byte
};

// The bytes a plane description covers: rows lines of width bytes, stride apart.
Range plane_range(const uint8_t *p, uint32_t width, uint32_t rows, uint32_t stride)
{
    return {p, p + (size_t)(rows - 1) * stride + width};
}

bool overlap(Range a, Range b) { return a.first < b.last && b.first < a.last; }

// Reads every visible sample, row by row, so that a description that reaches past the
// planes' blocks is caught by the address checks.
uint64_t read_plane(const uint8_t *p, uint32_t width, uint32_t rows, uint32_t stride)
{
    uint64_t sum = 0;
    for (uint32_t y = 0; y < rows; y++)
        for (uint32_t x = 0; x < width; x++) sum += p[(size_t)y * stride + x];
    return sum;
}

volatile uint64_t g_sink;

void check_picture(const SVAC3D_OUT_ARGS &out)
{
    const uint32_t w = out.PicWidth, h = out.PicHeight;
    if (w == 0 || h == 0 || w > (uint32_t)kMaxSize + 31 || h > (uint32_t)kMaxSize + 31)
        fail("picture of %ux%u", w, h);
    if (w % 2 || h % 2) fail("odd picture size %ux%u", w, h);
    if (out.LumaStride < w || out.ChromaStride < w / 2) fail("strides %u, %u for a width of %u", out.LumaStride,
                                                             out.ChromaStride, w);
    if (out.LumaBitDepth != 8 || out.ChromaBitDepth != 8) fail("bit depths %u, %u", out.LumaBitDepth, out.ChromaBitDepth);
    if (out.ErrorFlag > 1) fail("error flag %u", out.ErrorFlag);
    if (out.PicType > 3) fail("picture type %u", out.PicType);
    for (int c = 0; c < 3; c++)
        if (!out.pPlane[c]) fail("plane %d missing", c);
    const Range y = plane_range(out.pPlane[0], w, h, out.LumaStride);
    const Range cb = plane_range(out.pPlane[1], w / 2, h / 2, out.ChromaStride);
    const Range cr = plane_range(out.pPlane[2], w / 2, h / 2, out.ChromaStride);
    if (overlap(y, cb) || overlap(y, cr) || overlap(cb, cr)) fail("planes overlap");
    uint64_t sum = read_plane(out.pPlane[0], w, h, out.LumaStride);
    sum += read_plane(out.pPlane[1], w / 2, h / 2, out.ChromaStride);
    sum += read_plane(out.pPlane[2], w / 2, h / 2, out.ChromaStride);
    if (out.SideDataLen > 65536) fail("side data of %u bytes", out.SideDataLen);
    if (out.SideDataLen && !out.pSideData) fail("side data without an address");
    for (uint32_t i = 0; i < out.SideDataLen; i++) sum += out.pSideData[i];
    g_sink = g_sink + sum;
}

} // namespace

void fail(const char *fmt, ...)
{
    std::va_list ap;
    va_start(ap, fmt);
    std::fputs("fuzz check failed: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::abort();
}

SVAC3D_INIT_PARAM Host::param(uint32_t thread_type, int32_t threads, uint32_t order)
{
    SVAC3D_INIT_PARAM p{};
    p.pUserData = this;
    p.iMaxWidth = kMaxSize;
    p.iMaxHeight = kMaxSize;
    p.iMaxRefNum = kMaxRefs;
    p.iBitDepth = 8;
    p.iThreadNum = threads;
    p.eThreadType = thread_type;
    p.eOutputOrder = order;
    p.MallocFxn = host_malloc;
    p.FreeFxn = host_free;
    p.LogFxn = host_log;
    return p;
}

bool Session::create(uint32_t thread_type, int32_t threads, uint32_t order, uint64_t fail_at)
{
    host_.fail_at = fail_at;
    SVAC3D_INIT_PARAM p = host_.param(thread_type, threads, order);
    const uint32_t r = svac3d_create(&h_, &p);
    if (r == SVAC3D_OK) {
        if (!h_) fail("created without a handle");
        return true;
    }
    if (r != SVAC3D_ERR_MALLOC && r != SVAC3D_ERR_THREAD_INIT) fail("creation failed with 0x%08X", r);
    if (fail_at == 0) fail("creation failed without an allocation failure");
    if (!host_.live.empty()) fail("a failed creation kept %zu blocks", host_.live.size());
    h_ = nullptr;
    return false;
}

Session::~Session()
{
    if (!h_) return;
    if (svac3d_destroy(h_) != SVAC3D_OK) fail("destroy failed");
    if (!host_.live.empty()) fail("destroy kept %zu blocks", host_.live.size());
    // A second destroy of the same handle is refused and frees nothing.
    if (svac3d_destroy(h_) != SVAC3D_ERR_HANDLE) fail("a second destroy was not refused");
}

svac3dec::Feeder Session::feeder(size_t input_size)
{
    return svac3dec::Feeder(
        h_,
        [this](uint32_t r, const SVAC3D_OUT_ARGS &out) {
            if (!known_result(r)) fail("unknown result 0x%08X", r);
            if (out.DecodeStatus > SVAC3D_STATUS_NONE) fail("status %u", out.DecodeStatus);
            if (r == SVAC3D_OK && out.DecodeStatus == SVAC3D_STATUS_PICTURE) {
                check_picture(out);
                pictures_++;
            }
            if (watch) watch(r, out);
            return true;
        },
        // Every call consumes a unit, a chunk or a picture.
        16 * (uint64_t)input_size + 4096);
}

void Session::check_picture_count(const std::vector<uint8_t> &stream) const
{
    uint64_t headers = 0;
    for (size_t i = 0; i + 6 <= stream.size(); i++)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1 &&
            (stream[i + 5] & 0x1F) == 3)
            headers++;
    if (pictures_ > headers) fail("%llu pictures out of %llu picture headers", (unsigned long long)pictures_,
                                  (unsigned long long)headers);
}

Chunking Chunking::from(Input &in)
{
    Chunking c;
    c.sizes[0] = 1 + in.byte();
    c.sizes[1] = 1 + 16 * (size_t)in.byte();
    c.sizes[2] = 1 + 256 * (size_t)in.byte();
    return c;
}

void feed_chunks(svac3dec::Feeder &f, const std::vector<uint8_t> &stream, const Chunking &c)
{
    size_t pos = 0;
    for (int k = 0; pos < stream.size(); k = (k + 1) % 3) {
        const size_t n = std::min(c.sizes[k], stream.size() - pos);
        // Each chunk from its own exactly sized copy: a read past it is caught.
        std::vector<uint8_t> copy(stream.begin() + (std::ptrdiff_t)pos, stream.begin() + (std::ptrdiff_t)(pos + n));
        if (!f.chunk(copy.data(), n)) break;
        pos += n;
    }
    if (!f.stuck()) f.drain();
    if (f.stuck()) fail("the decode calls never came to an end");
}

} // namespace fuzz

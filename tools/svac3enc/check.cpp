/*
 * Decodes the encoder's stream with the library and reports the first difference from the expected
 * pictures. Each picture is fed as it is written; output arrives through a callback that compares
 * it with the oldest entry of a queue, so decoder delay does no harm. The bytes and an MD5 per
 * picture are also kept, and a final pass decodes them again with a fresh decoder. An error is
 * recorded once and stops further checking.
 */
#include "check.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "feed.h"
#include "md5.h"
#include "picture.h"
#include "svac3d.h"

namespace svac3enc {

namespace {

// aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes become 128.
void *host_malloc(void *, size_t size) { return std::aligned_alloc(64, (size + 63) / 64 * 64); }
void host_free(void *, void *p) { std::free(p); }
void host_log(void *, int32_t, const char *, ...) {}

// Returns null on failure. A 64x48 stream gets a decoder made for 114x114; compare() still checks
// the real size.
void *create(uint32_t w, uint32_t h, uint32_t refs)
{
    SVAC3D_INIT_PARAM p{};
    p.iMaxWidth = (int32_t)std::max(w, 114u);
    p.iMaxHeight = (int32_t)std::max(h, 114u);
    p.iMaxRefNum = (int32_t)refs;
    p.iBitDepth = 8;
    p.eThreadType = SVAC3D_SINGLE_THREAD;
    p.eOutputOrder = SVAC3D_DISPLAY_ORDER;
    p.MallocFxn = host_malloc;
    p.FreeFxn = host_free;
    p.LogFxn = host_log;
    void *h_ = nullptr;
    return svac3d_create(&h_, &p) == SVAC3D_OK ? h_ : nullptr;
}

// Hashes Y, Cb, Cr in plane order without row padding, which must match the I420 bytes hashed in
// finish().
std::string md5_of(const svac3w::Yuv &p)
{
    svac3dec::Md5 m;
    for (const auto &pl : p.plane) m.update(pl.data(), pl.size());
    return m.hex();
}

} // namespace

StreamCheck::StreamCheck(uint32_t max_width, uint32_t max_height, uint32_t max_refs)
    : max_w_(max_width), max_h_(max_height), max_refs_(max_refs)
{
    h_ = create(max_w_, max_h_, max_refs_);
    if (!h_) fail("cannot create the decoder");
}

StreamCheck::~StreamCheck()
{
    if (h_) svac3d_destroy(h_);
}

// Keeps the first message only, as later ones tend to follow from it; from then on ok() stays
// false.
void StreamCheck::fail(const std::string &what)
{
    if (error_.empty()) error_ = what;
}

void StreamCheck::compare(const uint8_t *const planes[3], uint32_t ls, uint32_t cs, uint32_t w, uint32_t h)
{
    // With 5 pictures given and 2 pending, the front one is number 3, counted from 0.
    const uint64_t k = checked_ - pending_.size();  // number of the picture compared
    if (pending_.empty()) {
        fail("the decoder output more pictures than were written");
        return;
    }
    const svac3w::Yuv &e = pending_.front();
    // The size has to agree before the loops, which index the decoded rows by the expected
    // dimensions.
    if (w != e.width || h != e.height) {
        fail("picture " + std::to_string(k) + ": decoded as " + std::to_string(w) + "x" + std::to_string(h));
    } else {
        for (uint32_t c = 0; c < 3 && ok(); c++)
            for (uint32_t y = 0; y < e.h(c) && ok(); y++) {
                const uint8_t *row = planes[c] + (size_t)y * (c ? cs : ls);
                for (uint32_t x = 0; x < e.w(c); x++)
                    if (row[x] != e.at(c, x, y)) {
                        static const char *kName[3] = {"Y", "Cb", "Cr"};
                        fail("picture " + std::to_string(k) + " differs from the reconstruction first at " + kName[c] +
                             " (" + std::to_string(x) + ", " + std::to_string(y) + "): decoded " +
                             std::to_string(row[x]) + ", reconstructed " + std::to_string(e.at(c, x, y)));
                        // Leaves the row only; the ok() tests in the two outer loops end the rest.
                        break;
                    }
            }
    }
    pending_.erase(pending_.begin());
}

void StreamCheck::picture(const std::vector<uint8_t> &bytes, const svac3w::Yuv &expected)
{
    stream_.insert(stream_.end(), bytes.begin(), bytes.end());
    md5_.push_back(md5_of(expected));
    if (!ok()) return;
    // Queued before feeding, because the callback may deliver this very picture during
    // access_unit.
    pending_.push_back(expected);
    checked_++;
    svac3dec::Feeder f(h_, [&](uint32_t r, const SVAC3D_OUT_ARGS &out) {
        if (r != SVAC3D_OK) {
            char msg[64];
            std::snprintf(msg, sizeof msg, "decode error 0x%08X", r);
            fail(msg);
            return false;
        }
        if (out.DecodeStatus == SVAC3D_STATUS_PICTURE) {
            const uint8_t *const planes[3] = {out.pPlane[0], out.pPlane[1], out.pPlane[2]};
            compare(planes, out.LumaStride, out.ChromaStride, out.PicWidth, out.PicHeight);
        }
        return ok();
    });
    // A writable copy, so the caller's bytes stay untouched.
    std::vector<uint8_t> au(bytes);
    f.access_unit(au.data(), au.size());
}

void StreamCheck::finish()
{
    if (!ok()) return;
    // Anything still queued here was fed but never came out.
    if (!pending_.empty()) fail(std::to_string(pending_.size()) + " pictures were not output");
    if (!ok()) return;
    // The whole stream once more, through the stream call in chunks.
    void *h = create(max_w_, max_h_, max_refs_);
    if (!h) {
        fail("cannot create the decoder");
        return;
    }
    size_t n = 0;
    svac3dec::Feeder f(h, [&](uint32_t r, const SVAC3D_OUT_ARGS &out) {
        if (r != SVAC3D_OK) {
            fail("stream call: decode error");
            return false;
        }
        if (out.DecodeStatus != SVAC3D_STATUS_PICTURE) return true;
        std::vector<uint8_t> bytes;
        svac3dec::append_i420(out, &bytes);
        svac3dec::Md5 m;
        m.update(bytes.data(), bytes.size());
        // Matched by output position; the bound is tested first, so a surplus picture is reported
        // instead of read past the list.
        if (n >= md5_.size() || m.hex() != md5_[n]) fail("stream call: picture " + std::to_string(n) + " differs");
        n++;
        return ok();
    });
    // Chunks of 65536 bytes ignore picture boundaries, unlike the first pass.
    f.stream(stream_, 65536);
    svac3d_destroy(h);
    if (ok() && n != md5_.size())
        fail("stream call: " + std::to_string(n) + " of " + std::to_string(md5_.size()) + " pictures output");
}

} // namespace svac3enc

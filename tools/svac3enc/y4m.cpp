/*
 * Reads and writes uncompressed 4:2:0 video through C file handles. The reader's open() parses the
 * stream header and fixes the picture size that each read() then relies on, so it must succeed
 * first. The reader leaves its handle open for the caller, while the writer closes what it opened,
 * except standard output, which it only flushes.
 */
#include "y4m.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace svac3enc {

bool Y4mReader::open(std::FILE *f, std::string *error)
{
    f_ = f;
    std::string line;
    for (int ch; (ch = std::fgetc(f)) != EOF && ch != '\n';) {
        line.push_back((char)ch);
        // Bounds the memory spent on input that has no line break.
        if (line.size() > 4096) break;
    }
    if (line.rfind("YUV4MPEG2", 0) != 0) {
        *error = "not a Y4M file";
        return false;
    }
    std::istringstream in(line.substr(9));
    std::string tok;
    std::string colour = "420";
    while (in >> tok) {
        const char k = tok[0];
        const std::string v = tok.substr(1);
        // Text that is not a number gives 0, which the size check below rejects.
        if (k == 'W') width_ = (uint32_t)std::strtoul(v.c_str(), nullptr, 10);
        if (k == 'H') height_ = (uint32_t)std::strtoul(v.c_str(), nullptr, 10);
        if (k == 'C') colour = v;
        if (k == 'F') {
            // F30000:1001 gives about 29.97; without a colon the denominator is 1. A rate of 0:0
            // leaves the default in place.
            const size_t c = v.find(':');
            const double num = std::strtod(v.substr(0, c).c_str(), nullptr);
            const double den = c == std::string::npos ? 1 : std::strtod(v.substr(c + 1).c_str(), nullptr);
            if (num > 0 && den > 0) fps_ = num / den;
        }
        if (k == 'I' && v != "p" && v != "?") {
            *error = "interlaced Y4M is not supported";
            return false;
        }
    }
    if (colour.rfind("420", 0) != 0 || colour.find("p10") != std::string::npos || colour.find("p12") != std::string::npos) {
        *error = "only 8-bit 4:2:0 Y4M is supported (C" + colour + ")";
        return false;
    }
    if (width_ < 2 || height_ < 2 || width_ % 2 || height_ % 2 || width_ > 4096 || height_ > 4096) {
        *error = "picture size " + std::to_string(width_) + "x" + std::to_string(height_) +
                 " (even sizes up to 4096x4096)";
        return false;
    }
    return true;
}

bool Y4mReader::read(svac3w::Yuv *p, std::string *error)
{
    std::string line;
    int ch;
    while ((ch = std::fgetc(f_)) != EOF && ch != '\n') line.push_back((char)ch);
    // A clean end of file leaves *error untouched, which is how a caller tells it from damage.
    if (ch == EOF && line.empty()) return false;
    // Only the prefix is compared, so frame parameters are accepted and ignored.
    if (line.rfind("FRAME", 0) != 0) {
        *error = "damaged Y4M frame header";
        return false;
    }
    *p = svac3w::Yuv::filled(width_, height_, 0, 0, 0);
    for (uint32_t c = 0; c < 3; c++) {
        std::vector<uint8_t> &pl = p->plane[c];
        if (std::fread(pl.data(), 1, pl.size(), f_) != pl.size()) {
            *error = "truncated Y4M frame";
            return false;
        }
    }
    return true;
}

// The result of close() is lost here; call it directly to learn of a failed final write.
PictureWriter::~PictureWriter() { close(); }

bool PictureWriter::open(const std::string &path, uint32_t width, uint32_t height, double fps)
{
    f_ = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (!f_) return false;
    // The name "-" does not end in .y4m, so standard output gets raw I420.
    y4m_ = path.size() > 4 && path.compare(path.size() - 4, 4, ".y4m") == 0;
    if (y4m_) {
        // Frame rates as a fraction over 1000, so that 29.97 survives.
        const long num = std::lround(fps * 1000);
        std::fprintf(f_, "YUV4MPEG2 W%u H%u F%ld:1000 Ip A1:1 C420jpeg\n", width, height, num);
    }
    return true;
}

// Pictures must have the size given to open(), as nothing here compares them with the header.
bool PictureWriter::write(const svac3w::Yuv &p)
{
    if (!f_) return false;
    if (y4m_) std::fputs("FRAME\n", f_);
    for (const std::vector<uint8_t> &pl : p.plane)
        if (std::fwrite(pl.data(), 1, pl.size(), f_) != pl.size()) return false;
    return true;
}

bool PictureWriter::close()
{
    if (!f_) return true;
    // Buffered data may fail to reach the disk only now, so the result counts as part of writing.
    const bool ok = f_ == stdout ? std::fflush(f_) == 0 : std::fclose(f_) == 0;
    f_ = nullptr;
    return ok;
}

} // namespace svac3enc

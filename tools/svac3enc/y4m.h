// Y4M files of 8-bit 4:2:0 pictures: a reader that takes one picture at a time and a
// writer; raw I420 for names that do not end in .y4m.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "svac3w/yuv.h"

namespace svac3enc {

class Y4mReader {
public:
    // Reads the stream header; false with *error set when it is not 8-bit 4:2:0 Y4M.
    bool open(std::FILE *f, std::string *error);
    // The next picture; false at the end of the file or on a damaged frame (*error set).
    bool read(svac3w::Yuv *picture, std::string *error);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    double fps() const { return fps_; }

private:
    std::FILE *f_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
    double fps_ = 25;
};

class PictureWriter {
public:
    ~PictureWriter();
    // A .y4m name gets Y4M framing, any other raw I420.
    bool open(const std::string &path, uint32_t width, uint32_t height, double fps);
    bool write(const svac3w::Yuv &picture);
    bool close();

private:
    std::FILE *f_ = nullptr;
    bool y4m_ = false;
};

} // namespace svac3enc

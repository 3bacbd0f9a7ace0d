#include "pattern.h"

#include <algorithm>

namespace svac3gen {

namespace {

struct Colour {
    uint8_t y, cb, cr;
};

// 75% bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Colour kBars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                             {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

// 3x5 digits, one row per entry, most significant bit on the left.
constexpr uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

void paint(svac3w::Yuv &p, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, Colour c)
{
    const uint32_t x1 = std::min(x0 + w, p.width), y1 = std::min(y0 + h, p.height);
    for (uint32_t y = y0; y < y1; y++)
        for (uint32_t x = x0; x < x1; x++) {
            p.at(0, x, y) = c.y;
            p.at(1, x / 2, y / 2) = c.cb;
            p.at(2, x / 2, y / 2) = c.cr;
        }
}

// Bounces between 0 and span in steps of 8.
uint32_t bounce(uint32_t frame, uint32_t span)
{
    const uint32_t steps = std::max(span / 8, 1u);
    const uint32_t k = frame % (2 * steps);
    return 8 * (k < steps ? k : 2 * steps - k);
}

constexpr uint32_t kBox = 48;

uint32_t bars_height(uint32_t height) { return height * 2 / 3 / 8 * 8; }

// The box's top-left corner in a frame.
void box_at(uint32_t width, uint32_t height, uint32_t frame, uint32_t *x, uint32_t *y)
{
    *x = bounce(frame, width - kBox);
    *y = bounce(frame * 3 / 2, bars_height(height) - kBox);
}

} // namespace

svac3w::Yuv pattern(uint32_t width, uint32_t height, uint32_t frame)
{
    svac3w::Yuv p = svac3w::Yuv::filled(width, height, 16, 128, 128);
    // Areas on the 8-sample grid stay flat in every 8x8 block, so the coder can predict
    // them; only the ramp needs PCM.
    const uint32_t bars_h = bars_height(height);
    const uint32_t board_h = (height - bars_h) / 2 / 8 * 8;
    const uint32_t bar_w = std::max(width / 8 / 8 * 8, 8u);
    for (uint32_t i = 0; i < 8; i++) paint(p, i * bar_w, 0, i == 7 ? width - 7 * bar_w : bar_w, bars_h, kBars[i]);

    if (width > kBox && bars_h > kBox) {
        uint32_t bx, by;
        box_at(width, height, frame, &bx, &by);
        paint(p, bx, by, kBox, kBox, {235, 128, 128});
    }

    uint32_t n = frame;
    for (int d = 2; d >= 0; d--, n /= 10)
        for (uint32_t r = 0; r < 5; r++)
            for (uint32_t c = 0; c < 3; c++)
                if (kDigits[n % 10][r] >> (2 - c) & 1)
                    paint(p, 8 + (uint32_t)d * 32 + c * 8, 8 + r * 8, 8, 8, {235, 128, 128});

    const uint32_t sq = 16;
    for (uint32_t y = bars_h; y < bars_h + board_h; y += sq)
        for (uint32_t x = 0; x < width; x += 8) {
            const uint32_t u = (x + 8 * frame) / sq, v = (y - bars_h) / sq;
            paint(p, x, y, 8, sq, (u + v) % 2 ? Colour{200, 90, 160} : Colour{40, 160, 100});
        }

    for (uint32_t y = bars_h + board_h; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            p.at(0, x, y) = (uint8_t)(16 + (x + 4 * frame) % width * 219 / width);
            p.at(1, x / 2, y / 2) = 128;
            p.at(2, x / 2, y / 2) = 128;
        }
    return p;
}

std::vector<svac3w::Mv> pattern_motion(uint32_t width, uint32_t height, uint32_t frame)
{
    // Quarter samples: the board moves 8 samples left per frame, the ramp 4.
    std::vector<svac3w::Mv> v = {{0, 0}, {32, 0}, {16, 0}};
    if (frame > 0 && width > kBox && bars_height(height) > kBox) {
        uint32_t x0, y0, x1, y1;
        box_at(width, height, frame - 1, &x0, &y0);
        box_at(width, height, frame, &x1, &y1);
        const svac3w::Mv box{((int32_t)x0 - (int32_t)x1) * 4, ((int32_t)y0 - (int32_t)y1) * 4};
        if (!(box == svac3w::Mv{})) v.insert(v.begin() + 1, box);
    }
    return v;
}

} // namespace svac3gen

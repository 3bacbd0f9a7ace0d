/*
 * Draws one picture of a synthetic scene as 8-bit 4:2:0 YUV, computed from the size and picture
 * number alone, so pictures can be made in any order. Lattice noise built on an integer hash gives
 * hills, clouds, grass and tree outlines; triangle waves and modulo counters move the objects. The
 * first pass paints each sample back to front into an RGB buffer, later objects overwriting
 * earlier ones. The second pass converts that buffer to luma and to chroma averaged over 2x2
 * samples.
 */
#include "scene.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace svac3enc {

namespace {

// Unsigned arithmetic wraps, so negative coordinates are valid input and give the same value on
// each call.
uint32_t hash(int32_t x, int32_t y, uint32_t seed)
{
    uint32_t h = (uint32_t)x * 0x8da6b343u ^ (uint32_t)y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Smooth noise 0..255 on a lattice of 2^shift samples.
int32_t value_noise(int32_t x, int32_t y, int shift, uint32_t seed)
{
    const int32_t ix = x >> shift, iy = y >> shift, mask = (1 << shift) - 1;
    // The mask keeps the fraction at 0 to 255 even for negative x, matching the floor that the
    // shift takes in ix.
    int32_t fx = ((x & mask) << 8) >> shift, fy = ((y & mask) << 8) >> shift;
    // Smoothstep 3f^2 - 2f^3 in 8-bit fixed point flattens the slope at lattice points, which
    // hides the grid: 64 becomes 40, 128 stays 128.
    fx = fx * fx * (768 - 2 * fx) >> 16;
    fy = fy * fy * (768 - 2 * fy) >> 16;
    const int32_t a = (int32_t)(hash(ix, iy, seed) & 255), b = (int32_t)(hash(ix + 1, iy, seed) & 255);
    const int32_t c = (int32_t)(hash(ix, iy + 1, seed) & 255), d = (int32_t)(hash(ix + 1, iy + 1, seed) & 255);
    const int32_t top = a * 256 + (b - a) * fx, bottom = c * 256 + (d - c) * fx;
    return (top * 256 + (bottom - top) * fy) >> 16;
}

// Four octaves from the lattice 2^shift down.
int32_t fbm(int32_t x, int32_t y, int shift, uint32_t seed)
{
    int32_t s = 0, w = 128, total = 0;
    // Weights halve from 128, so four octaves total 240. A shift below 1 would run no octave and
    // divide by zero.
    for (int o = 0; o < 4 && shift - o >= 1; o++) {
        s += value_noise(x, y, shift - o, seed + (uint32_t)o * 101u) * w;
        total += w;
        w /= 2;
    }
    return s / total;
}

// A triangle wave of period p and amplitude a, for motion without trigonometry.
int32_t triangle(int32_t t, int32_t p, int32_t a)
{
    // The second modulo brings a negative t into 0..p-1. With p 120 and a 3, k = 0 gives -3, 30
    // gives 0, 60 gives 3 and 90 gives 0.
    const int32_t k = ((t % p) + p) % p;
    return k < p / 2 ? -a + 4 * a * k / p : 3 * a - 4 * a * k / p;
}

struct Rgb {
    int32_t r, g, b;
};

Rgb mix(Rgb a, Rgb b, int32_t t)  // t 0..256
{
    return {a.r + (b.r - a.r) * t / 256, a.g + (b.g - a.g) * t / 256, a.b + (b.b - a.b) * t / 256};
}

} // namespace

svac3w::Yuv scene_picture(uint32_t w, uint32_t h, uint32_t frame)
{
    const int32_t W = (int32_t)w, H = (int32_t)h, t = (int32_t)frame;
    // Lengths scale with the picture: every size shows the same scene.
    const int32_t unit = std::max<int32_t>(1, H / 240);
    const int32_t pan_x = t * 5 * unit / 4, pan_y = triangle(t, 120, 3 * unit);
    const int32_t horizon = H * 2 / 5;
    const int32_t light = 256 + triangle(t, 90, 14);
    std::vector<Rgb> rgb((size_t)W * H);
    // One tree per cell of the ground, which moves at half the camera's speed.
    const int32_t cell = std::max<int32_t>(8, W / 6);
    // The car drives right to left along the ground; the ball bounces; the bird glides.
    const int32_t car_w = 56 * unit, car_h = 20 * unit;
    // The car starts just outside the right edge and wraps once it is past the left one. At
    // 320x240 car_x runs from 348 down to -80 in 108 pictures.
    const int32_t car_x = W - ((t * 4 * unit) % (W + 2 * car_w)) + car_w / 2, car_y = H * 4 / 5;
    const int32_t period = 40, k = t % period;
    const int32_t ball_r = 10 * unit;
    // k * (40 - k) is a parabola peaking at 400 for k = 20, which lifts the ball 64 units; at k =
    // 0 it touches the line at 9/10 of the height.
    const int32_t ball_x = W / 4 + triangle(t, 160, W / 6), ball_y = H * 9 / 10 - ball_r - (k * (period - k)) * unit * 4 / 25;
    const int32_t bird_x = (t * 3 * unit) % (W + 40 * unit) - 20 * unit, bird_y = H / 8 + triangle(t, 50, 6 * unit);
    for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) {
            // X and Y are scene coordinates: textures sampled with them move with the camera,
            // while x and y stay fixed to the screen.
            const int32_t X = x + pan_x, Y = y + pan_y;
            Rgb c;
            // The ridge of the hills in front of the sky.
            const int32_t ridge = horizon - fbm(X, 0, 7 + (unit > 1 ? 2 : 0), 5) * H / 1400 - 10 * unit;
            if (y < ridge) {
                const int32_t g = y * 256 / std::max(1, ridge);
                c = mix({40, 90, 190}, {170, 200, 235}, g);
                const int32_t cloud = fbm(X * 2 + t * 3, Y * 3, 7 + (unit > 1 ? 1 : 0), 11);
                // Cloud cover fades in from noise 120 and is fully white from 184 on.
                if (cloud > 120) c = mix(c, {245, 245, 250}, std::min(256, (cloud - 120) * 4));
            } else {
                const int32_t depth = (y - ridge) * 256 / std::max(1, H - ridge);
                const int32_t grass = fbm(X * 4, Y * 4, 6, 23), fine = (int32_t)(hash(X, Y, 31) & 31);
                c = mix({70, 110, 50}, {110, 140, 60}, grass);
                c = mix(c, {90, 80, 45}, std::max(0, fbm(X, Y * 2, 8, 41) - 110) * 2);
                c = mix(c, {30, 50, 25}, depth / 3);
                c.r += fine - 16;
                c.g += fine - 16;
                // A path winding across the ground.
                const int32_t path = H * 7 / 10 + (fbm(X, 0, 8, 53) - 128) * unit / 3;
                if (std::abs(y - path) < 6 * unit) c = mix(c, {150, 130, 100}, 200);
            }
            // Division rounds down for negative tx too, so cells keep one width across zero.
            const int32_t tx = x + pan_x / 2, tc = tx >= 0 ? tx / cell : -((cell - 1 - tx) / cell);
            // Neighbouring cells are tried as well because a crown can reach over its cell's
            // border.
            for (int32_t ci = tc - 1; ci <= tc + 1; ci++) {
                const uint32_t hv = hash(ci, 7, 99);
                const int32_t ox = ci * cell + (int32_t)(hv % (uint32_t)std::max(1, W / 8));
                const int32_t oy = horizon + 8 * unit + (int32_t)((hv >> 8) % (uint32_t)std::max(1, H / 5));
                const int32_t r = (10 + (int32_t)((hv >> 16) % 10)) * unit;
                const int64_t dx = tx - ox, dy = Y - oy;
                // Skips the costly noise for samples far from the tree. The roughened radius stays
                // below 5/4 r, so the 2r bound cuts off no crown; the second test keeps the trunk
                // column.
                if (dx * dx + dy * dy >= 4 * (int64_t)r * r && std::abs(dx) >= 2 * unit) continue;
                const int64_t rr = r + (fbm(X * 8, Y * 8, 5, 61) - 128) * r / 512;
                if (dx * dx + dy * dy < rr * rr) {
                    c = mix({25, 70, 30}, {60, 120, 40}, fbm(X * 6, Y * 6, 5, 67));
                } else if (std::abs(dx) < 2 * unit && dy > 0 && dy < r * 2) {
                    c = {70, 50, 30};
                }
            }
            // Car body, windows and wheels.
            const int32_t cx = x - car_x, cy = y - car_y;
            if (std::abs(cx) < car_w / 2 && cy > -car_h / 2 && cy < car_h / 2) {
                c = {180, 30, 30};
                if (cy < 0 && std::abs(cx) < car_w / 3 && cy > -car_h / 2 + 3 * unit) c = {120, 160, 190};
            }
            for (int32_t wx : {-car_w / 3, car_w / 3}) {
                const int32_t dx = cx - wx, dy = cy - car_h / 2;
                if (dx * dx + dy * dy < 36 * unit * unit) c = {20, 20, 20};
            }
            const int32_t bx = x - ball_x, by = y - ball_y;
            if (bx * bx + by * by < ball_r * ball_r) {
                c = mix({240, 200, 40}, {150, 110, 10}, std::min(256, (bx + by + ball_r) * 128 / ball_r));
            }
            const int32_t qx = x - bird_x, qy = y - bird_y;
            if (std::abs(qx) < 8 * unit && std::abs(qy) < unit + std::abs(qx) / 3 && qy >= -std::abs(qx) / 2) c = {30, 30, 40};
            // Hashed on screen position and picture number, so this noise changes with each
            // picture and motion cannot predict it, unlike the grass grain above.
            const int32_t noise = (int32_t)(hash(x, y, 1000u + (uint32_t)t) % 5) - 2;
            c.r = c.r * light / 256 + noise;
            c.g = c.g * light / 256 + noise;
            c.b = c.b * light / 256 + noise;
            rgb[(size_t)y * W + x] = c;
        }
    svac3w::Yuv p = svac3w::Yuv::filled(w, h, 0, 0, 0);
    auto clip = [](int32_t v) { return (uint8_t)std::clamp(v, 0, 255); };
    for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) {
            const Rgb &c = rgb[(size_t)y * W + x];
            // BT.601 limited-range luma: black gives 16 and white 235. Clipping waits until here
            // because light and noise can push RGB outside 0..255.
            p.at(0, (uint32_t)x, (uint32_t)y) = clip(((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16);
        }
    for (int32_t y = 0; y < H / 2; y++)
        for (int32_t x = 0; x < W / 2; x++) {
            int32_t r = 0, g = 0, b = 0;
            for (int32_t k2 = 0; k2 < 4; k2++) {
                const Rgb &c = rgb[(size_t)(2 * y + k2 / 2) * W + 2 * x + k2 % 2];
                r += c.r;
                g += c.g;
                b += c.b;
            }
            r /= 4;
            g /= 4;
            b /= 4;
            // The weights in each chroma row sum to zero, so greys land on 128.
            p.at(1, (uint32_t)x, (uint32_t)y) = clip(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            p.at(2, (uint32_t)x, (uint32_t)y) = clip(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    return p;
}

} // namespace svac3enc

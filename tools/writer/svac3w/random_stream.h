// Seeded random streams: sequences of I and P pictures of one or several patches whose
// headers, patch layout and CTU syntax are drawn from every choice a conforming stream
// of the decoder's subset may make, written with the records the decoder is expected to
// hold after parsing each CTU. The same seed and options give the same stream.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "svac3w/ctu_writer.h"

namespace svac3w {

struct RandomStreamOptions {
    uint32_t pictures = 6;
    // Largest coded picture drawn; sizes start at 32x16.
    uint32_t max_width = 160;
    uint32_t max_height = 144;
    // Every picture has exactly this coded size (0: drawn per sequence).
    uint32_t width = 0;
    uint32_t height = 0;
    // CTU rows per patch (0: drawn per sequence).
    uint32_t patch_height = 0;
    // A new sequence header of another size may start a picture.
    bool new_sequences = true;
    // P pictures may follow the first picture.
    bool p_pictures = true;
};

struct ExpectedCtu {
    uint32_t rx = 0;
    uint32_t ry = 0;
    CtuRecord record;
    SaoRecord sao;
};

struct ExpectedPicture {
    uint32_t decode_order_index = 0;
    bool p_picture = false;
    uint32_t width = 0;  // coded size
    uint32_t height = 0;
    // CTU rows per patch (0: drawn per sequence).
    uint32_t patch_height = 0;
    uint32_t display_width = 0;
    uint32_t display_height = 0;
    uint32_t patches = 0;
    std::vector<ExpectedCtu> ctus;  // in decoding order
    std::array<uint32_t, kCuStatNum> cu_stat{};
    PictureMaps maps;  // after the picture's last CTU
};

struct RandomStream {
    std::vector<uint8_t> bytes;
    std::vector<ExpectedPicture> pictures;  // in decoding order, which is also display order
    // Creation parameters under which the stream decodes.
    uint32_t max_width = 0;
    uint32_t max_height = 0;
    uint32_t max_refs = 0;
    // How often each kind of choice was drawn, by name ("split.quad", "pred.skip3" ...).
    std::map<std::string, uint64_t> choices;
    // Context words that coded at least one regular bin.
    std::array<bool, kNumContexts> contexts_used{};
    uint64_t ctus = 0;
    uint64_t bins = 0;  // regular, bypass and terminating
};

RandomStream random_stream(uint64_t seed, const RandomStreamOptions &options = {});

} // namespace svac3w

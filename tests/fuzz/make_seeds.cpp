// Seed corpora of the fuzz targets: streams from the stream writer (random streams of
// several layouts, some with a patch lost or repeated) and the conformance streams, each
// behind the control bytes of every target.
// Usage: fuzz_make_seeds OUTPUT_DIR STREAM_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "svac3w/random_stream.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The name becomes the stem of every seed file made from this stream, so two streams sharing a
// name would overwrite each other's seeds.
struct Stream {
    std::string name;
    Bytes bytes;
};

// Units as start offsets; a patch unit is one of the four plain patch types.
std::vector<size_t> unit_starts(const Bytes &b)
{
    std::vector<size_t> at;
    // Written as i + 4 <= size so that an input shorter than four bytes ends the loop at once;
    // size() - 4 would wrap around.
    for (size_t i = 0; i + 4 <= b.size(); i++)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1) at.push_back(i);
    return at;
}

// The stream with its n-th patch unit dropped (copies 0) or twice (copies 2).
Bytes with_patch(const Bytes &b, size_t n, int copies)
{
    const std::vector<size_t> at = unit_starts(b);
    // Bytes ahead of the first start code are kept as they are. Without any start code that is the
    // whole input, and the loop below adds nothing.
    Bytes out(b.begin(), b.begin() + (std::ptrdiff_t)(at.empty() ? b.size() : at[0]));
    size_t patch = 0;
    for (size_t k = 0; k < at.size(); k++) {
        const size_t end = k + 1 < at.size() ? at[k + 1] : b.size();
        // The type is the low five bits of the second byte after the four-byte start code. A unit
        // cut off before that byte gets type 0, which is not a patch.
        const uint32_t type = at[k] + 5 < b.size() ? b[at[k] + 5] & 0x1F : 0;
        // The && leaves patch++ unevaluated for other units, so patch counts patch units alone,
        // from 0. With n = 1 the second patch is hit; a stream with fewer patches comes out
        // unchanged.
        const bool hit = (type == 1 || type == 2 || type == 4 || type == 14) && patch++ == n;
        for (int c = 0; c < (hit ? copies : 1); c++)
            out.insert(out.end(), b.begin() + (std::ptrdiff_t)at[k], b.begin() + (std::ptrdiff_t)end);
    }
    return out;
}

std::vector<Stream> writer_streams()
{
    std::vector<Stream> s;
    struct Layout {
        const char *name;
        svac3w::RandomStreamOptions o;
    };
    std::vector<Layout> layouts;
    // Default options, next to two layouts that change some of them.
    layouts.push_back({"random", {}});
    svac3w::RandomStreamOptions bands;
    bands.width = 96;
    bands.height = 96;
    bands.patch_height = 1;
    bands.pictures = 4;
    layouts.push_back({"bands", bands});
    svac3w::RandomStreamOptions intra;
    intra.p_pictures = false;
    intra.new_sequences = false;
    layouts.push_back({"intra", intra});
    for (const Layout &l : layouts)
        for (uint64_t seed = 1; seed <= 4; seed++) {
            const svac3w::RandomStream r = svac3w::random_stream(seed, l.o);
            const std::string base = std::string(l.name) + "_" + std::to_string(seed);
            s.push_back({base, r.bytes});
            // Damaged variants come from the first seed alone: each layout gives 4 + 2 = 6
            // streams, 18 over the three layouts.
            if (seed == 1) {
                s.push_back({base + "_patch_lost", with_patch(r.bytes, 1, 0)});
                s.push_back({base + "_patch_twice", with_patch(r.bytes, 1, 2)});
            }
        }
    return s;
}

std::vector<Stream> folder_streams(const fs::path &dir)
{
    std::vector<Stream> s;
    // The iteration order is unspecified, which does no harm as seeds are told apart by name. A
    // folder that cannot be opened throws.
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".svac") continue;
        std::ifstream f(e.path(), std::ios::binary);
        s.push_back({e.path().stem().string(), Bytes(std::istreambuf_iterator<char>(f), {})});
    }
    return s;
}

// Control bytes of each target, as its source describes them.
struct Target {
    const char *name;
    // Each prefix must be as long as the control bytes its target takes before the stream, or the
    // stream would start at the wrong byte.
    std::vector<Bytes> prefixes;
};

// For fuzz_pool, 02 02 gives 2 + 2 % 3 = 4 threads and flags 2: decode order, access units. 00 01
// gives 2 threads, display order and chunked feeding.
const std::vector<Target> kTargets = {
    {"fuzz_stream", {{0x01, 0xFF, 0xFF, 0xFF}, {0x00, 0x06, 0x00, 0x00}, {0x01, 0x00, 0x03, 0x01}}},
    {"fuzz_au", {{0x01}, {0x00}}},
    {"fuzz_pool", {{0x00, 0x01, 0xFF, 0xFF, 0xFF}, {0x02, 0x02, 0x10, 0x01, 0x00}}},
    {"fuzz_alloc", {{0x00, 0x00, 0x00}, {0x03, 0x00, 0x02}, {0x0C, 0x00, 0x05}, {0x18, 0x00, 0x01}}},
    {"fuzz_calls", {{0x01, 0xFF, 0xFF, 0xFF}, {0x00, 0x06, 0x00, 0x00}}},
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: fuzz_make_seeds OUTPUT_DIR STREAM_DIR\n", stderr);
        return 2;
    }
    std::vector<Stream> streams = writer_streams();
    for (Stream &s : folder_streams(argv[2])) streams.push_back(std::move(s));
    size_t files = 0;
    for (const Target &t : kTargets) {
        const fs::path dir = fs::path(argv[1]) / t.name;
        fs::create_directories(dir);
        for (const Stream &s : streams)
            for (size_t p = 0; p < t.prefixes.size(); p++) {
                // The suffix is the prefix index, which keeps the seeds of one stream apart within
                // a target's folder.
                std::ofstream f(dir / (s.name + "_" + std::to_string(p)), std::ios::binary);
                f.write(reinterpret_cast<const char *>(t.prefixes[p].data()), (std::streamsize)t.prefixes[p].size());
                f.write(reinterpret_cast<const char *>(s.bytes.data()), (std::streamsize)s.bytes.size());
                // A failed open also leaves the stream in a failed state, so it ends the run here
                // too.
                if (!f) {
                    std::fprintf(stderr, "fuzz_make_seeds: cannot write in %s\n", dir.c_str());
                    return 1;
                }
                files++;
            }
    }
    std::printf("fuzz_make_seeds: %zu seeds from %zu streams\n", files, streams.size());
    return 0;
}

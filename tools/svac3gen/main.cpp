// svac3gen: writes seeded random SVAC3 test streams, whose pictures draw every choice
// of the syntax the decoder accepts.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "svac3w/random_stream.h"

namespace {

const char *kUsage =
    "usage: svac3gen [options] OUTPUT\n"
    "Writes a seeded random SVAC3 elementary stream (OUTPUT '-' writes standard output).\n"
    "\n"
    "      --seed N          stream seed (default 1); the same seed gives the same stream\n"
    "      --pictures N      pictures (default 6)\n"
    "      --max-size WxH    largest coded picture size drawn (default 160x144)\n"
    "      --size WxH        every picture of this coded size (W a multiple of 32,\n"
    "                        H of 16)\n"
    "      --patch-height N  CTU rows per patch (default: drawn)\n"
    "      --intra-only      I pictures only\n"
    "      --one-sequence    one sequence header: no size changes\n"
    "  -h, --help            show this help\n"
    "\n"
    "Standard error gets the svac3dec options the stream needs.\n";

[[noreturn]] void fail_usage(const char *fmt, ...)
{
    std::va_list ap;
    va_start(ap, fmt);
    std::fputs("svac3gen: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputs("\nTry 'svac3gen --help'.\n", stderr);
    std::exit(2);
}

unsigned long long parse_number(const char *arg, const char *opt, unsigned long long lo, unsigned long long hi)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(arg, &end, 10);
    if (errno || end == arg || *end || v < lo || v > hi || arg[0] == '-')
        fail_usage("invalid value '%s' for %s (%llu to %llu)", arg, opt, lo, hi);
    return v;
}

void parse_size(const char *arg, const char *opt, uint32_t *w, uint32_t *h)
{
    unsigned a = 0, b = 0;
    char tail = 0;
    if (std::sscanf(arg, "%ux%u%c", &a, &b, &tail) != 2 || a < 32 || a > 4096 || b < 16 || b > 4096 || a % 32 ||
        b % 16)
        fail_usage("invalid value '%s' for %s (WxH up to 4096x4096, W a multiple of 32, H of 16)", arg, opt);
    *w = a;
    *h = b;
}

enum : int { OPT_SEED = 256, OPT_PICTURES, OPT_MAX_SIZE, OPT_SIZE, OPT_PATCH_HEIGHT, OPT_INTRA, OPT_ONE_SEQ };

} // namespace

int main(int argc, char **argv)
{
    static const option kLong[] = {{"seed", required_argument, nullptr, OPT_SEED},
                                   {"pictures", required_argument, nullptr, OPT_PICTURES},
                                   {"max-size", required_argument, nullptr, OPT_MAX_SIZE},
                                   {"size", required_argument, nullptr, OPT_SIZE},
                                   {"patch-height", required_argument, nullptr, OPT_PATCH_HEIGHT},
                                   {"intra-only", no_argument, nullptr, OPT_INTRA},
                                   {"one-sequence", no_argument, nullptr, OPT_ONE_SEQ},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    svac3w::RandomStreamOptions o;
    unsigned long long seed = 1;
    int c;
    while ((c = getopt_long(argc, argv, "h", kLong, nullptr)) != -1) {
        switch (c) {
        case OPT_SEED: seed = parse_number(optarg, "--seed", 0, ~0ull); break;
        case OPT_PICTURES: o.pictures = (uint32_t)parse_number(optarg, "--pictures", 1, 100000); break;
        case OPT_MAX_SIZE: parse_size(optarg, "--max-size", &o.max_width, &o.max_height); break;
        case OPT_SIZE: parse_size(optarg, "--size", &o.width, &o.height); break;
        case OPT_PATCH_HEIGHT: o.patch_height = (uint32_t)parse_number(optarg, "--patch-height", 1, 128); break;
        case OPT_INTRA: o.p_pictures = false; break;
        case OPT_ONE_SEQ: o.new_sequences = false; break;
        case 'h': std::fputs(kUsage, stdout); return 0;
        default: std::fputs("Try 'svac3gen --help'.\n", stderr); return 2;
        }
    }
    if (optind + 1 != argc) fail_usage(optind >= argc ? "no output given" : "more than one output given");
    const std::string out = argv[optind];

    svac3w::RandomStream s;
    try {
        s = svac3w::random_stream(seed, o);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "svac3gen: %s\n", e.what());
        return 1;
    }
    FILE *f = out == "-" ? stdout : std::fopen(out.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "svac3gen: cannot open '%s': %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
    const bool written = std::fwrite(s.bytes.data(), 1, s.bytes.size(), f) == s.bytes.size();
    if ((f != stdout && std::fclose(f) != 0) || !written || (f == stdout && std::fflush(stdout) != 0)) {
        std::fprintf(stderr, "svac3gen: cannot write '%s': %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "svac3gen: %zu pictures, %llu CTUs, %zu bytes; decode with --max-size %ux%u --max-refs %u\n",
                 s.pictures.size(), (unsigned long long)s.ctus, s.bytes.size(), std::max(114u, s.max_width),
                 std::max(114u, s.max_height), s.max_refs);
    return 0;
}

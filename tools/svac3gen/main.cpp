// svac3gen: writes SVAC3 test streams with the stream writer: seeded random streams whose
// pictures draw every choice of the syntax the decoder accepts, a picture sequence of a
// synthetic pattern that decodes exactly to the pattern (intra only, or an I picture
// followed by P pictures that code the motion by motion vectors), the known-answer
// streams of the conformance folder and those of P pictures.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "md5.h"
#include "pattern.h"
#include "svac3w/exact_intra.h"
#include "svac3w/exact_motion.h"
#include "svac3w/inter_stream.h"
#include "svac3w/intra_stream.h"
#include "svac3w/known_answer.h"
#include "svac3w/known_answer_inter.h"
#include "svac3w/random_stream.h"

namespace {

// Printed by --help on standard output. The limits and defaults quoted here are repeated by hand
// from the option parsing in main, so change both together.
const char *kUsage =
    "usage: svac3gen [options] OUTPUT\n"
    "       svac3gen --pattern [--motion] [--size WxH] [--pictures N] [--qp QP] OUTPUT\n"
    "       svac3gen --known-answer DIR [--set intra|filters|all|inter|below]\n"
    "Writes a seeded random SVAC3 elementary stream (OUTPUT '-' writes standard output).\n"
    "\n"
    "      --seed N          stream seed (default 1); the same seed gives the same stream\n"
    "      --pictures N      pictures (default 6; with --pattern 30)\n"
    "      --max-size WxH    largest coded picture size drawn (default 160x144)\n"
    "      --size WxH        every picture of this coded size (W a multiple of 32,\n"
    "                        H of 16; with --pattern default 320x240)\n"
    "      --patch-height N  CTU rows per patch (default: drawn)\n"
    "      --intra-only      I pictures only\n"
    "      --one-sequence    one sequence header: no size changes\n"
    "      --pattern         instead of a random stream, intra pictures of a synthetic\n"
    "                        pattern (colour bars, frame counter, bouncing box, scrolling\n"
    "                        checkerboard, grey ramp) coded to decode exactly to it\n"
    "      --qp QP           the pattern's QP, 0 to 63 (default 12); above 16 fewer\n"
    "                        areas can be predicted and more go as PCM\n"
    "      --motion          with --pattern: an I picture, then P pictures that predict\n"
    "                        the moving box, the checkerboard and the ramp by motion\n"
    "                        vectors from the picture before; the MD5 given is that of\n"
    "                        the pictures the writer's model decodes\n"
    "      --known-answer DIR\n"
    "                        write every known-answer stream as DIR/NAME.svac, with the\n"
    "                        MD5 of the pictures it decodes to in DIR/NAME.md5\n"
    "      --set SET         with --known-answer: intra (default: loop filter and SAO\n"
    "                        off), filters (deblocking and SAO on), inter (P\n"
    "                        pictures, pictures from the writer's picture model),\n"
    "                        below (intra leaves of a last CTU row of 16 lines that\n"
    "                        predict from the rows below the picture, by the same\n"
    "                        model), or all (the four: the conformance folder)\n"
    "  -h, --help            show this help\n"
    "\n"
    "Standard error gets the svac3dec options the stream needs and, with --pattern, the\n"
    "MD5 of the pictures it decodes to.\n";

// Ends the process with status 2, which marks a usage error; failures while making or writing a
// stream return 1. Callers rely on it not returning and do no cleanup after it.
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

// Accepts a whole decimal argument within lo..hi, both included, and otherwise exits through
// fail_usage, so callers can use the result and narrow it to 32 bits when hi allows.
unsigned long long parse_number(const char *arg, const char *opt, unsigned long long lo, unsigned long long hi)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(arg, &end, 10);
    // strtoull takes "-1" and wraps it to the largest value, which the range of --seed would let
    // through, hence the test of the first character. *end catches trailing text such as "12x",
    // and errno catches overflow.
    if (errno || end == arg || *end || v < lo || v > hi || arg[0] == '-')
        fail_usage("invalid value '%s' for %s (%llu to %llu)", arg, opt, lo, hi);
    return v;
}

// Writes *w and *h only once the text has passed; a bad value exits. A width that was set is
// therefore at least 32, which main uses to tell whether --size was given.
void parse_size(const char *arg, const char *opt, uint32_t *w, uint32_t *h)
{
    unsigned a = 0, b = 0;
    char tail = 0;
    // The extra %c catches trailing text: "320x240" converts two items, but "320x240p" converts
    // three and is refused.
    if (std::sscanf(arg, "%ux%u%c", &a, &b, &tail) != 2 || a < 32 || a > 4096 || b < 16 || b > 4096 || a % 32 ||
        b % 16)
        fail_usage("invalid value '%s' for %s (WxH up to 4096x4096, W a multiple of 32, H of 16)", arg, opt);
    *w = a;
    *h = b;
}

// Writes the complete buffer at once, replacing an existing file; "-" means standard output.
// Reports its own error, so callers only pass on the failure.
bool write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "svac3gen: cannot open '%s': %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The order matters: fclose comes first so that a named file is closed even after a short
    // write, and its own failure still counts. Standard output is flushed instead of closed, and
    // only if the write was complete.
    if ((f != stdout && std::fclose(f) != 0) || !written || (f == stdout && std::fflush(stdout) != 0)) {
        std::fprintf(stderr, "svac3gen: cannot write '%s': %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

std::string md5_hex(const std::vector<uint8_t> &b)
{
    svac3dec::Md5 m;
    m.update(b.data(), b.size());
    return m.hex();
}

// Returns the exit status for main. The directory must exist already, since opening a file does
// not create it. The first file that cannot be written ends the run, and those written before it
// remain.
int known_answer(const std::string &dir, const std::string &set)
{
    std::vector<svac3w::KnownAnswer> all;
    if (set == "all") {
        all = svac3w::conformance_known_answers();
    } else if (set == "inter") {
        // Only the answer part of each entry is kept; it is moved out to spare copying the stream
        // and pictures, so the entries are not to be used after the loop.
        for (svac3w::InterKnownAnswer &k : svac3w::inter_known_answers()) all.push_back(std::move(k.answer));
    } else if (set == "below") {
        for (svac3w::InterKnownAnswer &k : svac3w::below_picture_known_answers())
            all.push_back(std::move(k.answer));
    } else if (set == "filters") {
        all = svac3w::filter_known_answers();
    } else {
        // Any other name ends up here, so main checks the --set value beforehand; "intra" is the
        // one it lets through to this branch.
        all = svac3w::known_answers();
    }
    for (const svac3w::KnownAnswer &k : all) {
        // The digest covers the decoded pictures as I420 bytes, not the stream, so it can be
        // compared with the MD5 of a decoder's raw output.
        const std::string md5 = md5_hex(svac3w::i420_of(k.pictures)) + "\n";
        if (!write_file(dir + "/" + k.name + ".svac", k.stream) ||
            !write_file(dir + "/" + k.name + ".md5", std::vector<uint8_t>(md5.begin(), md5.end())))
            return 1;
        std::fprintf(stderr, "svac3gen: %s: %zu pictures, %zu bytes\n", k.name.c_str(), k.pictures.size(),
                     k.stream.size());
    }
    return 0;
}

// The pattern as an I picture and P pictures predicted from the picture before.
int pattern_motion(const std::string &out, uint32_t w, uint32_t h, uint32_t pictures, uint32_t qp)
{
    svac3w::InterStream s({w, h, qp, 0, false, 0, false});
    // Two coders share the work: this one codes picture 0 and the motion coder the pictures after
    // it. The closing report therefore adds up the DC and PCM counts of both.
    svac3w::ExactIntraCoder intra(qp);
    svac3w::ExactMotionCoder motion(s, qp);
    svac3dec::Md5 md5;
    std::vector<uint8_t> i420;
    uint32_t exact = 0;
    for (uint32_t f = 0; f < pictures; f++) {
        const svac3w::Yuv p = svac3gen::pattern(w, h, f);
        // The reference is the last picture the stream holds as decoded, not the pattern's own
        // previous picture, so prediction starts from what a decoder would have. It is null for
        // picture 0, which selects the intra coder below.
        const svac3w::Yuv *ref = f ? &s.pictures().back() : nullptr;
        const std::vector<svac3w::Mv> cand = svac3gen::pattern_motion(w, h, f);
        // The stream calls the lambda with CTU positions and gets back the coding of each. Picture
        // 0 is set up with an empty reference list, later ones with the single entry 1.
        const svac3w::Yuv &got =
            s.picture({f > 0, 1, f ? std::vector<uint32_t>{1} : std::vector<uint32_t>{}, 0},
                      [&](uint32_t rx, uint32_t ry) { return ref ? motion.ctu(p, *ref, cand, rx, ry) : intra.ctu(p, rx, ry); });
        // A decoded picture may differ from the pattern, so the MD5 below is taken over got and
        // the number of exact matches is reported.
        if (got == p) exact++;
        // append_i420 adds to the end, so the buffer is emptied for each picture; otherwise
        // earlier pictures would be hashed again.
        i420.clear();
        got.append_i420(&i420);
        md5.update(i420.data(), i420.size());
    }
    if (!write_file(out, s.bytes())) return 1;
    // The report goes to standard error because standard output may be carrying the stream. The
    // size hint is raised to at least 114 each way: 96x64 prints 114x114, and 320x240 stays as it
    // is.
    std::fprintf(stderr,
                 "svac3gen: %u pictures (%u equal to the pattern), %u inter, %u DC and %u PCM CUs, %zu bytes; "
                 "decode with --max-size %ux%u\n"
                 "svac3gen: the pictures' MD5 is %s\n",
                 pictures, exact, motion.inter_leaves(), intra.dc_leaves() + motion.dc_leaves(),
                 intra.pcm_leaves() + motion.pcm_leaves(), s.bytes().size(), std::max(114u, w), std::max(114u, h),
                 md5.hex().c_str());
    return 0;
}

// Intra-only counterpart of pattern_motion, with one coder for the complete sequence and no
// reference pictures.
int pattern(const std::string &out, uint32_t w, uint32_t h, uint32_t pictures, uint32_t qp)
{
    svac3w::IntraStream s({w, h, qp, false, {}});
    svac3w::ExactIntraCoder coder(qp);
    svac3dec::Md5 md5;
    std::vector<uint8_t> i420;
    for (uint32_t f = 0; f < pictures; f++) {
        // The MD5 is taken over the pattern itself, which holds only as long as the coder
        // reproduces it exactly; pattern_motion hashes the decoded pictures instead.
        const svac3w::Yuv p = svac3gen::pattern(w, h, f);
        s.picture([&](uint32_t rx, uint32_t ry) { return coder.ctu(p, rx, ry); });
        i420.clear();
        p.append_i420(&i420);
        md5.update(i420.data(), i420.size());
    }
    if (!write_file(out, s.bytes())) return 1;
    std::fprintf(stderr,
                 "svac3gen: %u pictures, %u DC and %u PCM CUs, %zu bytes; decode with --max-size %ux%u\n"
                 "svac3gen: the pictures' MD5 is %s\n",
                 pictures, coder.dc_leaves(), coder.pcm_leaves(), s.bytes().size(), std::max(114u, w),
                 std::max(114u, h), md5.hex().c_str());
    return 0;
}

// Codes start at 256, above any character value, so that a long option cannot be mistaken for 'h'
// or for the '?' that getopt_long returns on an error.
enum : int {
    OPT_SEED = 256,
    OPT_PICTURES,
    OPT_MAX_SIZE,
    OPT_SIZE,
    OPT_PATCH_HEIGHT,
    OPT_INTRA,
    OPT_ONE_SEQ,
    OPT_PATTERN,
    OPT_QP,
    OPT_KNOWN_ANSWER,
    OPT_SET,
    OPT_MOTION
};

} // namespace

// Parses the options first, then checks how they combine, then runs one of three jobs: known
// answers, pattern or random stream. Returns 0 on success, 1 when making or writing the output
// fails and 2 on wrong usage.
int main(int argc, char **argv)
{
    static const option kLong[] = {{"seed", required_argument, nullptr, OPT_SEED},
                                   {"pictures", required_argument, nullptr, OPT_PICTURES},
                                   {"max-size", required_argument, nullptr, OPT_MAX_SIZE},
                                   {"size", required_argument, nullptr, OPT_SIZE},
                                   {"patch-height", required_argument, nullptr, OPT_PATCH_HEIGHT},
                                   {"intra-only", no_argument, nullptr, OPT_INTRA},
                                   {"one-sequence", no_argument, nullptr, OPT_ONE_SEQ},
                                   {"pattern", no_argument, nullptr, OPT_PATTERN},
                                   {"qp", required_argument, nullptr, OPT_QP},
                                   {"known-answer", required_argument, nullptr, OPT_KNOWN_ANSWER},
                                   {"motion", no_argument, nullptr, OPT_MOTION},
                                   {"set", required_argument, nullptr, OPT_SET},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    svac3w::RandomStreamOptions o;
    unsigned long long seed = 1;
    // These record which options were seen. Conflicts are judged after the loop, so the order of
    // options on the command line does not matter. random_only is set by options that have a
    // meaning for random streams alone.
    bool pattern_mode = false, random_only = false, pictures_given = false, qp_given = false, motion = false;
    uint32_t qp = 12;
    std::string known_dir, known_set;
    int c;
    while ((c = getopt_long(argc, argv, "h", kLong, nullptr)) != -1) {
        switch (c) {
        case OPT_SEED: seed = parse_number(optarg, "--seed", 0, ~0ull); random_only = true; break;
        case OPT_PICTURES:
            // Shared by random and pattern mode, whose defaults differ; pictures_given lets the
            // pattern fall back to 30 instead of the default held in o.
            o.pictures = (uint32_t)parse_number(optarg, "--pictures", 1, 100000);
            pictures_given = true;
            break;
        case OPT_MAX_SIZE: parse_size(optarg, "--max-size", &o.max_width, &o.max_height); random_only = true; break;
        // Does not set random_only, because the pattern takes a size too.
        case OPT_SIZE: parse_size(optarg, "--size", &o.width, &o.height); break;
        case OPT_PATCH_HEIGHT:
            o.patch_height = (uint32_t)parse_number(optarg, "--patch-height", 1, 128);
            random_only = true;
            break;
        case OPT_INTRA: o.p_pictures = false; random_only = true; break;
        case OPT_ONE_SEQ: o.new_sequences = false; random_only = true; break;
        case OPT_PATTERN: pattern_mode = true; break;
        case OPT_QP: qp = (uint32_t)parse_number(optarg, "--qp", 0, 63); qp_given = true; break;
        case OPT_KNOWN_ANSWER: known_dir = optarg; break;
        case OPT_SET:
            known_set = optarg;
            if (known_set != "intra" && known_set != "filters" && known_set != "all" && known_set != "inter" &&
                known_set != "below")
                fail_usage("invalid value '%s' for --set (intra, filters, all, inter or below)", optarg);
            break;
        case OPT_MOTION: motion = true; break;
        // Leaves at once, so options after -h are not looked at and no combination is checked.
        case 'h': std::fputs(kUsage, stdout); return 0;
        // getopt_long has already printed what was wrong, so only the hint is added.
        default: std::fputs("Try 'svac3gen --help'.\n", stderr); return 2;
        }
    }
    if (!known_dir.empty()) {
        // After parsing, optind is the index of the first operand, so argc != optind means an
        // output name was given. The names come from the known answers themselves, and only a
        // directory is needed.
        if (argc != optind || pattern_mode || random_only || pictures_given || qp_given || o.width || motion)
            fail_usage("--known-answer takes no other option and no output");
        try {
            return known_answer(known_dir, known_set.empty() ? "intra" : known_set);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "svac3gen: %s\n", e.what());
            return 1;
        }
    }
    if (!known_set.empty()) fail_usage("--set goes with --known-answer");
    if (pattern_mode && random_only) fail_usage("--pattern takes only --size, --pictures and --qp");
    if (qp_given && !pattern_mode) fail_usage("--qp goes with --pattern");
    if (motion && !pattern_mode) fail_usage("--motion goes with --pattern");
    // Exactly one operand must remain. A lone "-" counts as an operand, not an option, so it
    // reaches write_file as standard output.
    if (optind + 1 != argc) fail_usage(optind >= argc ? "no output given" : "more than one output given");
    const std::string out = argv[optind];

    if (pattern_mode) {
        try {
            // Both defaults hang on o.width because parse_size sets width and height together;
            // without --size this gives 320x240.
            const uint32_t w = o.width ? o.width : 320, h = o.width ? o.height : 240;
            const uint32_t n = pictures_given ? o.pictures : 30;
            return motion ? pattern_motion(out, w, h, n, qp) : pattern(out, w, h, n, qp);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "svac3gen: %s\n", e.what());
            return 1;
        }
    }
    // Declared outside the try block so that the stream is still there for writing and for the
    // report.
    svac3w::RandomStream s;
    try {
        s = svac3w::random_stream(seed, o);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "svac3gen: %s\n", e.what());
        return 1;
    }
    if (!write_file(out, s.bytes)) return 1;
    // The limits printed come from the stream that was drawn, not from the options, so they fit
    // what it really contains; the size is again raised to at least 114 each way.
    std::fprintf(stderr, "svac3gen: %zu pictures, %llu CTUs, %zu bytes; decode with --max-size %ux%u --max-refs %u\n",
                 s.pictures.size(), (unsigned long long)s.ctus, s.bytes.size(), std::max(114u, s.max_width),
                 std::max(114u, s.max_height), s.max_refs);
    return 0;
}

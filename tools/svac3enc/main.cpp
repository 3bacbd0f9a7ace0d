// svac3enc: a closed-loop test encoder. Reads 8-bit 4:2:0 Y4M (or makes a scene of its
// own) and writes an SVAC3 elementary stream of I and P pictures whose decisions are
// taken by rate-distortion cost; its references are the decoder's pictures, which the
// stream writer's models compute.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "check.h"
#include "encoder.h"
#include "md5.h"
#include "scene.h"
#include "y4m.h"

namespace {

// Takes the command line through to an exit status. parse fills Options, or ends the program with
// status 2 on a usage error. run then opens the files and passes each picture through the source
// copy, the encoder, the stream file, the reconstruction outputs and the optional check, summing
// bits and squared errors for the closing report. Messages and statistics go to standard error,
// because standard output may carry the stream or the MD5. A failed file or a caught exception
// gives status 1, and a failed check gives 3.
const char *kUsage =
    "usage: svac3enc [options] INPUT.y4m -o OUTPUT.svac\n"
    "       svac3enc [options] --scene WxH -o OUTPUT.svac\n"
    "Encodes 8-bit 4:2:0 Y4M (INPUT '-' reads standard input) as an SVAC3 stream.\n"
    "\n"
    "  -o, --output FILE     the stream ('-' for standard output)\n"
    "      --qp QP           QP of every picture, 0 to 63 (default 32); with\n"
    "                        --bitrate the first pictures' QP\n"
    "      --bitrate KBPS    steer the picture QPs to this many kbit/s\n"
    "      --keyint N        an I picture every N pictures, P pictures between\n"
    "                        (default 50; 1 codes I pictures only)\n"
    "      --refs N          reference pictures of a P picture, 1 to 4 (default 1)\n"
    "      --patch-rows K    patches of K CTU rows (default: one patch a picture)\n"
    "      --preset P        medium (default) or fast\n"
    "      --deblock A:B     deblocking offsets of every picture (default 0:0)\n"
    "      --frames N        code at most N pictures (with --scene default 30)\n"
    "      --scene WxH       code a generated scene of this size instead of INPUT\n"
    "      --fps F           frame rate (default: the Y4M's, else 25)\n"
    "      --recon FILE      write the reconstruction: FILE.y4m Y4M, else raw I420\n"
    "      --save-source FILE\n"
    "                        write the pictures coded (with --scene the generated\n"
    "                        scene), as --recon does\n"
    "      --check           decode the stream with the library and fail unless every\n"
    "                        picture equals the reconstruction\n"
    "      --md5             print the MD5 of the reconstruction (every picture as\n"
    "                        packed I420) on standard output\n"
    "  -q, --quiet           no line per picture\n"
    "  -h, --help            show this help\n";

// Takes printf arguments and does not return, so callers need no error path after it.
[[noreturn]] void fail_usage(const char *fmt, ...)
{
    std::va_list ap;
    va_start(ap, fmt);
    std::fputs("svac3enc: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputs("\nTry 'svac3enc --help'.\n", stderr);
    std::exit(2);
}

// Accepts a whole decimal number within lo and hi. Text such as '32x' leaves *end set and an empty
// argument leaves end at arg, so both are refused. errno is cleared first because strtol sets it
// on overflow but does not reset it on success.
long number(const char *arg, const char *opt, long lo, long hi)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(arg, &end, 10);
    if (errno || end == arg || *end || v < lo || v > hi) fail_usage("invalid value '%s' for %s (%ld to %ld)", arg, opt, lo, hi);
    return v;
}

// Some values mean that nothing was given: frames below 0 codes until the input ends, fps 0 takes
// the rate of the input or 25, and scene_w 0 selects file input. A non-zero scene_w is the test
// for scene mode throughout.
struct Options {
    std::string input, output, recon, source;
    svac3enc::EncoderConfig enc;
    long frames = -1;
    uint32_t scene_w = 0, scene_h = 0;
    double fps = 0;
    bool check = false, md5 = false, quiet = false;
};

// Starting at 256 keeps the long-only options clear of the character codes that getopt_long
// returns for 'o', 'q' and 'h'.
enum : int { OPT_QP = 256, OPT_BITRATE, OPT_KEYINT, OPT_REFS, OPT_PATCH_ROWS, OPT_PRESET, OPT_DEBLOCK, OPT_FRAMES,
             OPT_SCENE, OPT_FPS, OPT_RECON, OPT_SOURCE, OPT_CHECK, OPT_MD5 };

// Checks each value as it is read, and the combinations after the loop, when the order of the
// options no longer matters. A repeated option overrides the earlier one. --help prints to
// standard output and exits with 0.
Options parse(int argc, char **argv)
{
    static const option kLong[] = {{"output", required_argument, nullptr, 'o'},
                                   {"qp", required_argument, nullptr, OPT_QP},
                                   {"bitrate", required_argument, nullptr, OPT_BITRATE},
                                   {"keyint", required_argument, nullptr, OPT_KEYINT},
                                   {"refs", required_argument, nullptr, OPT_REFS},
                                   {"patch-rows", required_argument, nullptr, OPT_PATCH_ROWS},
                                   {"preset", required_argument, nullptr, OPT_PRESET},
                                   {"deblock", required_argument, nullptr, OPT_DEBLOCK},
                                   {"frames", required_argument, nullptr, OPT_FRAMES},
                                   {"scene", required_argument, nullptr, OPT_SCENE},
                                   {"fps", required_argument, nullptr, OPT_FPS},
                                   {"recon", required_argument, nullptr, OPT_RECON},
                                   {"save-source", required_argument, nullptr, OPT_SOURCE},
                                   {"check", no_argument, nullptr, OPT_CHECK},
                                   {"md5", no_argument, nullptr, OPT_MD5},
                                   {"quiet", no_argument, nullptr, 'q'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    Options o;
    int c;
    while ((c = getopt_long(argc, argv, "o:qh", kLong, nullptr)) != -1) {
        switch (c) {
        case 'o': o.output = optarg; break;
        case OPT_QP: o.enc.qp = (uint32_t)number(optarg, "--qp", 0, 63); break;
        case OPT_BITRATE: o.enc.bitrate = (uint32_t)number(optarg, "--bitrate", 1, 1000000); break;
        case OPT_KEYINT: o.enc.keyint = (uint32_t)number(optarg, "--keyint", 1, 100000); break;
        case OPT_REFS: o.enc.refs = (uint32_t)number(optarg, "--refs", 1, 4); break;
        case OPT_PATCH_ROWS: o.enc.patch_rows = (uint32_t)number(optarg, "--patch-rows", 1, 128); break;
        case OPT_PRESET:
            if (!std::strcmp(optarg, "fast"))
                o.enc.preset = svac3enc::Preset::kFast;
            else if (!std::strcmp(optarg, "medium"))
                o.enc.preset = svac3enc::Preset::kMedium;
            else
                fail_usage("invalid value '%s' for --preset (medium or fast)", optarg);
            break;
        case OPT_DEBLOCK: {
            int a = 0, b = 0;
            char tail = 0;
            // The extra %c catches trailing text: '3:-2' converts two fields and passes, while
            // '3:-2x' converts three and is refused.
            if (std::sscanf(optarg, "%d:%d%c", &a, &b, &tail) != 2 || a < -16 || a > 16 || b < -16 || b > 16)
                fail_usage("invalid value '%s' for --deblock (A:B, each -16 to 16)", optarg);
            o.enc.alpha_offset = a;
            o.enc.beta_offset = b;
            break;
        }
        case OPT_FRAMES: o.frames = number(optarg, "--frames", 1, 100000000); break;
        case OPT_SCENE: {
            unsigned w = 0, h = 0;
            char tail = 0;
            // Both sizes must be even because 4:2:0 chroma has half the width and height. The same
            // trailing %c as for --deblock refuses '640x480p'.
            if (std::sscanf(optarg, "%ux%u%c", &w, &h, &tail) != 2 || w < 2 || h < 2 || w % 2 || h % 2 || w > 4096 ||
                h > 4096)
                fail_usage("invalid value '%s' for --scene (WxH, even, up to 4096x4096)", optarg);
            o.scene_w = w;
            o.scene_h = h;
            break;
        }
        case OPT_FPS: {
            char *end = nullptr;
            o.fps = std::strtod(optarg, &end);
            // The range test is written as a negation so that NaN, which strtod accepts and which
            // fails both comparisons, is refused as well.
            if (end == optarg || *end || !(o.fps > 0 && o.fps <= 1000)) fail_usage("invalid value '%s' for --fps", optarg);
            break;
        }
        case OPT_RECON: o.recon = optarg; break;
        case OPT_SOURCE: o.source = optarg; break;
        case OPT_CHECK: o.check = true; break;
        case OPT_MD5: o.md5 = true; break;
        case 'q': o.quiet = true; break;
        case 'h': std::fputs(kUsage, stdout); std::exit(0);
        default: fail_usage("unknown option");
        }
    }
    // What getopt_long leaves over is the input name. One operand is taken, and a second is an
    // error.
    if (optind < argc) o.input = argv[optind++];
    if (optind < argc) fail_usage("more than one input given");
    if (o.scene_w && !o.input.empty()) fail_usage("--scene takes no input");
    if (!o.scene_w && o.input.empty()) fail_usage("no input given");
    if (o.output.empty()) fail_usage("no output given (-o)");
    // The MD5 line or a second output named '-' would be mixed into the bytes of the stream.
    if (o.output == "-" && (o.md5 || o.recon == "-" || o.source == "-"))
        fail_usage("standard output carries the stream");
    // A generated scene has no end of its own, so without a limit the picture loop would run on.
    if (o.scene_w && o.frames < 0) o.frames = 30;
    return o;
}

// A line kept at the bottom of a terminal while the pictures go by.
class Progress {
public:
    // A total of 0 or less means the number of pictures is unknown. The terminal test is made
    // once, on standard error, where the line is drawn.
    explicit Progress(long total) : total_(total), tty_(isatty(STDERR_FILENO) != 0) {}
    void clear() const
    {
        // The carriage return and the erase sequence wipe the line, so that a shorter message
        // printed next leaves no remains. Before the first show there is nothing to wipe.
        if (tty_ && shown_) std::fputs("\r\033[K", stderr);
    }
    void show(long done, double fps)
    {
        // Redirected output gets no progress text, which keeps control characters out of log
        // files.
        if (!tty_) return;
        if (total_ > 0)
            std::fprintf(stderr, "\r[%ld/%ld] %.2f pictures/s, %.0f s left", done, total_, fps,
                         fps > 0 ? (double)(total_ - done) / fps : 0.0);
        else
            std::fprintf(stderr, "\r[%ld] %.2f pictures/s", done, fps);
        std::fflush(stderr);
        shown_ = true;
    }

private:
    long total_;
    bool tty_;
    bool shown_ = false;
};

// Works through set-up, the picture loop and the closing report. An error in a file returns 1 at
// once; a failed check leaves the loop but still closes the outputs and prints the totals before 3
// is returned.
int run(const Options &o)
{
    svac3enc::Y4mReader reader;
    std::FILE *in = nullptr;
    std::string err;
    uint32_t w = o.scene_w, h = o.scene_h;
    // The rate comes from --fps if given, else from the Y4M header, else it is 25.
    double fps = o.fps > 0 ? o.fps : 25;
    if (!o.scene_w) {
        in = o.input == "-" ? stdin : std::fopen(o.input.c_str(), "rb");
        if (!in) {
            std::fprintf(stderr, "svac3enc: cannot open '%s': %s\n", o.input.c_str(), std::strerror(errno));
            return 1;
        }
        // The header is read before any output is opened, because the size and rate are needed for
        // the writers and the encoder. It also means that an unreadable input does not truncate an
        // existing stream file.
        if (!reader.open(in, &err)) {
            std::fprintf(stderr, "svac3enc: %s: %s\n", o.input.c_str(), err.c_str());
            return 1;
        }
        w = reader.width();
        h = reader.height();
        if (o.fps <= 0) fps = reader.fps();
    }
    std::FILE *out = o.output == "-" ? stdout : std::fopen(o.output.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "svac3enc: cannot open '%s': %s\n", o.output.c_str(), std::strerror(errno));
        return 1;
    }
    svac3enc::PictureWriter recon;
    if (!o.recon.empty() && !recon.open(o.recon, w, h, fps)) {
        std::fprintf(stderr, "svac3enc: cannot open '%s': %s\n", o.recon.c_str(), std::strerror(errno));
        return 1;
    }
    svac3enc::PictureWriter source;
    if (!o.source.empty() && !source.open(o.source, w, h, fps)) {
        std::fprintf(stderr, "svac3enc: cannot open '%s': %s\n", o.source.c_str(), std::strerror(errno));
        return 1;
    }
    svac3enc::EncoderConfig cfg = o.enc;
    cfg.width = w;
    cfg.height = h;
    cfg.fps = fps;
    svac3enc::Encoder enc(cfg);
    // The checker is created with the coded size, which may differ from the visible size, and with
    // room for the configured number of references.
    std::unique_ptr<svac3enc::StreamCheck> check;
    if (o.check)
        check = std::make_unique<svac3enc::StreamCheck>(enc.coded_width(), enc.coded_height(), std::max(cfg.refs, 1u));
    svac3dec::Md5 md5;
    Progress progress(o.frames);
    if (!o.quiet)
        std::fprintf(stderr, "svac3enc: %ux%u (coded %ux%u), QP %u%s, keyint %u, %u reference%s, %s preset\n", w, h,
                     enc.coded_width(), enc.coded_height(), cfg.qp, cfg.bitrate ? " (first pictures)" : "", cfg.keyint,
                     cfg.refs, cfg.refs > 1 ? "s" : "", cfg.preset == svac3enc::Preset::kFast ? "fast" : "medium");
    uint64_t total_bits = 0, pictures = 0, intra = 0;
    double sse[3] = {}, samples[3] = {}, seconds = 0;
    const auto start = std::chrono::steady_clock::now();
    svac3w::Yuv pic;
    // A negative limit leaves the end of the input as the normal way out.
    for (long k = 0; o.frames < 0 || k < o.frames; k++) {
        if (o.scene_w) {
            pic = svac3enc::scene_picture(w, h, (uint32_t)k);
        } else if (!reader.read(&pic, &err)) {
            // read returns false both at the end and on an error; err tells them apart, and an
            // empty one means the input simply ended.
            if (!err.empty()) {
                std::fprintf(stderr, "svac3enc: %s: %s\n", o.input.c_str(), err.c_str());
                return 1;
            }
            break;
        }
        if (!o.source.empty() && !source.write(pic)) {
            std::fprintf(stderr, "svac3enc: cannot write the source: %s\n", std::strerror(errno));
            return 1;
        }
        const svac3enc::PictureReport r = enc.encode(pic);
        // Taking the bytes after each encode yields what this picture added, so the file and the
        // checker receive the stream one picture at a time.
        const std::vector<uint8_t> bytes = enc.take_bytes();
        if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
            std::fprintf(stderr, "svac3enc: cannot write the stream: %s\n", std::strerror(errno));
            return 1;
        }
        // This refers to a picture held inside the encoder, so it has to be written, hashed and
        // checked before the next encode call replaces it.
        const svac3w::Yuv &rec = enc.reconstruction();
        if (!o.recon.empty() && !recon.write(rec)) {
            std::fprintf(stderr, "svac3enc: cannot write the reconstruction: %s\n", std::strerror(errno));
            return 1;
        }
        // The planes are hashed one after another with nothing between them, so the digest covers
        // the whole run as one packed sequence and depends on the order of planes and pictures.
        if (o.md5)
            for (const auto &pl : rec.plane) md5.update(pl.data(), pl.size());
        if (check) check->picture(bytes, rec);
        pictures++;
        intra += r.intra;
        total_bits += r.bits;
        seconds += r.seconds;
        // Errors and sample counts are summed per plane so that the final PSNR comes from the
        // pooled error, which is not the mean of the PSNRs of the pictures.
        for (int c = 0; c < 3; c++) {
            sse[c] += r.sse[c];
            samples[c] += (double)pic.plane[c].size();
        }
        progress.clear();
        if (!o.quiet) {
            const auto &n = r.counts;
            // The CU total is the base of both percentages: 30 intra, 50 inter and 20 skipped CUs
            // print as intra 30% and skip 20%.
            const double cus = (double)(n.intra + n.inter + n.skip);
            std::fprintf(stderr,
                         "pic %5u %c QP %2u %9llu bits  PSNR Y %6.3f U %6.3f V %6.3f  intra %3.0f%% skip %3.0f%%  "
                         "%.3f s (decide %.3f, SAO %.3f, write %.3f)\n",
                         r.index, r.intra ? 'I' : 'P', r.qp, (unsigned long long)r.bits, r.psnr[0], r.psnr[1],
                         r.psnr[2], 100.0 * (double)n.intra / cus, 100.0 * (double)n.skip / cus, r.seconds,
                         r.analysis_seconds, r.sao_seconds, r.write_seconds);
        }
        // The rate uses the seconds reported by the encoder, so reading, writing and checking are
        // left out of it. The line is redrawn even with --quiet, which removes the line per
        // picture.
        progress.show((long)pictures, (double)pictures / seconds);
        // One mismatch ends the coding, but through a break, so that the files are still closed
        // and the report is printed.
        if (check && !check->ok()) break;
    }
    progress.clear();
    // The checker is finished before its result is read below, so a failure found at this point
    // still counts.
    if (check) check->finish();
    // Buffered data may fail to reach the disk as late as here, so the result of closing is
    // tested. Standard output is flushed rather than closed, since the MD5 may still be printed to
    // it.
    if (out != stdout ? std::fclose(out) != 0 : std::fflush(out) != 0) {
        std::fprintf(stderr, "svac3enc: cannot write the stream: %s\n", std::strerror(errno));
        return 1;
    }
    // close is also called on a writer that was never opened, so it must report success in that
    // case.
    if (!recon.close() || !source.close()) {
        std::fprintf(stderr, "svac3enc: cannot write the reconstruction\n");
        return 1;
    }
    if (in && in != stdin) std::fclose(in);
    // Wall time runs from just before the first picture and includes reading, file output and
    // checking, so the final pictures/s can be lower than the progress rate.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double all_sse = 0, all_n = 0;
    for (int c = 0; c < 3; c++) {
        all_sse += sse[c];
        all_n += samples[c];
    }
    // An input without pictures prints no totals, which avoids dividing by zero. The bitrate is
    // bits times fps over pictures: 8,000,000 bits in 50 pictures at 25 fps make 4000 kbit/s. The
    // combined PSNR pools all samples, so luma, with four of every six, weighs most.
    if (pictures)
        std::fprintf(stderr,
                     "svac3enc: %llu pictures (%llu I, %llu P), %llu bytes, %.1f kbit/s at %.3g fps, PSNR Y %.3f U %.3f V "
                     "%.3f (all %.3f), %.2f pictures/s\n",
                     (unsigned long long)pictures, (unsigned long long)intra, (unsigned long long)(pictures - intra),
                     (unsigned long long)(total_bits / 8), (double)total_bits * fps / (double)pictures / 1000.0, fps,
                     svac3enc::psnr(sse[0], samples[0]), svac3enc::psnr(sse[1], samples[1]),
                     svac3enc::psnr(sse[2], samples[2]), svac3enc::psnr(all_sse, all_n), (double)pictures / wall);
    // The digest is printed even when the check has failed; the exit status tells the two cases
    // apart.
    if (o.md5) std::printf("%s\n", md5.hex().c_str());
    if (check) {
        if (!check->ok()) {
            std::fprintf(stderr, "svac3enc: check failed: %s\n", check->error().c_str());
            return 3;
        }
        std::fprintf(stderr, "svac3enc: check passed: the library decodes all %llu pictures to the reconstruction\n",
                     (unsigned long long)check->checked());
    }
    return 0;
}

} // namespace

// parse stays outside the try block because it reports errors by exiting. Exceptions derived from
// std::exception that leave run become a message and status 1.
int main(int argc, char **argv)
{
    const Options o = parse(argc, argv);
    try {
        return run(o);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "svac3enc: %s\n", e.what());
        return 1;
    }
}

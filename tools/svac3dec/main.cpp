// svac3dec: decodes an SVAC3 elementary stream through the library's decode calls
// and writes the pictures as I420 or Y4M, or prints their MD5.
#include <getopt.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "feed.h"
#include "md5.h"
#include "picture.h"
#include "svac3d.h"

namespace {

const char *kUsage =
    "usage: svac3dec [options] INPUT\n"
    "Decodes an SVAC3 elementary stream (INPUT '-' reads standard input).\n"
    "\n"
    "  -o, --output FILE     write the pictures: FILE.yuv raw I420, FILE.y4m Y4M,\n"
    "                        /dev/null nothing\n"
    "      --md5[=all|frame] print the MD5 of the whole output (default) or of\n"
    "                        each picture, on standard output\n"
    "      --frames N        stop after N pictures\n"
    "      --chunk BYTES     bytes per stream call (default 65536)\n"
    "      --au              one access unit per call instead of chunks\n"
    "      --threads N       1 decodes on the calling thread (default), 2 to 4\n"
    "                        use a worker pool\n"
    "      --order ORDER     display (default) or decode\n"
    "      --max-size WxH    largest picture size (default 1920x1088)\n"
    "      --max-refs N      most reference pictures (default 4)\n"
    "  -h, --help            show this help\n"
    "\n"
    "Exit status: 0 when the decoder reported no error, 1 when the stream had errors\n"
    "(failed decode calls or pictures handed out with their error flag set; the\n"
    "pictures are still written), 2 for usage errors, files that cannot be read or\n"
    "written, and a decoder that cannot be created.\n";

// Exit status.
constexpr int kExitClean = 0;
constexpr int kExitStreamErrors = 1;
constexpr int kExitUsage = 2;  // and files that cannot be read or written

enum class Md5Mode { Off, All, Frame };
enum class Format { None, I420, Y4M };

// The defaults match the ones the usage text gives. A frames value of -1 means no limit, because
// Session::done() only compares when the value is 0 or more; 0 is a real limit that stops before
// the first picture.
struct Options {
    std::string input;
    std::string output;
    Md5Mode md5 = Md5Mode::Off;
    long long frames = -1;
    size_t chunk = 65536;
    bool au = false;
    int threads = 1;
    uint32_t order = SVAC3D_DISPLAY_ORDER;
    int max_width = 1920, max_height = 1088;
    int max_refs = 4;
};

// The values start at 256 so that they cannot clash with a short option letter, which getopt_long
// returns as its character code.
enum : int { OPT_MD5 = 256, OPT_FRAMES, OPT_CHUNK, OPT_AU, OPT_THREADS, OPT_ORDER, OPT_MAX_SIZE, OPT_MAX_REFS };

// Does not return: it prints the message and exits with kExitUsage. Callers depend on that, since
// parse_number and parse_options carry on after the call as if the value were good.
void fail_usage(const char *fmt, ...)
{
    std::va_list ap;
    va_start(ap, fmt);
    std::fputs("svac3dec: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputs("\nTry 'svac3dec --help'.\n", stderr);
    std::exit(kExitUsage);
}

// Accepts a whole decimal number between lo and hi, both included, and exits through fail_usage on
// anything else.
long long parse_number(const char *arg, const char *opt, long long lo, long long hi)
{
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a stale value would
    // reject good input. The test below also refuses an empty argument (end == arg) and trailing
    // text: "12x" leaves end at the 'x'.
    errno = 0;
    const long long v = std::strtoll(arg, &end, 10);
    if (errno || end == arg || *end || v < lo || v > hi)
        fail_usage("invalid value '%s' for %s (%lld to %lld)", arg, opt, lo, hi);
    return v;
}

Options parse_options(int argc, char **argv)
{
    // A null flag pointer in each entry makes getopt_long return the last field, which the switch
    // below tests. The all-null entry ends the table and has to stay last.
    static const option kLong[] = {
        {"output", required_argument, nullptr, 'o'},     {"md5", optional_argument, nullptr, OPT_MD5},
        {"frames", required_argument, nullptr, OPT_FRAMES}, {"chunk", required_argument, nullptr, OPT_CHUNK},
        {"au", no_argument, nullptr, OPT_AU},            {"threads", required_argument, nullptr, OPT_THREADS},
        {"order", required_argument, nullptr, OPT_ORDER}, {"max-size", required_argument, nullptr, OPT_MAX_SIZE},
        {"max-refs", required_argument, nullptr, OPT_MAX_REFS}, {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0}};
    Options o;
    int c;
    while ((c = getopt_long(argc, argv, "o:h", kLong, nullptr)) != -1) {
        switch (c) {
        case 'o':
            o.output = optarg;
            break;
        case OPT_MD5:
            // The value of an optional argument must be joined on with '=', so plain --md5 arrives
            // with a null optarg and has to be tested before strcmp. In "--md5 frame" the second
            // word counts as an input name.
            if (!optarg || !std::strcmp(optarg, "all")) o.md5 = Md5Mode::All;
            else if (!std::strcmp(optarg, "frame")) o.md5 = Md5Mode::Frame;
            else fail_usage("invalid value '%s' for --md5 (all or frame)", optarg);
            break;
        case OPT_FRAMES:
            o.frames = parse_number(optarg, "--frames", 0, 1LL << 40);
            break;
        case OPT_CHUNK:
            o.chunk = (size_t)parse_number(optarg, "--chunk", 1, 1L << 30);
            break;
        case OPT_AU:
            o.au = true;
            break;
        case OPT_THREADS:
            o.threads = (int)parse_number(optarg, "--threads", 1, 4);
            break;
        case OPT_ORDER:
            if (!std::strcmp(optarg, "display")) o.order = SVAC3D_DISPLAY_ORDER;
            else if (!std::strcmp(optarg, "decode")) o.order = SVAC3D_DECODE_ORDER;
            else fail_usage("invalid value '%s' for --order (display or decode)", optarg);
            break;
        case OPT_MAX_SIZE: {
            unsigned w = 0, h = 0;
            char tail = 0;
            // The extra %c catches trailing text: "1920x1088" converts two fields and passes,
            // "1920x1088p" converts three and "1920" only one, so both of those are refused.
            if (std::sscanf(optarg, "%ux%u%c", &w, &h, &tail) != 2 || w < 114 || w > 4096 || h < 114 || h > 4096)
                fail_usage("invalid value '%s' for --max-size (WxH, 114 to 4096 each)", optarg);
            o.max_width = (int)w;
            o.max_height = (int)h;
            break;
        }
        case OPT_MAX_REFS:
            o.max_refs = (int)parse_number(optarg, "--max-refs", 0, 15);
            break;
        case 'h':
            std::fputs(kUsage, stdout);
            std::exit(0);
        default:
            // getopt_long has already printed what was wrong with the option, so only the pointer
            // to the help is added.
            std::fputs("Try 'svac3dec --help'.\n", stderr);
            std::exit(kExitUsage);
        }
    }
    // After the loop optind is the index of the first operand, and exactly one must remain. A lone
    // "-" counts as an operand, which is how standard input gets here.
    if (optind + 1 != argc) fail_usage(optind >= argc ? "no input given" : "more than one input given");
    o.input = argv[optind];
    return o;
}

// The decoder allocates and frees through this pair, so a change to one needs the matching change
// in the other. The unnamed first parameter is not used.
void *host_malloc(void *, size_t size) { return std::malloc(size); }
void host_free(void *, void *p) { std::free(p); }

// Called from worker threads too: one write per line keeps lines whole.
void host_log(void *, int32_t level, const char *fmt, ...)
{
    // Levels numbered above the warning level are dropped before any formatting is done.
    if (level > SVAC3D_LOG_WARNING) return;
    char buf[1024];
    // The prefix takes 8 bytes, which leaves 1016 of the buffer for the message and its
    // terminator; vsnprintf cuts anything longer. No newline is added, so the line break has to
    // come from fmt.
    const int n = std::snprintf(buf, sizeof buf, "svac3d: ");
    std::va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf + n, sizeof buf - (size_t)n, fmt, ap);
    va_end(ap);
    std::fputs(buf, stderr);
}

// Gives text for messages only. Both callers print the hexadecimal code beside it, so a code that
// falls to "unknown" can still be identified.
const char *code_name(uint32_t r)
{
    switch (r) {
    case SVAC3D_ERR_INVALID_ARG: return "invalid argument";
    case SVAC3D_ERR_HANDLE: return "bad handle";
    case SVAC3D_ERR_MALLOC: return "out of memory";
    case SVAC3D_ERR_WIDTH: return "picture too wide";
    case SVAC3D_ERR_HEIGHT: return "picture too high";
    case SVAC3D_ERR_REF_NUM: return "too many reference pictures";
    case SVAC3D_ERR_THREAD: return "thread count";
    case SVAC3D_ERR_SEI: return "SEI";
    case SVAC3D_ERR_NAL: return "NAL unit";
    case SVAC3D_ERR_SEQ_HEADER: return "sequence header";
    case SVAC3D_ERR_PPS: return "picture parameter set";
    case SVAC3D_ERR_PIC_HEADER: return "picture header";
    case SVAC3D_ERR_PATCH: return "patch";
    case SVAC3D_ERR_CTU: return "CTU";
    case SVAC3D_ERR_REPEAT_DOI: return "repeated decode order";
    case SVAC3D_ERR_THREAD_INIT: return "thread set-up";
    case SVAC3D_ERR_BIT_DEPTH: return "bit depth";
    case 0xFFFFFFFFu: return "stream data";
    default: return "unknown";
    }
}

// Receives the pictures one at a time through put(), converts them to packed I420, and digests and
// writes them as asked. The file is opened and closed by run(), and it is touched only when format
// is not None, so it may be null otherwise.
struct Sink {
    FILE *file = nullptr;
    Format format = Format::None;
    Md5Mode md5 = Md5Mode::Off;
    svac3dec::Md5 all;
    uint32_t y4m_w = 0, y4m_h = 0;
    // Kept between pictures so that clear() leaves the capacity in place and pictures of the same
    // size need no new allocation.
    std::vector<uint8_t> bytes;

    // False on a fatal output error.
    bool put(const SVAC3D_OUT_ARGS &out)
    {
        if (format == Format::None && md5 == Md5Mode::Off) return true;
        bytes.clear();
        svac3dec::append_i420(out, &bytes);
        // The digests cover the I420 bytes alone, taken before any Y4M framing, so they come out
        // the same for .yuv, .y4m and no output file.
        if (md5 == Md5Mode::All) all.update(bytes.data(), bytes.size());
        if (md5 == Md5Mode::Frame) {
            svac3dec::Md5 one;
            one.update(bytes.data(), bytes.size());
            std::printf("%s\n", one.hex().c_str());
        }
        if (format == Format::Y4M) {
            // A zero width means the header has not been written yet. Y4M states the size once at
            // the start of the file, so a later picture of another size ends the output, while raw
            // I420 output goes on without a size check.
            if (y4m_w == 0) {
                y4m_w = out.PicWidth;
                y4m_h = out.PicHeight;
                const std::string h = svac3dec::y4m_header(y4m_w, y4m_h);
                if (std::fputs(h.c_str(), file) < 0) return io_error();
            } else if (out.PicWidth != y4m_w || out.PicHeight != y4m_h) {
                std::fprintf(stderr, "svac3dec: picture size changed from %ux%u to %ux%u; Y4M cannot follow\n",
                             y4m_w, y4m_h, out.PicWidth, out.PicHeight);
                return false;
            }
            if (std::fputs("FRAME\n", file) < 0) return io_error();
        }
        if (format != Format::None && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
            return io_error();
        return true;
    }

    // Call it straight after the failing stdio call, before anything else can change errno. It
    // returns false so that put() can report and fail in one statement.
    bool io_error()
    {
        std::fprintf(stderr, "svac3dec: cannot write the output: %s\n", std::strerror(errno));
        return false;
    }
};

// Owns the decoder handle and turns what the decoder reports into written pictures, messages and
// counts. create() must succeed before feed(), drain() or decode_aus(). The callback set there
// captures this, and the destructor destroys the handle, so a Session has to stay where it was
// created and must not be copied.
class Session {
public:
    // Both arguments are kept by reference or pointer, so the Options and the Sink must outlive
    // the Session.
    Session(const Options &o, Sink *sink) : opt_(o), sink_(sink) {}

    bool create()
    {
        // Value-initialised, so the fields not set below reach the decoder as zero.
        SVAC3D_INIT_PARAM p{};
        p.iMaxWidth = opt_.max_width;
        p.iMaxHeight = opt_.max_height;
        p.iMaxRefNum = opt_.max_refs;
        p.iBitDepth = 8;
        p.iThreadNum = opt_.threads;
        p.eThreadType = opt_.threads > 1 ? SVAC3D_MULTI_THREAD : SVAC3D_SINGLE_THREAD;
        p.eOutputOrder = opt_.order;
        p.MallocFxn = host_malloc;
        p.FreeFxn = host_free;
        p.LogFxn = host_log;
        const uint32_t r = svac3d_create(&h_, &p);
        if (r != SVAC3D_OK) {
            std::fprintf(stderr, "svac3dec: cannot create the decoder: 0x%08X (%s)\n", r, code_name(r));
            // Clearing the handle keeps the destructor from destroying a decoder that was not
            // created.
            h_ = nullptr;
            return false;
        }
        // Replaces the placeholder Feeder, built with a null handle, by one bound to the real
        // decoder. From here on results come back through handle(), whose false return asks for
        // decoding to stop.
        feeder_ = svac3dec::Feeder(h_, [this](uint32_t res, const SVAC3D_OUT_ARGS &out) { return handle(res, out); });
        return true;
    }

    ~Session()
    {
        if (h_) svac3d_destroy(h_);
    }

    // Feeds one chunk through the stream call. False once decoding must stop.
    bool feed(uint8_t *data, size_t size)
    {
        if (!feeder_.chunk(data, size)) return false;
        // A chunk that was taken counts as progress, so the error streak restarts with each stream
        // call. decode_aus() does not pass through here; in that mode only a picture restarts it.
        errors_in_a_row_ = 0;
        return true;
    }

    bool drain() { return feeder_.drain(); }

    // Every access unit of the stream, one per call, then the pictures the decoder
    // still holds, with the end mode.
    bool decode_aus(const std::vector<uint8_t> &data) { return feeder_.access_units(data) && feeder_.drain(); }

    long long frames() const { return frames_; }
    long long errors() const { return errors_; }
    // With --frames 0 this is true from the start and nothing is fed. run() also uses it to tell a
    // stop at the frame limit from a failure, as both make feed() return false.
    bool done() const { return opt_.frames >= 0 && frames_ >= opt_.frames; }
    bool output_failed() const { return output_failed_; }

private:
    // A picture or an error. False once decoding must stop.
    bool handle(uint32_t r, const SVAC3D_OUT_ARGS &out)
    {
        if (r == SVAC3D_OK && out.DecodeStatus == SVAC3D_STATUS_PICTURE) {
            frames_++;
            errors_in_a_row_ = 0;
            // A damaged picture counts both as a frame and as an error, so it leads to exit status
            // 1, but it does not add to the streak that makes the decoder give up.
            if (out.ErrorFlag) {
                // The picture is written all the same: the decoder filled what it lost.
                errors_++;
                std::fprintf(stderr, "svac3dec: picture %lld (decode order %u) is damaged\n", frames_,
                             out.DecodeOrderIdx);
            }
            // The picture is written before the limit is tested, so with --frames 3 the third
            // picture is still written and then the false return stops decoding.
            if (!sink_->put(out)) {
                output_failed_ = true;
                return false;
            }
            return !done();
        }
        // Success without a picture is normal: the decoder has taken input and has nothing to hand
        // out yet.
        if (r == SVAC3D_OK) return true;
        errors_++;
        std::fprintf(stderr, "svac3dec: decode error 0x%08X (%s)\n", r, code_name(r));
        hint(r);
        // Damaged units are dropped by the decoder; only a decoder that stops
        // consuming its input is fatal.
        if (++errors_in_a_row_ > kMaxErrorsInARow) {
            std::fprintf(stderr, "svac3dec: the decoder makes no progress; giving up\n");
            return false;
        }
        return true;
    }

    // Each hint is printed once per session, because the same error can come back for many units
    // of the stream.
    void hint(uint32_t r)
    {
        if ((r == SVAC3D_ERR_WIDTH || r == SVAC3D_ERR_HEIGHT) && !size_hint_) {
            size_hint_ = true;
            std::fprintf(stderr, "svac3dec: the stream's pictures exceed --max-size %dx%d; give a larger --max-size\n",
                         opt_.max_width, opt_.max_height);
        }
        if (r == SVAC3D_ERR_REF_NUM && !refs_hint_) {
            refs_hint_ = true;
            std::fprintf(stderr, "svac3dec: the stream uses more than --max-refs %d reference pictures; give a "
                                 "larger --max-refs\n",
                         opt_.max_refs);
        }
    }

    // This is 16777216; the comparison is strict, so the error after that many in a row is the one
    // that gives up.
    static constexpr long long kMaxErrorsInARow = 1LL << 24;

    const Options &opt_;
    Sink *sink_;
    void *h_ = nullptr;
    svac3dec::Feeder feeder_{nullptr};
    long long frames_ = 0;
    long long errors_ = 0;
    long long errors_in_a_row_ = 0;
    bool output_failed_ = false;
    bool size_hint_ = false, refs_hint_ = false;
};

// The length test comes first because s.size() - n would wrap for a name shorter than the suffix.
// The match is case-sensitive, so "a.Y4M" is written as raw I420.
bool ends_with(const std::string &s, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Opens the files, runs one Session over the input, and returns the exit status. Sink is declared
// outside the Session's block, so it outlives the decoder and its digest can be read afterwards.
int run(const Options &o)
{
    FILE *in = o.input == "-" ? stdin : std::fopen(o.input.c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "svac3dec: cannot open '%s': %s\n", o.input.c_str(), std::strerror(errno));
        return kExitUsage;
    }
    Sink sink;
    sink.md5 = o.md5;
    // An empty name and /dev/null both leave the format at None, so put() skips the conversion too
    // unless a digest was asked for.
    if (!o.output.empty() && o.output != "/dev/null") {
        sink.file = std::fopen(o.output.c_str(), "wb");
        if (!sink.file) {
            std::fprintf(stderr, "svac3dec: cannot open '%s': %s\n", o.output.c_str(), std::strerror(errno));
            if (in != stdin) std::fclose(in);
            return kExitUsage;
        }
        sink.format = ends_with(o.output, ".y4m") ? Format::Y4M : Format::I420;
    }

    // Set-up and file failures end with kExitUsage, a decoder that gives up with
    // kExitStreamErrors; otherwise the errors counted decide.
    int fatal = kExitClean;
    // The clock covers creating the decoder, reading, decoding, writing and, since it is read
    // after the block below, destroying the decoder.
    const auto t0 = std::chrono::steady_clock::now();
    long long frames = 0, errors = 0;
    {
        Session s(o, &sink);
        bool ok = true;
        if (!s.create()) {
            fatal = kExitUsage;
        } else if (o.au) {
            // The access-unit path takes the whole stream as one vector, so the input is read to
            // its end first, in pieces of 64 KiB.
            std::vector<uint8_t> all;
            uint8_t buf[1 << 16];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) all.insert(all.end(), buf, buf + n);
            // A read error skips decoding altogether here, whereas the chunk loop has by then
            // decoded what it read before the error.
            if (!std::ferror(in) && !s.done()) ok = s.decode_aus(all);
        } else {
            std::vector<uint8_t> chunk(o.chunk);
            size_t n;
            // The stop conditions are tested before fread, so no more input is read once the frame
            // limit is reached. The last read may be short; n, not the chunk size, is passed on.
            while (ok && !s.done() && (n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
                ok = s.feed(chunk.data(), n);
            // Draining belongs only to a real end of input. After a stop, at the frame limit or on
            // a read error the pictures still held are dropped.
            if (ok && !s.done() && !std::ferror(in)) ok = s.drain();
        }
        // An output failure also makes ok false, so it is tested first to get kExitUsage. A false
        // ok with done() true is just the frame limit and leaves the status alone.
        if (s.output_failed()) fatal = kExitUsage;
        else if (!ok && !s.done() && fatal == kExitClean) fatal = kExitStreamErrors;
        // Copied out because the Session ends with this block.
        frames = s.frames();
        errors = s.errors();
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Has to be asked before the stream is closed. A read error overrides whatever status decoding
    // gave.
    if (std::ferror(in)) {
        std::fprintf(stderr, "svac3dec: cannot read '%s'\n", o.input.c_str());
        fatal = kExitUsage;
    }
    if (in != stdin) std::fclose(in);
    // fclose writes out what stdio still buffers, so a full disk may show up only here; ignoring
    // the result would report success for a cut-off file.
    if (sink.file && std::fclose(sink.file) != 0) {
        std::fprintf(stderr, "svac3dec: cannot write '%s': %s\n", o.output.c_str(), std::strerror(errno));
        fatal = kExitUsage;
    }
    // For example, one damaged picture and no fatal failure gives 1, and the same stream with a
    // failed write gives 2.
    const int status = fatal != kExitClean ? fatal : errors > 0 ? kExitStreamErrors : kExitClean;
    // A damaged stream's pictures are still written, and so is their digest.
    if (o.md5 == Md5Mode::All && status != kExitUsage) std::printf("%s\n", sink.all.hex().c_str());
    // Goes to standard error, so that standard output carries nothing but digests.
    std::fprintf(stderr, "svac3dec: %lld frames, %lld errors, %.2f fps\n", frames, errors,
                 secs > 0 ? (double)frames / secs : 0.0);
    return status;
}

} // namespace

// parse_options exits by itself on --help and on bad usage, so run() gets only complete options.
int main(int argc, char **argv) { return run(parse_options(argc, argv)); }

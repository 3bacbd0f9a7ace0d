// svac3d_checkasm: checks the kernel table of a processor tier against the
// portable one, slot by slot, and with --bench times each pair.
//
//   svac3d_checkasm [--flags HEX] [--only GROUP] [--seed N] [--repeat N] [--all]
//                   [--bench] [--bench-ns NS] [--bench-cases N]
//
// --flags: the feature word of the tier under test (default: this processor's
// SSE2, SSE4.1 and AVX bits); a tier the processor lacks stops on an illegal
// instruction.
// --all: every slot, also where the tier keeps the portable kernel.
// --bench-cases: cases timed per slot (default 4, the first ones).
#include <cstdlib>
#include <cstring>

#include "checkasm/checkasm.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: svac3d_checkasm [--flags HEX] [--only GROUP] [--seed N] [--repeat N] [--all] "
                         "[--bench] [--bench-ns NS] [--bench-cases N]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    checkasm::Options opt;
    u32 flags = checkasm::runnable_flags();
    for (int i = 1; i < argc; i++) {
        const bool has_value = i + 1 < argc;
        if (!std::strcmp(argv[i], "--flags") && has_value) {
            flags = (u32)std::strtoul(argv[++i], nullptr, 16);
        } else if (!std::strcmp(argv[i], "--only") && has_value) {
            opt.only = argv[++i];
        } else if (!std::strcmp(argv[i], "--seed") && has_value) {
            opt.seed = (u32)std::strtoul(argv[++i], nullptr, 0);
        } else if (!std::strcmp(argv[i], "--repeat") && has_value) {
            opt.repeat = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--bench-ns") && has_value) {
            opt.bench_ns = std::max(1.0, std::atof(argv[++i]));
        } else if (!std::strcmp(argv[i], "--bench-cases") && has_value) {
            opt.bench_cases = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--all")) {
            opt.all_slots = true;
        } else if (!std::strcmp(argv[i], "--bench")) {
            opt.bench = true;
        } else {
            return usage();
        }
    }
    const SVAC3D_FXN_TABLE portable = checkasm::kernels_at(0), tier = checkasm::kernels_at(flags);
    const checkasm::Report r = checkasm::check_tables(portable, tier, opt);
    for (const std::string &f : r.failures) std::printf("FAIL %s\n", f.c_str());
    for (const checkasm::Timing &t : r.timings)
        std::printf("%-36s portable %10.1f ns  tier %10.1f ns  x%.2f\n", checkasm::slot_name(t.slot).c_str(), t.ref_ns,
                    t.test_ns, t.test_ns > 0 ? t.ref_ns / t.test_ns : 0.0);
    std::printf("flags 0x%x: %zu slots checked, %zu failed\n", flags, r.checked.size(), r.failures.size());
    return r.failures.empty() ? 0 : 1;
}

/*
 * Compares two kernel tables slot by slot: for each slot to check, it builds random cases, lets
 * the slot's group run both kernels on them, and collects the first failure and any timings. The
 * groups come from a list built once and sorted by slot, which also serves to turn slot numbers
 * into names. The text of the running case is kept in a global buffer, so that a fault handler can
 * name the case when a kernel crashes the process.
 */
#include "checkasm/checkasm.h"

#include <cstdarg>
#if defined(__unix__)
#include <signal.h>
#include <unistd.h>
#endif

#include "common/cpu.h"

namespace checkasm {

SVAC3D_FXN_TABLE kernels_at(u32 cpu_flags)
{
    SVAC3D_FXN_TABLE t;
    // A slot that install_kernels leaves alone stays null, so it compares equal between two such
    // tables instead of holding garbage.
    std::memset(&t, 0, sizeof t);
    install_kernels(&t, cpu_flags);
    return t;
}

u32 runnable_flags()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return (__builtin_cpu_supports("sse2") ? SVAC3D_CPU_SSE2 : 0) |
           (__builtin_cpu_supports("sse4.1") ? SVAC3D_CPU_SSE4 : 0) | (__builtin_cpu_supports("avx") ? SVAC3D_CPU_AVX : 0);
#else
    return 0;
#endif
}

namespace detail {
// std::to_string takes the byte as an int, so 65 prints as "65" and not as a letter.
std::string show(u8 v) { return std::to_string(v); }
std::string show(i16 v) { return std::to_string(v); }
} // namespace detail

void Case::note(const char *fmt, ...)
{
    // Longer notes are cut at 159 characters.
    char b[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    notes_ += notes_.empty() ? b : std::string(", ") + b;
}

// Only notes made before the failure are included, so a group should note its arguments before it
// runs the kernels.
void Case::fail(const std::string &what) { failures.push_back(notes_.empty() ? what : notes_ + ": " + what); }

const std::vector<SlotGroup> &slot_groups()
{
    static const std::vector<SlotGroup> all = [] {
        std::vector<SlotGroup> v;
        for (auto part : {sao_groups, residual_groups, intra_groups, inter_groups, deblock_groups, mem_groups})
            for (const SlotGroup &g : part()) v.push_back(g);
        std::sort(v.begin(), v.end(), [](const SlotGroup &a, const SlotGroup &b) { return a.first < b.first; });
        return v;
    }();
    return all;
}

std::string slot_name(int slot)
{
    for (const SlotGroup &g : slot_groups()) {
        // A group covers first up to first + count - 1: with first 12, slot 13 gives index 1.
        if (slot < g.first || slot >= g.first + g.count) continue;
        char b[64];
        if (g.count > 1) std::snprintf(b, sizeof b, "%s[%d] (slot %d)", g.name, slot - g.first, slot);
        else std::snprintf(b, sizeof b, "%s (slot %d)", g.name, slot);
        return b;
    }
    return "slot " + std::to_string(slot);
}

namespace {
// Reads the table as an array of pointers, which requires every field to be a function pointer or
// an array of them.
const void *slot_of(const SVAC3D_FXN_TABLE &t, int slot) { return reinterpret_cast<const void *const *>(&t)[slot]; }

// A kernel that reaches past a fenced buffer faults; the case it ran is named
// before the process ends the way it would have.
char g_running[200];
#if defined(__unix__)
// Runs inside a signal handler, so it keeps to calls that are allowed there: no allocation and no
// stdio.
void on_fault(int sig)
{
    static const char what[] = "FAIL (memory fault past a fenced buffer) ";
    if (write(2, what, sizeof what - 1) < 0 || write(2, g_running, strlen(g_running)) < 0 || write(2, "\n", 1) < 0) {
    }
    // With the default action restored, the raised signal ends the process once the handler
    // returns, and the parent sees the real signal.
    signal(sig, SIG_DFL);
    raise(sig);
}
void watch_faults()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction sa {};
    sa.sa_handler = on_fault;
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGBUS, &sa, nullptr);
}
#else
void watch_faults() {}
#endif
} // namespace

Report check_tables(const SVAC3D_FXN_TABLE &ref, const SVAC3D_FXN_TABLE &test, const Options &opt)
{
    Report r;
    watch_faults();
    const SVAC3D_FXN_TABLE portable = kernels_at(0);
    for (const SlotGroup &g : slot_groups()) {
        if (!opt.only.empty() && opt.only != g.name) continue;
        for (int i = 0; i < g.count; i++) {
            const int slot = g.first + i;
            // A group without a check function is skipped even with all_slots.
            if (!g.check || (!opt.all_slots && slot_of(ref, slot) == slot_of(test, slot))) continue;
            // Measured against the portable table, not ref: a portable kernel tested against a
            // formula reference is no twin and gets no wider stores.
            const bool twin = slot_of(test, slot) != slot_of(portable, slot);
            r.checked.push_back(slot);
            // Each slot draws from its own seed: a failure reproduces alone.
            Rng rng(opt.seed * 1000003u + (u32)slot);
            double ns[2] = {0, 0};
            int timed = 0;
            // The generator runs on from case to case, so reproducing case k means running the
            // slot from case 0.
            for (int k = 0; k < g.cases * opt.repeat; k++) {
                // Written before the case is built, so the handler never names the previous one.
                std::snprintf(g_running, sizeof g_running, "%s%s, case %d of seed %u", slot_name(slot).c_str(),
                              twin ? ", twin" : "", k, opt.seed);
                const bool timing = opt.bench && k < opt.bench_cases;
                // A bench time of 0 makes Case::run skip the timing.
                Case c(rng, k, ref, test, slot, twin, timing ? opt.bench_ns : 0, opt.fences);
                g.check(c, i);
                if (c.failed()) {
                    r.failures.push_back(slot_name(slot) + (twin ? ", twin" : "") + ", case " + std::to_string(k) +
                                         " of seed " + std::to_string(opt.seed) + ": " + c.failures.front());
                    break;
                }
                if (timing) {
                    ns[0] += c.ns[0], ns[1] += c.ns[1];
                    timed++;
                }
            }
            // Stays 0 without bench or when the first case fails, which also avoids dividing by
            // zero.
            if (timed) r.timings.push_back({slot, ns[0] / timed, ns[1] / timed});
        }
    }
    return r;
}

} // namespace checkasm

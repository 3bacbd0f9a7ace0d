/*
 * Forwards the drivers' observer callbacks to the hooks of a CtuWatch. The constructor points the
 * one shared record at its own copy of the watch and installs it, so each callback recovers that
 * copy from its user pointer. A hook left empty is skipped, and the destructor uninstalls the
 * record before the copy goes away.
 */
#include "support/ctu_watch.h"

#include <cassert>

#include "parse/observer.h"

namespace test {
namespace {

CtuWatch &watch_of(void *user) { return *static_cast<CtuWatch *>(user); }

void on_parsed(void *user, const svac3d_dec_obj *dec, const svac3_ctu *ctu)
{
    if (watch_of(user).parsed) watch_of(user).parsed(dec, ctu);
}

bool on_reconstruct(void *user, u32 cu, u32 off, u32 tu, bool inter)
{
    if (watch_of(user).reconstruct) watch_of(user).reconstruct(cu, off, tu, inter);
    // The answer comes from the flag alone, whether or not a hook is set.
    return watch_of(user).run_reconstruction;
}

void on_strength(void *user, u32 x0, u32 y0, u32 size)
{
    if (watch_of(user).strength) watch_of(user).strength(x0, y0, size);
}

void on_deblock(void *user, u32 x, u32 y)
{
    if (watch_of(user).deblock) watch_of(user).deblock(x, y);
}

void on_sao(void *user, u32 x, u32 y)
{
    if (watch_of(user).sao) watch_of(user).sao(x, y);
}

svac3_observer g_record;

} // namespace

ScopedCtuWatch::ScopedCtuWatch(CtuWatch w) : watch_(std::move(w))
{
    // A second watch would overwrite g_record under the first one.
    assert(!current_observer());
    g_record = {&watch_, on_parsed, on_reconstruct, on_strength, on_deblock, on_sao};
    set_observer(&g_record);
}

ScopedCtuWatch::~ScopedCtuWatch() { set_observer(nullptr); }

} // namespace test

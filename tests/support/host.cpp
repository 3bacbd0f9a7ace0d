/*
 * Acts as the decoder's allocator and log and keeps a record of both. param() passes the Host's
 * own address as user data, and the three callbacks find their Host through it, so the Host must
 * outlive the decoder.
 */
#include "support/host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace test {

SVAC3D_INIT_PARAM Host::param(int w, int h)
{
    SVAC3D_INIT_PARAM p{};
    p.pUserData = this;
    p.iMaxWidth = w;
    p.iMaxHeight = h;
    p.iMaxRefNum = 4;
    p.iBitDepth = 8;
    p.iThreadNum = 2;
    p.eThreadType = SVAC3D_SINGLE_THREAD;
    p.eOutputOrder = SVAC3D_DISPLAY_ORDER;
    p.MallocFxn = host_malloc;
    p.FreeFxn = host_free;
    p.LogFxn = host_log;
    return p;
}

// Blocks in live are kept, since they are still to be freed; fail_at then counts from the next
// allocation.
void Host::reset_counts()
{
    calls = 0;
    freed.clear();
    log.clear();
}

size_t Host::live_bytes() const
{
    size_t n = 0;
    for (const auto &kv : live) n += kv.second;
    return n;
}

void *host_malloc(void *user, size_t size)
{
    Host *h = static_cast<Host *>(user);
    h->calls++;
    if (h->fail_at == h->calls) return nullptr;
    // A request for zero bytes still gets a block of its own, recorded with size 0.
    void *p = std::malloc(size ? size : 1);
    if (p) h->live[p] = size;
    return p;
}

void host_free(void *user, void *p)
{
    Host *h = static_cast<Host *>(user);
    auto it = h->live.find(p);
    // A pointer that is not live is counted and never reaches std::free.
    if (it == h->live.end()) {
        h->double_frees++;
        return;
    }
    h->live.erase(it);
    h->freed.push_back(p);
    std::free(p);
}

void host_log(void *user, int32_t level, const char *fmt, ...)
{
    Host *h = static_cast<Host *>(user);
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // Formatting uses a local buffer, so only the append needs the lock; text beyond 1023
    // characters is cut.
    std::lock_guard<std::mutex> lock(h->log_mutex);
    h->log.push_back({level, buf});
}

} // namespace test

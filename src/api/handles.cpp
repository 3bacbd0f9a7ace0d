#include "api/handles.h"

#include <pthread.h>

#include "dec_obj.h"

namespace {

// A list threaded through the decoders themselves: no allocation, and only live
// objects are ever read while it is walked. Static initialisation: loading the
// library runs no code.
pthread_mutex_t g_handles_mutex = PTHREAD_MUTEX_INITIALIZER;
svac3d_dec_obj *g_handles = nullptr;

class Lock {
public:
    Lock() { pthread_mutex_lock(&g_handles_mutex); }
    ~Lock() { pthread_mutex_unlock(&g_handles_mutex); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
};

} // namespace

void svac3d_handle_add(svac3d_dec_obj *dec)
{
    Lock lock;
    dec->next_live = g_handles;
    g_handles = dec;
}

bool svac3d_handle_remove(const void *handle)
{
    Lock lock;
    for (svac3d_dec_obj **link = &g_handles; *link; link = &(*link)->next_live) {
        if (*link != handle) continue;
        *link = (*link)->next_live;
        return true;
    }
    return false;
}

bool svac3d_handle_live(const void *handle)
{
    Lock lock;
    for (const svac3d_dec_obj *d = g_handles; d; d = d->next_live)
        if (d == handle) return true;
    return false;
}

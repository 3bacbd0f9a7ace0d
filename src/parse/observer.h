// A watch on the CTU drivers, for tests that decode through the public calls and want
// to see each CTU and each call the drivers make. Production never installs one: a
// driver pays one load and a null test.
#pragma once
#include <atomic>

#include "common/types.h"

struct svac3_ctu;
struct svac3d_dec_obj;

// Any callback may be null. They run on the thread that runs the driver, so a watch
// on a pool-mode instance must take its own lock.
struct svac3_observer {
    void *user;
    // A parsed CTU, before reconstruction changes its coefficient buffers.
    void (*parsed)(void *user, const svac3d_dec_obj *dec, const svac3_ctu *ctu);
    // One CU about to be reconstructed; false skips the reconstruction.
    bool (*reconstruct)(void *user, u32 cu_idx, u32 coef_off, u32 tu_first, bool inter);
    void (*strength)(void *user, u32 x0, u32 y0, u32 size);
    void (*deblock)(void *user, u32 x, u32 y);
    void (*sao)(void *user, u32 x, u32 y);
};

// One for the process, not one per instance: the watch is set before the decode calls
// and read by whichever thread runs a driver, and the decoder object stays as it is.
extern std::atomic<const svac3_observer *> g_observer;

// Installs obs for every instance (nullptr removes it). Only between decode calls: a
// driver that has loaded the record goes on using it.
inline void set_observer(const svac3_observer *obs) { g_observer.store(obs, std::memory_order_release); }
inline const svac3_observer *current_observer() { return g_observer.load(std::memory_order_acquire); }

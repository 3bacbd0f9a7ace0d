// Watches the CTU pipeline while a stream is decoded through the public calls: the
// watch is installed as the drivers' observer (parse/observer.h); with no watch set
// the drivers run unobserved.
#pragma once
#include <functional>

#include "common/types.h"

struct svac3d_dec_obj;
struct svac3_ctu;

namespace test {

struct CtuWatch {
    // A parsed CTU, before reconstruction changes its coefficient buffers.
    std::function<void(const svac3d_dec_obj *, const svac3_ctu *)> parsed;
    // Reconstruction calls: CU index, coefficient offset, first TU, inter or intra.
    std::function<void(u32, u32, u32, bool)> reconstruct;
    bool run_reconstruction = true;  // false: the calls are only watched
    std::function<void(u32 x0, u32 y0, u32 size)> strength;
    std::function<void(u32 x, u32 y)> deblock;
    std::function<void(u32 x, u32 y)> sao;
};

// Installs a watch for its lifetime; one at a time.
class ScopedCtuWatch {
public:
    explicit ScopedCtuWatch(CtuWatch w);
    ~ScopedCtuWatch();
    ScopedCtuWatch(const ScopedCtuWatch &) = delete;
    ScopedCtuWatch &operator=(const ScopedCtuWatch &) = delete;

private:
    CtuWatch watch_;
};

} // namespace test

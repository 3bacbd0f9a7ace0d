// A host for tests: a counting allocator that can fail its n-th call, and a log
// that keeps every line.
#pragma once
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "svac3d.h"

namespace test {

struct LogLine {
    int level;
    std::string text;
};

struct Host {
    int fail_at = 0;            // 1-based call number that returns NULL; 0: never
    int calls = 0;
    std::map<void *, size_t> live;  // raw address -> size
    std::vector<void *> freed;
    int double_frees = 0;
    std::vector<LogLine> log;
    std::mutex log_mutex;  // the log is called from worker threads too

    SVAC3D_INIT_PARAM param(int w = 1920, int h = 1088);
    void reset_counts();
    size_t live_bytes() const;
};

void *host_malloc(void *user, size_t size);
void host_free(void *user, void *p);
void host_log(void *user, int32_t level, const char *fmt, ...);

} // namespace test

// At most one console line per kind and period, whichever threads ask: a
// failure that hits every request prints once a period instead of once a
// request. Lock-free, so that a thread answering a request never waits for
// another one's console line; the caller passes the time (milliseconds of
// a monotonic clock), so a test can drive it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class g_line_limiter {
public:
    // Kinds at or above kinds - 1 share the last slot.
    static constexpr size_t kinds = 256;
    static constexpr int64_t period_ms = 60000;

    // Every kind may print at once.
    g_line_limiter();
    g_line_limiter(const g_line_limiter&) = delete;
    g_line_limiter& operator=(const g_line_limiter&) = delete;

    // True when a line of `kind` may be printed at now_ms: at its first
    // call, and then at the first call period_ms or more after the last
    // one that got true. Of the threads that ask for a kind at the same
    // moment, exactly one gets true.
    bool allow(uint32_t kind, int64_t now_ms);

    // Forgets the lines printed: every kind may print again at once.
    void clear();

private:
    // Per kind, the time from which it may print again.
    std::atomic<int64_t> next_ms_[kinds];
};

#include "http/g_line_limiter.h"

// Earlier than any reading of the clock, whatever its origin.
static constexpr int64_t at_once = INT64_MIN;

g_line_limiter::g_line_limiter() {
    clear();
}

bool g_line_limiter::allow(uint32_t kind, int64_t now_ms) {
    std::atomic<int64_t>& next = next_ms_[kind < kinds - 1 ? kind : kinds - 1];
    int64_t due = next.load(std::memory_order_relaxed);
    // The slot is the only shared state, and nothing else is published
    // through it: relaxed order is enough. A failed exchange reloads `due`;
    // the loop ends once another thread has claimed this period.
    while (now_ms >= due) {
        if (next.compare_exchange_weak(due, now_ms + period_ms, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

void g_line_limiter::clear() {
    for (std::atomic<int64_t>& next : next_ms_) {
        next.store(at_once, std::memory_order_relaxed);
    }
}

/*
 * Checks that a limiter lets one line per kind through in each period, first in sequence and then
 * under contention. The time is an argument of allow, so the tests step through periods without
 * waiting. In both tests the limiter outlives the single step, because later answers depend on the
 * lines allowed earlier.
 */
#include "http/g_line_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

const int64_t period = g_line_limiter::period_ms;

TEST(LineLimiter, OncePerKindAndPeriod) {
    // Row order matters. Kind 24 is allowed at 1000, refused at 1000 + period - 1 and allowed at
    // 1000 + period, so a refusal must not restart the period.
    struct row {
        const char* description;
        uint32_t kind;
        int64_t now_ms;
        bool allowed;
    };
    // One limiter through all rows, in order: each row sees the ones above.
    const row rows[] = {
        {"a kind's first line", 24, 1000, true},
        {"the same kind a moment later", 24, 1001, false},
        {"another kind is on its own", 5, 1001, true},
        {"one millisecond short of the period", 24, 1000 + period - 1, false},
        {"the period has passed", 24, 1000 + period, true},
        {"the period starts again from that line", 24, 1000 + period + 1, false},
        {"the other kind's period is its own", 5, 1000 + period, false},
        {"and passes a millisecond later", 5, 1001 + period, true},
        {"a clock reading below zero at the first line", 7, -5, true},
        {"a kind beyond the table takes the last slot", 300, 0, true},
        {"and shares it with every other such kind", 100000, 1, false},
        {"and with the last kind of the table", g_line_limiter::kinds - 1, 1, false},
        {"the kind before it has a slot of its own", g_line_limiter::kinds - 2, 1, true},
        {"a clock that went back counts from the last line", 24, 1000, false},
    };
    g_line_limiter limiter;
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        EXPECT_EQ(r.allowed, limiter.allow(r.kind, r.now_ms));
    }
    // Kind 24 was refused at this same time in the last row, so passing now shows that its history
    // is gone.
    limiter.clear();
    EXPECT_TRUE(limiter.allow(24, 1000)) << "after clear";
    EXPECT_TRUE(limiter.allow(5, 1000)) << "after clear";
}

// Threads that ask at the same moment: exactly one line between them, and
// exactly one again once the period has passed.
TEST(LineLimiter, ExactlyOneOfManyThreads) {
    // Shared by both rounds: the second, at exactly one period, starts from the line allowed at 0.
    g_line_limiter limiter;
    const int threads = 8;
    const int asks = 2000;
    for (int64_t now : {int64_t(0), period}) {
        std::atomic<int> allowed{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                // Holds the threads until all are created; otherwise the first could finish its
                // asks before the others exist.
                while (!go.load()) {
                }
                for (int i = 0; i < asks; ++i) {
                    if (limiter.allow(24, now)) allowed++;
                }
            });
        }
        go = true;
        for (std::thread& t : pool)
            t.join();
        // Read after the joins, so all 16000 asks of the round are counted.
        EXPECT_EQ(1, allowed.load()) << "at " << now;
    }
}

}  // namespace

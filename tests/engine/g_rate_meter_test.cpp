#include "engine/g_rate_meter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct reading {
    int64_t ms;
    uint64_t bytes;
};

struct row {
    const char* what;
    std::vector<reading> readings;
    int64_t step;
    int64_t window;
    int64_t span_ms;
    uint64_t span_bytes;
};

TEST(RateMeter, SpanIsTheHistoryOnceItCoversTheWindow) {
    const row rows[] = {
        {"no reading", {}, 100, 1000, 0, 0},
        {"one reading", {{0, 5}}, 100, 1000, 0, 0},
        {"history shorter than the window", {{0, 0}, {500, 10}, {999, 20}}, 100, 1000, 0, 0},
        {"exactly a window", {{0, 0}, {500, 10}, {1000, 30}}, 100, 1000, 1000, 30},
        {"the whole history once it covers the window",
         {{0, 0}, {200, 100}, {400, 200}, {1300, 900}},
         100,
         1000,
         1300,
         900},
        // Readings closer than the step are not kept as history, so the
        // span starts at the last kept one.
        {"readings within a step only update the newest",
         {{0, 0}, {50, 40}, {90, 80}, {1050, 1000}},
         100,
         1000,
         1050,
         1000},
        {"a count that goes back starts again", {{0, 0}, {1000, 500}, {1100, 10}}, 100, 1000, 0, 0},
    };
    for (const row& r : rows) {
        g_rate_meter m;
        m.reset(1);
        for (const reading& x : r.readings)
            m.sample(x.ms, x.bytes, r.step);
        int64_t span_ms = -1;
        uint64_t span_bytes = 1;
        m.span(r.window, &span_ms, &span_bytes);
        EXPECT_EQ(span_ms, r.span_ms) << r.what;
        EXPECT_EQ(span_bytes, r.span_bytes) << r.what;
    }
}

TEST(RateMeter, HistoryReachesBackSamplesTimesTheStep) {
    g_rate_meter m;
    m.reset(1);
    // One reading every 100 ms for 10 s, 10 bytes each: only the last
    // SAMPLES are kept, so the span is SAMPLES - 1 steps long.
    for (int64_t t = 0; t <= 10000; t += 100)
        m.sample(t, (uint64_t) t / 10, 100);
    int64_t span_ms;
    uint64_t span_bytes;
    m.span(1000, &span_ms, &span_bytes);
    EXPECT_EQ(span_ms, 100 * (int64_t) (g_rate_meter::SAMPLES - 1));
    EXPECT_EQ(span_bytes, 10u * (g_rate_meter::SAMPLES - 1));
    // A window longer than the history: not yet measurable.
    m.span(100 * (int64_t) g_rate_meter::SAMPLES, &span_ms, &span_bytes);
    EXPECT_EQ(span_ms, 0);
}

// A burst of acknowledgements a window ago still counts.
TEST(RateMeter, ABurstWithinTheHistoryKeepsTheRateUp) {
    g_rate_meter m;
    m.reset(1);
    m.sample(0, 0, 100);
    m.sample(100, 65536, 100);
    for (int64_t t = 200; t <= 1500; t += 100)
        m.sample(t, 65536, 100);
    int64_t span_ms;
    uint64_t span_bytes;
    m.span(1000, &span_ms, &span_bytes);
    EXPECT_EQ(span_ms, 1500);
    EXPECT_EQ(span_bytes, 65536u);
}

TEST(RateMeter, ResetForgetsAndNamesTheAnswer) {
    g_rate_meter m;
    m.reset(7);
    m.sample(0, 0, 10);
    m.sample(1000, 100, 10);
    m.reset(8);
    EXPECT_EQ(m.answer, 8u);
    EXPECT_EQ(m.newest(), 0u);
    int64_t span_ms;
    uint64_t span_bytes;
    m.span(500, &span_ms, &span_bytes);
    EXPECT_EQ(span_ms, 0);
}

}  // namespace

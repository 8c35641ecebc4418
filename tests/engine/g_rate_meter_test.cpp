#include "engine/g_rate_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct reading {
    int64_t ms;
    uint64_t bytes;
};

// Readings of a connection's count, an answer begun at 0 ms when it stood
// at 100, kept at most every 100 ms.
g_rate_meter meter_of(const std::vector<reading>& readings) {
    g_rate_meter m;
    m.reset(1, 0, 100);
    for (const reading& x : readings)
        m.sample(x.ms, x.bytes, 100);
    return m;
}

TEST(RateMeter, OverCoversAtLeastWhatIsAskedOnceTheAnswerIsThatOld) {
    const struct {
        const char* what;
        std::vector<reading> readings;
        int64_t back;
        int64_t ms;
        uint64_t bytes;
    } rows[] = {
        {"no reading: nothing", {}, 500, 0, 0},
        {"younger than asked: from the start", {{300, 400}}, 500, 300, 300},
        // What the client took before the first reading is the answer's.
        {"a burst before the first look counts", {{400, 2100}, {900, 2100}}, 600, 900, 2000},
        {"from the youngest kept sample old enough",
         {{100, 200}, {200, 300}, {300, 400}, {400, 500}, {500, 600}, {600, 700}},
         250,
         300,
         300},
        // Readings closer than the step only update the newest.
        {"readings within a step are not kept",
         {{100, 200}, {150, 250}, {190, 290}, {700, 800}},
         550,
         600,
         600},
        {"a count below the base counts as the base", {{50, 40}, {300, 100}}, 1000, 300, 0},
        {"a count that goes back starts a new history",
         {{500, 900}, {700, 150}, {900, 180}},
         100,
         200,
         30},
    };
    for (const auto& r : rows) {
        const g_rate_meter m = meter_of(r.readings);
        const g_rate_reading got = m.over(r.back);
        EXPECT_EQ(got.ms, r.ms) << r.what;
        EXPECT_EQ(got.bytes, r.bytes) << r.what;
    }
}

TEST(RateMeter, ProgressTakesEachSpanOfTheRule) {
    // 10 bytes every 20 ms for 12 s, step as the watch chooses it.
    const int64_t window = 1000, span = 8000;
    const int64_t step = g_rate_meter::step_for(window, span);
    g_rate_meter m;
    m.reset(3, 1000, 5000);
    for (int64_t t = 20; t <= 12000; t += 20)
        m.sample(1000 + t, 5000 + (uint64_t) t / 2, step);
    const g_answer_progress p = m.progress(window, span);
    EXPECT_EQ(p.age_ms, 12000);
    EXPECT_EQ(p.taken, 6000u);
    // Each at least as long as asked, and no more than a step and a reading
    // longer.
    const struct {
        g_rate_reading r;
        int64_t want;
    } spans[] = {{p.recent, window / 2}, {p.windows, 2 * window}, {p.span, span}};
    for (const auto& s : spans) {
        EXPECT_GE(s.r.ms, s.want);
        EXPECT_LE(s.r.ms, s.want + step + 20);
        EXPECT_EQ(s.r.bytes, (uint64_t) s.r.ms / 2);
    }
}

TEST(RateMeter, TheStepLetsTheHistoryReachTheSpan) {
    const struct {
        int64_t window, span;
    } rows[] = {{1000, 8000}, {1000, 1000}, {300, 8000}, {1000, 60000}, {1, 1}, {4000, 4000}};
    for (const auto& r : rows) {
        const int64_t step = g_rate_meter::step_for(r.window, r.span);
        EXPECT_GE(step, 1);
        EXPECT_LE(step, std::max<int64_t>(r.window / 8, r.span / 62 + 1));
        // Readings every 7 ms for three spans: the span is still covered.
        g_rate_meter m;
        m.reset(1, 0, 0);
        for (int64_t t = 7; t <= 3 * r.span + 7; t += 7)
            m.sample(t, (uint64_t) t, step);
        EXPECT_GE(m.over(r.span).ms, r.span) << r.window << " " << r.span;
    }
}

TEST(RateMeter, ResetStartsTheNamedAnswer) {
    g_rate_meter m;
    m.reset(7, 0, 0);
    m.sample(1000, 100, 10);
    m.reset(8, 2000, 100);
    EXPECT_EQ(m.answer, 8u);
    EXPECT_EQ(m.newest(), 100u);
    const g_answer_progress p = m.progress(1000, 8000);
    EXPECT_EQ(p.age_ms, 0);
    EXPECT_EQ(p.taken, 0u);
    EXPECT_EQ(p.span.ms, 0);
}

}  // namespace

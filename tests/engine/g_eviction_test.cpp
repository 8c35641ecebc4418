#include "engine/g_eviction.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

const g_eviction_rules rules = {100, 250, 1024, 1000, 8000};

// Slots at now = 10000 ms.
const int64_t now = 10000;

g_slot_view accepting() {
    return {PHASE_ACCEPT, 0, {}, false};
}
g_slot_view first(int64_t waited) {
    return {PHASE_FIRST, now - waited, {}, false};
}
g_slot_view idle(int64_t waited) {
    return {PHASE_IDLE, now - waited, {}, false};
}
// A reading of a client that took `bytes` evenly over `ms`, cut to `want`.
g_rate_reading even(int64_t ms, uint64_t bytes, int64_t want) {
    if (ms <= want) return {ms, bytes};
    return {want, ms > 0 ? bytes * (uint64_t) want / (uint64_t) ms : 0};
}
// An answer `ms` old whose client took `bytes` of it evenly and holds the
// rest back.
g_slot_view answer(int64_t ms, uint64_t bytes, bool b_waits = true) {
    g_answer_progress p = {ms, bytes, even(ms, bytes, rules.window_ms / 2),
                           even(ms, bytes, 2 * rules.window_ms), even(ms, bytes, rules.span_ms)};
    return {PHASE_SERVING, now - ms, p, b_waits};
}
g_slot_view evicted() {
    return {PHASE_EVICTED, now - 5000, {}, false};
}

struct row {
    const char* what;
    std::vector<g_slot_view> slots;
    int32_t index;
    G_EVICT_E reason;
    g_eviction_rules rules_ = rules;
};

TEST(ChooseEviction, PicksByPhaseWaitAndRate) {
    g_eviction_rules no_floor = rules;
    no_floor.floor_bps = 0;
    const row rows[] = {
        {"no slots", {}, -1, EVICT_NONE},
        {"only free slots", {accepting(), accepting()}, -1, EVICT_NONE},
        {"answers at the floor are kept", {answer(1000, 1024), answer(2000, 4096)}, -1, EVICT_NONE},
        {"just below the floor is cut", {answer(1000, 1023)}, 0, EVICT_SLOW},
        {"younger than the window and nothing taken is not judged",
         {answer(999, 0)},
         -1,
         EVICT_NONE},
        {"no span measured yet", {answer(0, 0)}, -1, EVICT_NONE},
        {"an answer that waits for the server is not the client's fault",
         {answer(1000, 0, false)},
         -1,
         EVICT_NONE},
        {"slowest answer first",
         {answer(1000, 900), answer(1000, 10), answer(1000, 500)},
         1,
         EVICT_SLOW},
        {"rates over spans of different length",
         {answer(2000, 1000), answer(1000, 600)},  // 500 B/s against 600 B/s
         0,
         EVICT_SLOW},
        {"equally slow: the lower index", {answer(1000, 0), answer(1000, 0)}, 0, EVICT_SLOW},
        {"floor 0 never cuts an answer", {answer(1000, 0)}, -1, EVICT_NONE, no_floor},
        {"floor 0 still ends an idle connection",
         {answer(1000, 0), idle(300)},
         1,
         EVICT_IDLE,
         no_floor},
        {"idle within its grace is kept", {idle(249)}, -1, EVICT_NONE},
        {"idle at its grace is ended", {idle(250)}, 0, EVICT_IDLE},
        {"longest idle first", {idle(300), idle(900), idle(500)}, 1, EVICT_IDLE},
        {"first request within its grace is kept", {first(99)}, -1, EVICT_NONE},
        {"longest first-request wait first", {first(100), first(400), first(200)}, 1, EVICT_FIRST},
        {"idle goes before a longer first-request wait", {first(5000), idle(300)}, 1, EVICT_IDLE},
        {"a waiting connection goes before a slow answer",
         {answer(1000, 0), first(150)},
         1,
         EVICT_FIRST},
        {"a slow answer goes when the waits are in their grace",
         {first(50), idle(100), answer(1500, 3)},
         2,
         EVICT_SLOW},
        {"fast answers and graces: nobody",
         {answer(1000, 1 << 20), first(10), idle(10), evicted()},
         -1,
         EVICT_NONE},
        {"an evicted slot is not chosen again", {evicted(), idle(300)}, 1, EVICT_IDLE},
    };
    for (const row& r : rows) {
        g_eviction e = g_choose_eviction(r.slots.data(), (uint32_t) r.slots.size(), now, r.rules_);
        EXPECT_EQ(e.index, r.index) << r.what;
        EXPECT_EQ(e.reason, r.reason) << r.what;
    }
}

TEST(ChooseEviction, TellsTheReadingThatJudgedTheAnswer) {
    const g_slot_view slots[] = {answer(1000, 600), answer(3000, 300)};
    g_eviction e = g_choose_eviction(slots, 2, now, rules);
    ASSERT_EQ(e.reason, EVICT_SLOW);
    EXPECT_EQ(e.index, 1);
    // Over the last two windows: 200 bytes of the 300.
    EXPECT_EQ(e.by.ms, 2000);
    EXPECT_EQ(e.by.bytes, 200u);
}

// The rule over a whole answer: the watch's meter is driven as under
// pressure, a reading every 20 ms of what `taken(t)` says the client had
// taken t ms into its answer; the first time the rule gives the answer up,
// or -1 when it keeps it to `until`.
int64_t first_judged_slow(const std::function<uint64_t(int64_t)>& taken, int64_t until,
                          const g_eviction_rules& r = rules) {
    const int64_t start = 50000;  // any monotonic time
    const uint64_t base = 777;    // what the connection sent before the answer
    const int64_t step = g_rate_meter::step_for(r.window_ms, r.span_ms);
    g_rate_meter m;
    m.reset(1, start, base);
    for (int64_t t = 20; t <= until; t += 20) {
        m.sample(start + t, base + taken(t), step);
        g_rate_reading by;
        if (g_judged_slow(m.progress(r.window_ms, r.span_ms), r, &by)) return t;
    }
    return -1;
}

const uint64_t KiB = 1024, MiB = 1024 * 1024;

TEST(JudgedSlow, AnswersOverTheirWholeLife) {
    const int64_t step = g_rate_meter::step_for(rules.window_ms, rules.span_ms);
    const struct {
        const char* what;
        std::function<uint64_t(int64_t)> taken;
        int64_t until;
        int64_t earliest;  // -1: never judged slow up to `until`
        int64_t latest;
    } rows[] = {
        // A media player or a rate-limited download: 2 MB as fast as it can
        // (50 ms), then 2.5 s of sleep, over and over.
        {"a reader that pauses 2.5 s between bursts of 2 MB",
         [](int64_t t) {
             const int64_t period = 2500, burst = 50;
             const uint64_t done = (uint64_t) (t / period), into = (uint64_t) (t % period);
             return done * 2 * MiB + (into >= burst ? 2 * MiB : 2 * MiB * into / burst);
         },
         60000, -1, -1},
        {"a burst of 2 MB, then nothing: cut once the span has passed",
         [](int64_t t) { return t >= 50 ? 2 * MiB : 2 * MiB * (uint64_t) t / 50; }, 20000,
         8000 + 50, 8000 + 50 + 2 * step + 20},
        // A peer offering a window of a few bytes: its kernel takes 1,152
        // bytes at once, and it reads 10 to 20 more every 3 s.
        {"a peer that reads 10 to 20 bytes every 3 s: cut half a window in",
         [](int64_t t) { return 1152 + (uint64_t) (t / 3000) * 15; }, 20000, 500, 500 + step + 20},
        // On loopback a client with a 64 KiB receive buffer that reads 100
        // KiB/s takes 128 KiB at once and then 64 KiB whenever its window
        // opens again, every 0.64 s.
        {"a loopback reader acknowledging 64 KiB bursts",
         [](int64_t t) { return 128 * KiB + (uint64_t) (t / 640) * 64 * KiB; }, 30000, -1, -1},
        {"a steady reader just above the floor",
         [](int64_t t) { return (uint64_t) t * 1050 / 1000; }, 30000, -1, -1},
        {"a steady reader just below it, with little taken",
         [](int64_t t) { return (uint64_t) t * 900 / 1000; }, 10000, 500, 500 + step + 20},
        // Its window opens by half its 4 KiB buffer once a second.
        {"a small-buffer reader at 2 KiB/s that acknowledges once a second",
         [](int64_t t) { return 4 * KiB + (uint64_t) (t / 1000) * 2 * KiB; }, 30000, -1, -1},
        {"a 4 KiB buffer never read: cut once its fill is two windows behind",
         [](int64_t) { return 4 * KiB; }, 20000, 2000, 2000 + step + 20},
        {"a large buffer never read: cut once the span has passed",
         [](int64_t) { return 128 * KiB; }, 20000, 8000, 8000 + step + 20},
        // 600 ms round trips: nothing at first, then a window of 10
        // segments that doubles every round trip up to 64 KiB.
        {"a far-away client in slow start",
         [](int64_t t) {
             uint64_t got = 0, window = 14480;
             for (int64_t at = 600; at <= t; at += 600) {
                 got += window;
                 if (window < 64 * KiB) window *= 2;
             }
             return got;
         },
         30000, -1, -1},
    };
    for (const auto& r : rows) {
        const int64_t at = first_judged_slow(r.taken, r.until);
        if (r.earliest < 0) {
            EXPECT_EQ(at, -1) << r.what;
        } else {
            EXPECT_GE(at, r.earliest) << r.what;
            EXPECT_LE(at, r.latest) << r.what;
        }
    }
}

TEST(JudgedSlow, AFloorsWorthOverTheSpanKeepsTheAnswer) {
    const g_rate_reading small = {500, 0};
    const g_rate_reading low = {2000, 0};
    // Exactly floor * span over the span: kept, whatever the windows say.
    g_answer_progress at = {20000, 10 * MiB, small, low, {8000, 8192}};
    g_rate_reading by;
    EXPECT_FALSE(g_judged_slow(at, rules, &by));
    // A byte short of it, over the whole span: cut, by the span.
    g_answer_progress short_of = {20000, 10 * MiB, {500, 4096}, {2000, 8191}, {8000, 8191}};
    ASSERT_TRUE(g_judged_slow(short_of, rules, &by));
    EXPECT_EQ(by.ms, 8000);
    EXPECT_EQ(by.bytes, 8191u);
    // A longer span asks for more.
    g_eviction_rules longer = rules;
    longer.span_ms = 16000;
    g_answer_progress young = {9000, 8192, {500, 0}, {2000, 0}, {9000, 8192}};
    EXPECT_FALSE(g_judged_slow(young, rules, &by));
    EXPECT_TRUE(g_judged_slow(young, longer, &by));
}

TEST(ChooseEviction, ReasonTexts) {
    EXPECT_STREQ(g_eviction_reason_text(EVICT_IDLE), "idle");
    EXPECT_STREQ(g_eviction_reason_text(EVICT_FIRST), "first request");
    EXPECT_STREQ(g_eviction_reason_text(EVICT_SLOW), "slow answer");
}

}  // namespace

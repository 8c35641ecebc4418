#include "engine/g_eviction.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const g_eviction_rules rules = {100, 250, 1024, 1000};

// Slots at now = 10000 ms.
const int64_t now = 10000;

g_slot_view accepting() {
    return {PHASE_ACCEPT, 0, 0, 0, false};
}
g_slot_view first(int64_t waited) {
    return {PHASE_FIRST, now - waited, 0, 0, false};
}
g_slot_view idle(int64_t waited) {
    return {PHASE_IDLE, now - waited, 0, 0, false};
}
// An answer whose client took `bytes` over `span` ms and holds it back.
g_slot_view answer(int64_t span, uint64_t bytes, bool b_waits = true) {
    return {PHASE_SERVING, now - 5000, span, bytes, b_waits};
}
g_slot_view evicted() {
    return {PHASE_EVICTED, now - 5000, 0, 0, false};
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
        {"a span shorter than the window is not judged", {answer(999, 0)}, -1, EVICT_NONE},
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

TEST(ChooseEviction, ReasonTexts) {
    EXPECT_STREQ(g_eviction_reason_text(EVICT_IDLE), "idle");
    EXPECT_STREQ(g_eviction_reason_text(EVICT_FIRST), "first request");
    EXPECT_STREQ(g_eviction_reason_text(EVICT_SLOW), "slow answer");
}

}  // namespace

#include "engine/g_eviction.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const g_eviction_rules rules = {100, 250, 1024, 1000};

// Slots at now = 10000 ms.
const int64_t now = 10000;

g_slot_view accepting() {
    return {PHASE_ACCEPT, 0, 0, 0, false, -1};
}
g_slot_view first(int64_t waited) {
    return {PHASE_FIRST, now - waited, 0, 0, false, -1};
}
g_slot_view idle(int64_t waited) {
    return {PHASE_IDLE, now - waited, 0, 0, false, -1};
}
// An answer whose client took `bytes` over `span` ms and holds it back,
// on a connection whose round trip is unknown.
g_slot_view answer(int64_t span, uint64_t bytes, bool b_waits = true) {
    return {PHASE_SERVING, now - 5000, span, bytes, b_waits, -1};
}
// The same on a connection whose round trip is `rtt_us`.
g_slot_view answer_rtt(int64_t span, uint64_t bytes, int64_t rtt_us) {
    return {PHASE_SERVING, now - 5000, span, bytes, true, rtt_us};
}
g_slot_view evicted() {
    return {PHASE_EVICTED, now - 5000, 0, 0, false, -1};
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
        // The window 1000 ms: a short round trip is judged after a quarter
        // of it, a longer one after four round trips, a long or unknown one
        // after the whole window.
        {"short round trip: judged at a quarter of the window",
         {answer_rtt(250, 0, 50)},
         0,
         EVICT_SLOW},
        {"short round trip: not before a quarter of the window",
         {answer_rtt(249, 0, 50)},
         -1,
         EVICT_NONE},
        {"a short round trip is still judged by the floor",
         {answer_rtt(250, 256, 50)},
         -1,
         EVICT_NONE},
        {"100 ms round trip: judged after four of them",
         {answer_rtt(400, 0, 100000)},
         0,
         EVICT_SLOW},
        {"100 ms round trip: not before four of them",
         {answer_rtt(399, 0, 100000)},
         -1,
         EVICT_NONE},
        {"600 ms round trip: not before the window", {answer_rtt(999, 0, 600000)}, -1, EVICT_NONE},
        {"600 ms round trip: judged after the window",
         {answer_rtt(1000, 0, 600000)},
         0,
         EVICT_SLOW},
        {"unknown round trip: not before the window", {answer(999, 0)}, -1, EVICT_NONE},
        {"a round trip of 0 counts as unknown", {answer_rtt(999, 0, 0)}, -1, EVICT_NONE},
        {"a near answer judged early is chosen over one not yet judged",
         {answer(600, 0), answer_rtt(600, 10, 50)},
         1,
         EVICT_SLOW},
    };
    for (const row& r : rows) {
        g_eviction e = g_choose_eviction(r.slots.data(), (uint32_t) r.slots.size(), now, r.rules_);
        EXPECT_EQ(e.index, r.index) << r.what;
        EXPECT_EQ(e.reason, r.reason) << r.what;
    }
}

TEST(ChooseEviction, JudgedAfterFourRoundTripsWithinTheWindow) {
    struct judge_row {
        int64_t rtt_us;
        int64_t window_ms;
        int64_t after_ms;
    } rows[] = {
        {-1, 1000, 1000},      // unknown: the window
        {0, 1000, 1000},       // not measured yet: the window
        {30, 1000, 250},       // loopback: a quarter of the window
        {62500, 1000, 250},    // four round trips exactly a quarter
        {62501, 1000, 251},    // rounded up to whole milliseconds
        {100000, 1000, 400},   // four round trips
        {249999, 1000, 1000},  // just short of the window, rounded up
        {250000, 1000, 1000},  // four round trips fill the window
        {600000, 1000, 1000},  // a satellite link: the window
        {30, 500, 125},        // a shorter window, its quarter
        {100000, 4000, 1000},  // a longer window: still its quarter at least
        {30, 0, 0},            // no window
    };
    for (const judge_row& r : rows) {
        EXPECT_EQ(g_judge_after_ms(r.rtt_us, r.window_ms), r.after_ms)
            << r.rtt_us << " us, window " << r.window_ms << " ms";
    }
}

TEST(ChooseEviction, ReasonTexts) {
    EXPECT_STREQ(g_eviction_reason_text(EVICT_IDLE), "idle");
    EXPECT_STREQ(g_eviction_reason_text(EVICT_FIRST), "first request");
    EXPECT_STREQ(g_eviction_reason_text(EVICT_SLOW), "slow answer");
}

}  // namespace

// How fast the client of one answer takes it: the pressure watch samples
// the bytes taken so far and keeps a history (SAMPLES steps) that reaches
// back past the longest span the slow-reader rule looks at. Only the watch
// thread touches a meter, so it needs no lock; the send path only counts.
#pragma once

#include <cstdint>

// What a client took over a stretch of its answer.
struct g_rate_reading {
    int64_t ms;      // how long the stretch is; 0: nothing measured
    uint64_t bytes;  // what was taken over it
};

// One answer's progress over the spans the slow-reader rule judges
// (g_choose_eviction). A reading asked for over N ms covers at least N ms
// once the answer is that old, since it starts at a kept sample, and the
// whole answer while it is younger.
struct g_answer_progress {
    int64_t age_ms;          // from the answer's start to the newest reading
    uint64_t taken;          // what its client took since the start
    g_rate_reading recent;   // over the last half window
    g_rate_reading windows;  // over the last two windows
    g_rate_reading span;     // over the last rate span
};

class g_rate_meter {
public:
    // The answer the samples belong to (the slot's answer count); a new
    // answer starts a new history.
    uint32_t answer;

    g_rate_meter();

    // Forgets every sample. The history of `answer_` starts at start_ms,
    // when the connection had taken `base` bytes: what its client takes
    // before the first reading counts, however late that comes.
    void reset(uint32_t answer_, int64_t start_ms, uint64_t base);

    // Records that `bytes` had been taken by now_ms (a count of the
    // connection that only grows; one below the base counts as the base). A
    // sample less than step_ms after the last kept one only updates the
    // newest reading, so the history reaches back SAMPLES * step_ms
    // whatever the watch's own pace.
    void sample(int64_t now_ms, uint64_t bytes, int64_t step_ms);

    // What was taken from the youngest kept sample at least back_ms before
    // the newest reading, up to it; from the oldest kept sample (the start,
    // until the history wraps) when none is that old, and then ms < back_ms.
    g_rate_reading over(int64_t back_ms) const;

    // The readings the slow-reader rule takes for a window and a span.
    g_answer_progress progress(int64_t window_ms, int64_t span_ms) const;

    // The newest reading of the connection's count; the base before the first.
    uint64_t newest() const { return last_bytes; }

    // The step that lets SAMPLES kept samples reach a span of span_ms and
    // still tell half a window apart: window/8, or longer for a long span.
    static int64_t step_for(int64_t window_ms, int64_t span_ms);

    static const uint32_t SAMPLES = 64;

private:
    int64_t at_ms[SAMPLES];
    uint64_t taken[SAMPLES];
    uint32_t count;  // kept samples, at most SAMPLES
    uint32_t next;   // where the next kept sample goes
    int64_t start_ms;
    uint64_t base;
    int64_t last_ms;
    uint64_t last_bytes;
};

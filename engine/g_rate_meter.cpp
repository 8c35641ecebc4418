#include "engine/g_rate_meter.h"

g_rate_meter::g_rate_meter()
    : answer(0), count(0), next(0), start_ms(0), base(0), last_ms(0), last_bytes(0) {
    for (uint32_t i = 0; i < SAMPLES; i++) {
        at_ms[i] = 0;
        taken[i] = 0;
    }
}

void g_rate_meter::reset(uint32_t answer_, int64_t start_ms_, uint64_t base_) {
    answer = answer_;
    start_ms = start_ms_;
    base = base_;
    last_ms = start_ms_;
    last_bytes = base_;
    // The start is the first kept sample.
    at_ms[0] = start_ms_;
    taken[0] = base_;
    count = 1;
    next = 1;
}

void g_rate_meter::sample(int64_t now_ms, uint64_t bytes, int64_t step_ms) {
    // Bytes still in flight from the answer before may be acknowledged
    // after this one began.
    if (bytes < base) bytes = base;
    // A count that went back belongs to another connection of the slot.
    if (bytes < last_bytes) reset(answer, now_ms, bytes);
    if (now_ms < last_ms) now_ms = last_ms;
    last_ms = now_ms;
    last_bytes = bytes;
    uint32_t newest = (next + SAMPLES - 1) % SAMPLES;
    if (now_ms - at_ms[newest] < step_ms) return;
    at_ms[next] = now_ms;
    taken[next] = bytes;
    next = (next + 1) % SAMPLES;
    if (count < SAMPLES) count++;
}

g_rate_reading g_rate_meter::over(int64_t back_ms) const {
    // From the newest kept sample backwards: the first that is old enough.
    uint32_t i = (next + SAMPLES - 1) % SAMPLES;
    for (uint32_t k = 0; k < count; k++) {
        if (last_ms - at_ms[i] >= back_ms) return {last_ms - at_ms[i], last_bytes - taken[i]};
        i = (i + SAMPLES - 1) % SAMPLES;
    }
    // None that old: the oldest kept one, the start while the history has
    // not wrapped.
    const uint32_t oldest = (next + SAMPLES - count) % SAMPLES;
    return {last_ms - at_ms[oldest], last_bytes - taken[oldest]};
}

g_answer_progress g_rate_meter::progress(int64_t window_ms, int64_t span_ms) const {
    g_answer_progress p;
    p.age_ms = last_ms - start_ms;
    p.taken = last_bytes - base;
    p.recent = over(window_ms / 2);
    p.windows = over(2 * window_ms);
    p.span = over(span_ms);
    return p;
}

int64_t g_rate_meter::step_for(int64_t window_ms, int64_t span_ms) {
    // SAMPLES - 2 steps cover the span with a step to spare, so that some
    // kept sample is always at least the span old once the answer is.
    int64_t step = window_ms / 8;
    const int64_t reach = (span_ms + (int64_t) SAMPLES - 3) / ((int64_t) SAMPLES - 2);
    if (reach > step) step = reach;
    return step > 0 ? step : 1;
}

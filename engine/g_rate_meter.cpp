#include "engine/g_rate_meter.h"

g_rate_meter::g_rate_meter() : answer(0), count(0), next(0), last_ms(0), last_bytes(0) {
    for (uint32_t i = 0; i < SAMPLES; i++) {
        at_ms[i] = 0;
        taken[i] = 0;
    }
}

void g_rate_meter::reset(uint32_t answer_) {
    answer = answer_;
    count = 0;
    next = 0;
    last_ms = 0;
    last_bytes = 0;
}

void g_rate_meter::sample(int64_t now_ms, uint64_t bytes, int64_t step_ms) {
    // A count that went back belongs to another connection of the slot.
    if (count > 0 && bytes < last_bytes) reset(answer);
    last_ms = now_ms;
    last_bytes = bytes;
    if (count > 0) {
        uint32_t newest = (next + SAMPLES - 1) % SAMPLES;
        if (now_ms - at_ms[newest] < step_ms) return;
    }
    at_ms[next] = now_ms;
    taken[next] = bytes;
    next = (next + 1) % SAMPLES;
    if (count < SAMPLES) count++;
}

void g_rate_meter::span(int64_t window_ms, int64_t* span_ms, uint64_t* span_bytes) const {
    *span_ms = 0;
    *span_bytes = 0;
    if (count == 0) return;
    uint32_t oldest = (next + SAMPLES - count) % SAMPLES;
    int64_t age = last_ms - at_ms[oldest];
    if (age < window_ms || age <= 0) return;
    *span_ms = age;
    *span_bytes = last_bytes - taken[oldest];
}

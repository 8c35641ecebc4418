// How fast the client of one answer takes it: the pressure watch samples
// the bytes taken so far and keeps a short history (SAMPLES steps), from
// which it reads what was taken over it once it spans at least a window. Only the
// watch thread touches a meter, so it needs no lock; the send path only
// counts.
#pragma once

#include <cstdint>

class g_rate_meter {
public:
    // The answer the samples belong to (the slot's answer count); a new
    // answer starts a new history.
    uint32_t answer;

    g_rate_meter();

    // Forgets every sample; the next one starts the history of `answer_`.
    void reset(uint32_t answer_);

    // Records that `bytes` had been taken by now_ms (a count that only
    // grows). A sample less than step_ms after the last kept one only
    // updates the newest reading, so the history reaches back
    // SAMPLES * step_ms whatever the watch's own pace.
    void sample(int64_t now_ms, uint64_t bytes, int64_t step_ms);

    // From the oldest kept sample up to the newest reading: its length into
    // *span_ms and the bytes taken over it into *span_bytes. Both 0 while
    // the history is shorter than window_ms. The whole history, not just
    // the last window: a client that reads steadily may still have its
    // bytes acknowledged in bursts (its kernel opens the window only once
    // a segment's worth is free, 64 KiB on loopback), and a burst a window
    // ago says it is reading.
    void span(int64_t window_ms, int64_t* span_ms, uint64_t* span_bytes) const;

    // The newest reading; 0 before the first.
    uint64_t newest() const { return last_bytes; }

    static const uint32_t SAMPLES = 16;

private:
    int64_t at_ms[SAMPLES];
    uint64_t taken[SAMPLES];
    uint32_t count;  // kept samples, at most SAMPLES
    uint32_t next;   // where the next kept sample goes
    int64_t last_ms;
    uint64_t last_bytes;
};

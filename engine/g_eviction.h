// The pressure watch's choice of whom to end when every slot is busy and
// clients wait: a pure function of what the watch has seen of the slots,
// so that each rule can be checked without a connection.
#pragma once

#include <cstdint>

#include "engine/g_rate_meter.h"

// What a slot's connection is doing. Only a connection that waits for a
// request, or an answer whose client takes it slower than the floor, may
// be ended to make room.
enum G_PHASE_E : uint32_t {
    PHASE_ACCEPT = 0,   // no connection
    PHASE_FIRST = 1,    // waiting for (the rest of) the first request
    PHASE_IDLE = 2,     // kept alive, waiting between requests
    PHASE_SERVING = 3,  // a request is being answered
    PHASE_EVICTED = 4,  // ended by the watch; the read thread closes it
};

// One slot as the watch saw it.
struct g_slot_view {
    uint32_t phase;    // G_PHASE_E
    int64_t since_ms;  // monotonic time the phase began
    // What the client of the answer in progress took, and over what; all 0
    // outside PHASE_SERVING.
    g_answer_progress progress;
    // The answer waits for its client: a send is blocked, or bytes sent are
    // not yet acknowledged. An answer that waits for the server (its turn
    // at the disk, say) is never slow by its client's fault.
    bool b_waits_for_client;
};

struct g_eviction_rules {
    int64_t first_grace_ms;  // a first request gets this long before it may be ended
    int64_t idle_grace_ms;   // a kept-alive connection, this long after its answer
    uint64_t floor_bps;      // answers taken slower are ended; 0: none ever is
    int64_t window_ms;       // the shortest span a rate is taken over
    int64_t span_ms;         // a floor's worth over this long keeps an answer (>= window_ms)
};

enum G_EVICT_E : uint32_t {
    EVICT_NONE = 0,
    EVICT_IDLE = 1,   // waited longest between requests
    EVICT_FIRST = 2,  // waited longest for its first request
    EVICT_SLOW = 3,   // its client took the answer slowest, below the floor
};

struct g_eviction {
    int32_t index;  // into the slots; -1 with EVICT_NONE
    G_EVICT_E reason;
    g_rate_reading by;  // EVICT_SLOW: the reading that judged the answer
};

// Whether the slow-reader rule may end an answer whose client made this
// progress (it waits for its client, and the floor is not 0), and the
// reading that says so. An answer is kept while its client took at least
// floor * span over the last span (over all of it while it is younger).
// Short of that it may be ended when:
//   - it has been measured for the whole span;
//   - its client took less than the floor over the last two windows, at
//     least one window measured;
//   - its client took something, but no more than a small buffer in all
//     (2 * floor * window) and less than the floor over the last half
//     window: a peer that offers a tiny window and reads a few bytes now
//     and then, told apart half a window into its answer.
bool g_judged_slow(const g_answer_progress& p, const g_eviction_rules& rules, g_rate_reading* by);

// Whom to end first among `count` slots at now_ms: the connection idle
// longest (past its grace) between requests, else the one that has waited
// longest (past its grace) for its first request, else the answer whose
// client took the fewest bytes per second among those g_judged_slow
// gives up. Ties go to the lower index. {-1, EVICT_NONE} when nobody may
// be ended.
g_eviction g_choose_eviction(const g_slot_view* slots, uint32_t count, int64_t now_ms,
                             const g_eviction_rules& rules);

// The reason's words for the console's eviction line.
const char* g_eviction_reason_text(G_EVICT_E reason);

// The pressure watch's choice of whom to end when every slot is busy and
// clients wait: a pure function of what the watch has seen of the slots,
// so that each rule can be checked without a connection.
#pragma once

#include <cstdint>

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
    uint32_t phase;       // G_PHASE_E
    int64_t since_ms;     // monotonic time the phase began
    int64_t span_ms;      // how long the answer's progress has been measured; 0: not yet
    uint64_t span_bytes;  // what its client took over that span
    // The answer waits for its client: a send is blocked, or bytes sent are
    // not yet acknowledged. An answer that waits for the server (its turn
    // at the disk, say) is never slow by its client's fault.
    bool b_waits_for_client;
};

struct g_eviction_rules {
    int64_t first_grace_ms;  // a first request gets this long before it may be ended
    int64_t idle_grace_ms;   // a kept-alive connection, this long after its answer
    uint64_t floor_bps;      // answers taken slower are ended; 0: none ever is
    int64_t window_ms;       // an answer is judged only over a span this long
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
};

// Whom to end first among `count` slots at now_ms: the connection idle
// longest (past its grace) between requests, else the one that has waited
// longest (past its grace) for its first request, else the answer whose
// client took the fewest bytes per second over a span of at least the
// window, when that is below the floor and the answer waits for its
// client. Ties go to the lower index.
// {-1, EVICT_NONE} when nobody may be ended: answers taken at or above the
// floor, or not yet measured for a window, are never chosen.
g_eviction g_choose_eviction(const g_slot_view* slots, uint32_t count, int64_t now_ms,
                             const g_eviction_rules& rules);

// The reason's words for the console's eviction line.
const char* g_eviction_reason_text(G_EVICT_E reason);

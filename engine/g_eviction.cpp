#include "engine/g_eviction.h"

// Below the floor: bytes / span < floor, without a division that would
// round a trickle up to it.
static bool below_floor(const g_slot_view& s, const g_eviction_rules& rules) {
    return (double) s.span_bytes * 1000.0 < (double) rules.floor_bps * (double) s.span_ms;
}

// a took its answer slower than b.
static bool slower(const g_slot_view& a, const g_slot_view& b) {
    return (double) a.span_bytes * (double) b.span_ms < (double) b.span_bytes * (double) a.span_ms;
}

g_eviction g_choose_eviction(const g_slot_view* slots, uint32_t count, int64_t now_ms,
                             const g_eviction_rules& rules) {
    int32_t idle = -1;
    int32_t first = -1;
    int32_t slow = -1;
    for (uint32_t i = 0; i < count; i++) {
        const g_slot_view& s = slots[i];
        int64_t waited = now_ms - s.since_ms;
        switch (s.phase) {
            case PHASE_IDLE:
                // A connection that has just been answered may have its next
                // request on the way, sent before the client saw our close;
                // it gets a longer grace than a new one.
                if (waited >= rules.idle_grace_ms &&
                    (idle < 0 || s.since_ms < slots[idle].since_ms))
                    idle = (int32_t) i;
                break;
            case PHASE_FIRST:
                if (waited >= rules.first_grace_ms &&
                    (first < 0 || s.since_ms < slots[first].since_ms))
                    first = (int32_t) i;
                break;
            case PHASE_SERVING:
                // A span shorter than the window says nothing yet: every
                // answer starts with the client's buffers to fill.
                if (rules.floor_bps == 0 || !s.b_waits_for_client || s.span_ms < rules.window_ms ||
                    s.span_ms <= 0)
                    break;
                if (below_floor(s, rules) && (slow < 0 || slower(s, slots[slow])))
                    slow = (int32_t) i;
                break;
            default:
                break;
        }
    }
    // Ending a waiting connection costs its client a reconnection at most;
    // ending an answer costs the answer, so answers go last.
    if (idle >= 0) return {idle, EVICT_IDLE};
    if (first >= 0) return {first, EVICT_FIRST};
    if (slow >= 0) return {slow, EVICT_SLOW};
    return {-1, EVICT_NONE};
}

const char* g_eviction_reason_text(G_EVICT_E reason) {
    switch (reason) {
        case EVICT_IDLE:
            return "idle";
        case EVICT_FIRST:
            return "first request";
        case EVICT_SLOW:
            return "slow answer";
        default:
            return "none";
    }
}

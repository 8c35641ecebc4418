#include "engine/g_eviction.h"

// Below the floor: bytes / ms < floor, without a division that would
// round a trickle up to it.
static bool below_floor(const g_rate_reading& r, uint64_t floor_bps) {
    return (double) r.bytes * 1000.0 < (double) floor_bps * (double) r.ms;
}

// a is a slower rate than b.
static bool slower(const g_rate_reading& a, const g_rate_reading& b) {
    return (double) a.bytes * (double) b.ms < (double) b.bytes * (double) a.ms;
}

bool g_judged_slow(const g_answer_progress& p, const g_eviction_rules& rules, g_rate_reading* by) {
    const double floor = (double) rules.floor_bps;
    // However the bytes came: a player that fills its buffer and pauses,
    // or a download tool that limits its rate, keeps its answer.
    if ((double) p.span.bytes * 1000.0 >= floor * (double) rules.span_ms) return false;
    if (p.span.ms >= rules.span_ms) {
        *by = p.span;
        return true;
    }
    // A span shorter than the window says nothing yet: every answer starts
    // with the client's buffers to fill, and its acknowledgements may come
    // in bursts.
    if (p.windows.ms >= rules.window_ms && below_floor(p.windows, rules.floor_bps)) {
        *by = p.windows;
        return true;
    }
    // A client that has taken nothing yet may be far away; one that took a
    // buffer's worth at once and nothing since is not reading.
    if (p.taken > 0 && (double) p.taken * 1000.0 <= 2.0 * floor * (double) rules.window_ms &&
        p.recent.ms > 0 && p.recent.ms >= rules.window_ms / 2 &&
        below_floor(p.recent, rules.floor_bps)) {
        *by = p.recent;
        return true;
    }
    return false;
}

g_eviction g_choose_eviction(const g_slot_view* slots, uint32_t count, int64_t now_ms,
                             const g_eviction_rules& rules) {
    int32_t idle = -1;
    int32_t first = -1;
    int32_t slow = -1;
    g_rate_reading slow_by = {0, 0};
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
            case PHASE_SERVING: {
                g_rate_reading by;
                if (rules.floor_bps == 0 || !s.b_waits_for_client ||
                    !g_judged_slow(s.progress, rules, &by))
                    break;
                if (slow < 0 || slower(by, slow_by)) {
                    slow = (int32_t) i;
                    slow_by = by;
                }
                break;
            }
            default:
                break;
        }
    }
    // Ending a waiting connection costs its client a reconnection at most;
    // ending an answer costs the answer, so answers go last.
    if (idle >= 0) return {idle, EVICT_IDLE, {0, 0}};
    if (first >= 0) return {first, EVICT_FIRST, {0, 0}};
    if (slow >= 0) return {slow, EVICT_SLOW, slow_by};
    return {-1, EVICT_NONE, {0, 0}};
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

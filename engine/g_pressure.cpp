// The pressure watch. Every slot holds one connection from accept to
// close, and a kept-alive connection may wait minutes for its next request,
// so a full pool could keep new clients out for that long. When every slot
// is busy and a connection waits in the listen backlog, the watch ends the
// connection that has waited longest between requests, else the one that
// has waited longest for its first request, so the newcomer is accepted at
// once. A connection in the middle of a response is never ended.
#include "engine/g_so_task.h"

#include <cerrno>
#include <poll.h>

#include "platform/g_console.h"
#include "platform/g_net.h"
#include "platform/g_time.h"

uint32_t G_SO_TASK::watch_poll_ms = 20;
std::atomic<bool> G_SO_TASK::b_pressure{false};
uint32_t G_SO_TASK::first_grace_ms = 100;
uint32_t G_SO_TASK::idle_grace_ms = 250;

static int64_t monotonic_ms() {
    G_TIME t;
    return t.update() / 1000000;
}

void G_SO_TASK::enter_phase(PHASE_E p) {
    phase_since_ms = monotonic_ms();
    phase = p;
}

bool G_SO_TASK::enter_serving() {
    uint32_t p = phase.load();
    while (p == PHASE_FIRST || p == PHASE_IDLE) {
        if (phase.compare_exchange_weak(p, PHASE_SERVING)) return true;
    }
    return p != PHASE_EVICTED;
}

// True when no block of this slot is in flight: the write thread sets
// e_done after each send, so taking and giving it back tells without waiting.
static bool write_side_idle(g_http_responce& r) {
    if (r.e_done.wait_time(0) != 0) return false;
    r.e_done.signal();
    return true;
}

bool G_SO_TASK::evict(uint32_t expected) {
    if (!write_side_idle(responce) || b_sending) return false;
    uint32_t e = expected;
    if (!phase.compare_exchange_strong(e, PHASE_EVICTED)) return false;
    // Now the read thread cannot start an answer; look once more at the
    // write side, which may have been handed a block just before.
    if (!write_side_idle(responce) || b_sending) {
        e = PHASE_EVICTED;
        phase.compare_exchange_strong(e, expected);
        return false;
    }
    // As at shut-down: the blocked receive returns and the read thread
    // closes the connection.
    tls.shutdown_socket();
    return true;
}

G_SO_TASK* G_SO_TASK::choose_eviction(G_SO_TASK* slots, uint32_t count, int64_t now_ms) {
    G_SO_TASK* idle = nullptr;
    G_SO_TASK* first = nullptr;
    for (uint32_t i = 0; i < count; i++) {
        G_SO_TASK& t = slots[i];
        uint32_t p = t.phase.load();
        int64_t since = t.phase_since_ms.load();
        int64_t waited = now_ms - since;
        // A connection that has just been answered may have its next
        // request on the way, sent before the client saw our close; it
        // gets a longer grace than a new one.
        if (p == PHASE_IDLE && waited >= (int64_t) idle_grace_ms &&
            (idle == nullptr || since < idle->phase_since_ms.load()))
            idle = &t;
        if (p == PHASE_FIRST && waited >= (int64_t) first_grace_ms &&
            (first == nullptr || since < first->phase_since_ms.load()))
            first = &t;
    }
    return idle != nullptr ? idle : first;
}

// Connections waiting to be accepted: the host's count, or 1 when the
// listening socket is readable and the host cannot count.
static int pending_connections(int fd, int timeout_ms) {
    int n = g_net_pending_connections(fd);
    if (n > 0) return n;
    struct pollfd pf = {fd, POLLIN, 0};
    if (poll(&pf, 1, timeout_ms) <= 0 || !(pf.revents & POLLIN)) return 0;
    n = g_net_pending_connections(fd);
    return n < 0 ? 1 : n;
}

void* G_SO_TASK::bootstrap_p(void* p) {
    G_SO_TASK* slots = static_cast<G_SO_TASK*>(p);
    for (;;) {
        b_pressure = false;
        if (e_thread_p.wait() != 0 || !slots[0].b_run) break;
        for (;;) {
            int closed = e_thread_p.wait_time(0);
            if (closed == EIDRM || !slots[0].b_run || b_stop) goto done;
            if (task_count.load() < w_connections) break;
            int fd = so_listen.load();
            if (fd < 0) break;
            int waiting = pending_connections(fd, (int) watch_poll_ms);
            b_pressure = waiting > 0;
            if (waiting == 0 || task_count.load() < w_connections) continue;

            // Clients wait and no slot is free: make room for each of them.
            int64_t now = monotonic_ms();
            int ended = 0;
            for (uint32_t tries = 0; ended < waiting && tries < w_connections; tries++) {
                G_SO_TASK* victim = choose_eviction(slots, w_connections, now);
                if (victim == nullptr) break;
                uint32_t was = victim->phase.load();
                int64_t waited = now - victim->phase_since_ms.load();
                if (!victim->evict(was)) continue;
                ended++;
                if (!victim->quiet) {
                    g_print(L":: server_%02u.evict  %s %lld ms  active %02u/%02u\n", victim->id,
                            was == PHASE_IDLE ? "idle" : "first request", (long long) waited,
                            task_count.load(), w_connections);
                }
            }
            if (ended == 0) {
                // Everyone busy answering, or just taken in: look again soon.
                struct pollfd none = {-1, 0, 0};
                poll(&none, 0, 1);
                continue;
            }
            // Let the freed slots take the waiting connections before
            // counting again, so that one newcomer costs one eviction.
            for (int i = 0; i < 50 && task_count.load() + (uint32_t) ended > w_connections; i++) {
                struct pollfd none = {-1, 0, 0};
                poll(&none, 0, 1);
            }
        }
    }
done:
    b_pressure = false;
    h_thread_p.close();
    return nullptr;
}

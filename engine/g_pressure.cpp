// The pressure watch. Every slot holds one connection from accept to
// close, and a kept-alive connection may wait minutes for its next request,
// so a full pool could keep new clients out for that long; so could
// clients that ask for a large answer and then barely read it. When every
// slot is busy and a connection waits in the listen backlog, the watch ends
// the connection that has waited longest between requests, else the one
// that has waited longest for its first request, else the slowest of the
// answers whose clients have all but stopped reading (g_judged_slow), so
// the newcomer is accepted at once. An answer whose client took a floor's
// worth over the last rate span is never ended; when every answer is such,
// the newcomers wait for one to finish.
//
// To know the rates when pressure comes, the watch samples every answer in
// progress while any slot is busy, a few times per window.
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
std::atomic<uint32_t> G_SO_TASK::floor_bps{1024};
std::atomic<uint32_t> G_SO_TASK::rate_window_ms{1000};
std::atomic<uint32_t> G_SO_TASK::rate_span_ms{8000};

void G_SO_TASK::enter_phase(G_PHASE_E p) {
    phase_since_ms = G_TIME::monotonic_ms();
    phase = p;
}

bool G_SO_TASK::enter_serving() {
    uint32_t p = phase.load();
    if (p == PHASE_FIRST || p == PHASE_IDLE) {
        // What the client takes from here on is this answer's, including
        // what it takes before the watch first looks.
        answer_start_ms.store(G_TIME::monotonic_ms(), std::memory_order_relaxed);
        answer_base.store(responce.sender.bytes_sent.load(std::memory_order_relaxed),
                          std::memory_order_relaxed);
        answers.store(answers.load(std::memory_order_relaxed) + 1);
    }
    while (p == PHASE_FIRST || p == PHASE_IDLE) {
        if (phase.compare_exchange_weak(p, PHASE_SERVING)) return true;
    }
    return p != PHASE_EVICTED;
}

bool G_SO_TASK::evict(uint32_t expected) {
    if (!responce.sender.idle() || responce.sender.b_sending) return false;
    uint32_t e = expected;
    if (!phase.compare_exchange_strong(e, PHASE_EVICTED)) return false;
    // Now the read thread cannot start an answer; look once more at the
    // write side, which may have been handed a block just before.
    if (!responce.sender.idle() || responce.sender.b_sending) {
        e = PHASE_EVICTED;
        phase.compare_exchange_strong(e, expected);
        return false;
    }
    // As at shut-down: the blocked receive returns and the read thread
    // closes the connection.
    tls.shutdown_socket();
    return true;
}

bool G_SO_TASK::evict_answer(uint32_t answer) {
    if (answers.load() != answer) return false;
    uint32_t e = PHASE_SERVING;
    if (!phase.compare_exchange_strong(e, PHASE_EVICTED)) return false;
    // The read thread may have finished that answer and begun the next
    // between the two looks; that one has not been measured yet.
    if (answers.load() != answer) {
        e = PHASE_EVICTED;
        phase.compare_exchange_strong(e, PHASE_SERVING);
        return false;
    }
    // The send in progress fails at once, the read thread stops the answer
    // at its next hand-off and closes the connection. What the send buffer
    // holds goes with it: a client that reads at a trickle would otherwise
    // keep a MiB of kernel memory each after its slot is gone.
    int fd = tls.so_conn.load();
    if (fd >= 0) g_net_abort_on_close(fd);
    tls.shutdown_socket();
    return true;
}

void G_SO_TASK::measure(int64_t now_ms, int64_t step_ms) {
    if (phase.load() != PHASE_SERVING) {
        meter.reset(0, now_ms, 0);
        return;
    }
    uint32_t a = answers.load();
    // The start and the base were stored before the count; should the next
    // answer have begun since, the next look starts its history anew.
    if (a != meter.answer)
        meter.reset(a, answer_start_ms.load(std::memory_order_relaxed),
                    answer_base.load(std::memory_order_relaxed));
    int so = tls.so_conn.load();
    if (so < 0) return;
    uint64_t taken;
    if (g_net_acked_bytes(so, &taken) != 0)
        taken = responce.sender.bytes_sent.load(std::memory_order_relaxed);
    meter.sample(now_ms, taken, step_ms);
}

g_slot_view G_SO_TASK::view(int64_t window_ms, int64_t span_ms) const {
    g_slot_view v = {};
    v.phase = phase.load();
    v.since_ms = phase_since_ms.load();
    v.b_waits_for_client = false;
    if (v.phase == PHASE_SERVING && meter.answer == answers.load()) {
        v.progress = meter.progress(window_ms, span_ms);
        const g_sender& s = responce.sender;
        v.b_waits_for_client =
            s.b_sending.load() || s.bytes_sent.load(std::memory_order_relaxed) > meter.newest();
    }
    return v;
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

static void pause_ms(int ms) {
    struct pollfd none = {-1, 0, 0};
    poll(&none, 0, ms);
}

void* G_SO_TASK::bootstrap_p(void* p) {
    g_thread_block_control_signals();
    G_SO_TASK* slots = static_cast<G_SO_TASK*>(p);
    g_slot_view views[64];
    const uint32_t n = w_connections < 64 ? w_connections : 64;
    int64_t measured_ms = 0;
    for (;;) {
        b_pressure = false;
        if (e_thread_p.wait() != 0 || !slots[0].b_run) break;
        for (;;) {
            int closed = e_thread_p.wait_time(0);
            if (closed == EIDRM || !slots[0].b_run || b_stop) goto done;
            if (task_count.load() == 0) break;

            const int64_t window = rate_window_ms.load();
            // A reload stores the window and the span one after the other.
            int64_t span = rate_span_ms.load();
            if (span < window) span = window;
            const int64_t step = g_rate_meter::step_for(window, span);
            int64_t now = G_TIME::monotonic_ms();
            // Under pressure every pass: a new answer's history then starts
            // within a pass of its first byte, and it is judged that much
            // sooner.
            if (now - measured_ms >= step || task_count.load() >= w_connections) {
                for (uint32_t i = 0; i < n; i++)
                    slots[i].measure(now, step);
                measured_ms = now;
            }
            if (task_count.load() < w_connections) {
                b_pressure = false;
                // Woken at once when the pool fills.
                if (e_thread_p.wait_time((unsigned) step) == EIDRM) goto done;
                continue;
            }
            int fd = so_listen.load();
            if (fd < 0) break;
            int waiting = pending_connections(fd, (int) watch_poll_ms);
            b_pressure = waiting > 0;
            if (waiting == 0 || task_count.load() < w_connections) continue;

            // Clients wait and no slot is free: make room for each of them.
            now = G_TIME::monotonic_ms();
            for (uint32_t i = 0; i < n; i++)
                views[i] = slots[i].view(window, span);
            const g_eviction_rules rules = {first_grace_ms, idle_grace_ms, floor_bps.load(), window,
                                            span};
            int ended = 0;
            int chosen = 0;
            while (ended < waiting) {
                g_eviction e = g_choose_eviction(views, n, now, rules);
                if (e.reason == EVICT_NONE) break;
                chosen++;
                G_SO_TASK& victim = slots[e.index];
                const g_slot_view seen = views[e.index];
                // Chosen once per look, whether or not it could be ended.
                views[e.index].phase = PHASE_EVICTED;
                bool b_ended = e.reason == EVICT_SLOW ? victim.evict_answer(victim.meter.answer)
                                                      : victim.evict(seen.phase);
                if (!b_ended) continue;
                ended++;
                if (victim.quiet) continue;
                if (e.reason == EVICT_SLOW) {
                    const uint64_t ms = e.by.ms > 0 ? (uint64_t) e.by.ms : 1;
                    g_print(L":: server_%02u.evict  %s %llu B/s over %lld ms  active %02u/%02u\n",
                            victim.id, g_eviction_reason_text(e.reason),
                            (unsigned long long) (e.by.bytes * 1000 / ms), (long long) e.by.ms,
                            task_count.load(), w_connections);
                } else {
                    g_print(L":: server_%02u.evict  %s %lld ms  active %02u/%02u\n", victim.id,
                            g_eviction_reason_text(e.reason), (long long) (now - seen.since_ms),
                            task_count.load(), w_connections);
                }
            }
            if (chosen == 0) {
                // Nobody may be ended: the newcomers wait for an answer to
                // finish or to fall below the rules, which a few looks a
                // window tell in time.
                pause_ms((int) watch_poll_ms);
                continue;
            }
            if (ended == 0) {
                // Those chosen were busy handing over a block: look again soon.
                pause_ms(1);
                continue;
            }
            // Let the freed slots take the waiting connections before
            // counting again, so that one newcomer costs one eviction.
            for (int i = 0; i < 50 && task_count.load() + (uint32_t) ended > w_connections; i++)
                pause_ms(1);
        }
    }
done:
    b_pressure = false;
    h_thread_p.close();
    return nullptr;
}

#include "platform/g_queue_event.h"

g_queue_event g_queue;

static uint32_t ring_next(uint32_t i) {
    return (i + 1) % G_QUEUE_EVENT_LENGTH;
}

g_queue_event::g_queue_event() : items{}, b_full(false), head(0), tail(0), b_tail_running(false) {
    e_lock.init(false, true);
}

g_queue_event::~g_queue_event() {
    e_lock.close();
}

bool g_queue_event::push(g_event* e) {
    e_lock.wait();

    bool first = head == tail && !b_full;
    items[head] = e;
    head = ring_next(head);
    if (head == tail) {
        b_full = true;
    }
    if (first) {
        b_tail_running = true;
    }

    e_lock.signal();

    if (first) {
        return true;
    }
    e->wait();
    return false;
}

void g_queue_event::pop(bool was_first) {
    e_lock.wait();

    if (!b_full && head == tail) {
        e_lock.signal();
        return;
    }

    if (was_first) {
        // A caller that went ahead kept its entry at the tail while working.
        items[tail] = nullptr;
        tail = ring_next(tail);
        b_full = false;
        b_tail_running = false;
        if (head == tail) {
            e_lock.signal();
            return;
        }
    } else if (b_tail_running) {
        // A newcomer found the ring empty while this caller worked and went
        // ahead; it is not waiting, and it hands the turn on itself.
        e_lock.signal();
        return;
    }

    items[tail]->signal();
    items[tail] = nullptr;
    tail = ring_next(tail);
    b_full = false;

    e_lock.signal();
}

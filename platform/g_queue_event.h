// A turn queue of waiting events: callers take turns in arrival order.
// Pattern: first = push(own_event); work; pop(first). The caller's own
// event must be an automatic-reset g_event that nobody else signals.
#pragma once

#include "platform/g_event.h"

#include <cstdint>

// Ring capacity; one entry per connection slot at most.
constexpr uint32_t G_QUEUE_EVENT_LENGTH = 64;

class g_queue_event {
public:
    g_event* items[G_QUEUE_EVENT_LENGTH];  // ring of entries, oldest at tail
    g_event e_lock;                        // the queue's lock: wait takes, signal releases
    bool b_full;                           // 64 entries (head == tail)
    uint32_t head;                         // next free slot
    uint32_t tail;                         // oldest entry
    // The entry at tail belongs to a caller that went ahead without waiting
    // and is still working; it is removed only by that caller's pop(true).
    bool b_tail_running;

    // Empty ring, lock ready.
    g_queue_event();
    // Closes the lock.
    ~g_queue_event();
    g_queue_event(const g_queue_event&) = delete;
    g_queue_event& operator=(const g_queue_event&) = delete;

    // Enters the queue. True at once when the queue was empty: the caller
    // goes ahead. Otherwise waits on `e` until a pop hands over the turn,
    // then false. At most 64 callers may be in the queue at once.
    bool push(g_event* e);

    // Leaves the queue and hands the turn to the oldest waiter, if any.
    // `was_first` is what push returned.
    void pop(bool was_first);
};

// The process-wide queue of large-file reads, ready before main runs.
extern g_queue_event g_queue;

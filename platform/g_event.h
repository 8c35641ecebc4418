// An event with automatic or manual reset over a POSIX mutex and condition.
// Results: 0, an errno value; EIDRM when the event is not initialised or has
// been closed, ETIMEDOUT when a time limit passed.
#pragma once

#include <ctime>
#include <pthread.h>

// Absolute wall-clock deadline `ms` milliseconds from now, taken from the
// microsecond clock with millisecond precision.
timespec g_wall_deadline(unsigned ms);

class g_event {
public:
    pthread_cond_t cond;
    pthread_mutex_t mutex;  // guards the three flags
    bool b_manual_reset;    // a wait leaves the event set
    bool b_signaled;
    bool b_init;

    // Primitives ready (static initialisers), event not initialised.
    g_event();
    // As close() when still initialised; then releases the primitives.
    ~g_event();
    g_event(const g_event&) = delete;
    g_event& operator=(const g_event&) = delete;

    // Makes the event usable, set or clear. 0. May follow close().
    int init(bool manual_reset, bool initially_set);

    // Sets the event and wakes one waiter (automatic reset) or all (manual).
    // The wake-up call's result; EIDRM when not initialised.
    int signal();

    // Clears the event. 0; EIDRM when not initialised.
    int reset();

    // Waits until the event is set; automatic reset clears it again.
    // 0, a failing wait's error, or EIDRM (not initialised or closed
    // meanwhile).
    int wait();

    // As wait, but gives up with ETIMEDOUT at now + ms on the wall clock.
    // ms 0 tests and consumes the event without blocking.
    int wait_time(unsigned ms);

    // Releases every waiter (each returns EIDRM) and makes every later call
    // return EIDRM until init. 0; EIDRM when not initialised.
    int close();
};

// An event over a counting semaphore, so that a signal handler may set it:
// signal() takes no lock and calls only async-signal-safe functions.
// Results: 0, an errno value, or EIDRM when not initialised or closed.
// wait() must not run concurrently with init() of the same object.
#pragma once

#include <atomic>

class g_event_sem {
public:
    void* semaphore;               // host semaphore; null when not initialised
    bool b_manual_reset;           // a wait leaves the event set
    std::atomic<bool> b_signaled;  // written by signal handlers, hence atomic
    std::atomic<bool> b_init;

    // Not initialised.
    g_event_sem();
    // As close() when still initialised; then releases the semaphore.
    ~g_event_sem();
    g_event_sem(const g_event_sem&) = delete;
    g_event_sem& operator=(const g_event_sem&) = delete;

    // (Re)creates the semaphore, set or clear; an initialised object is
    // closed first. 0 or the errno of the creation.
    int init(bool manual_reset, bool initially_set);

    // Sets the event. 0; EIDRM when not initialised. Async-signal-safe.
    int signal();

    // Waits until the event is set. Automatic reset clears it and takes
    // every further count, so signals that came together wake once; manual
    // reset leaves it set for every waiter. 0; EIDRM when not initialised
    // or closed meanwhile.
    int wait();

    // As wait, for at most `ms` milliseconds: ETIMEDOUT when the event was
    // not set by then. A waiter that must see a signal handler's signal()
    // waits in such steps: a sanitizer's runtime may hold a signal back
    // until the blocked call returns, which an untimed wait never does.
    int wait_time(unsigned ms);

    // Releases every waiter (each returns EIDRM). The semaphore itself
    // lives on until the destructor or the next init, because a released
    // waiter may still be inside the semaphore wait. 0; EIDRM when not
    // initialised.
    int close();

private:
    // A closed semaphore kept until no released waiter can still use it.
    void* retired;
    // Room for the host's semaphore where the host lets it live in place.
    alignas(16) unsigned char storage[64];

    void release_retired();
    // wait and wait_time: `ms` < 0 waits without a limit.
    int wait_for(long ms);
};

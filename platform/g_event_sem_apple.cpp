/*
 * The event's state is held twice: the semaphore's count wakes blocked threads, while b_signaled
 * lets a manual-reset wait return without touching the semaphore. wait_for() checks b_init before
 * and again after blocking, so a thread woken by close() returns EIDRM instead of reporting an
 * event. close() parks the semaphore in retired, and the next init() or the destructor releases
 * it.
 */
#include "platform/g_event_sem.h"

#include <cerrno>
#include <dispatch/dispatch.h>

// Enough signals to release every thread that may wait on one event.
static const int RELEASE_POSTS = 1024;

g_event_sem::g_event_sem()
    : semaphore(nullptr),
      b_manual_reset(false),
      b_signaled(false),
      b_init(false),
      retired(nullptr),
      storage{} {
    (void) storage;  // dispatch semaphores live on the heap; the room is unused here
}

g_event_sem::~g_event_sem() {
    // close() comes first because it moves a live semaphore into retired, where release_retired()
    // finds it.
    close();
    release_retired();
}

void g_event_sem::release_retired() {
    if (retired != nullptr) {
        dispatch_release((dispatch_semaphore_t) retired);
        retired = nullptr;
    }
}

int g_event_sem::init(bool manual_reset, bool initially_set) {
    if (b_init.load()) {
        close();
    }
    release_retired();

    dispatch_semaphore_t sem = dispatch_semaphore_create(initially_set ? 1 : 0);
    if (sem == nullptr) {
        return ENOMEM;
    }
    semaphore = (void*) sem;
    b_manual_reset = manual_reset;
    b_signaled.store(initially_set);
    b_init.store(true);
    return 0;
}

int g_event_sem::signal() {
    if (!b_init.load()) {
        return EIDRM;
    }
    b_signaled.store(true);
    dispatch_semaphore_signal((dispatch_semaphore_t) semaphore);
    return 0;
}

int g_event_sem::wait() {
    return wait_for(-1);
}

int g_event_sem::wait_time(unsigned ms) {
    return wait_for((long) ms);
}

int g_event_sem::wait_for(long ms) {
    if (!b_init.load()) {
        return EIDRM;
    }
    if (b_manual_reset && b_signaled.load()) {
        return 0;
    }

    dispatch_semaphore_t sem = (dispatch_semaphore_t) semaphore;
    dispatch_time_t until =
        ms < 0 ? DISPATCH_TIME_FOREVER : dispatch_time(DISPATCH_TIME_NOW, (int64_t) ms * 1000000);
    if (dispatch_semaphore_wait(sem, until) != 0) {
        return ETIMEDOUT;
    }
    if (!b_init.load()) {
        return EIDRM;
    }

    if (b_manual_reset) {
        // Hands the count on: each released waiter wakes the next one.
        dispatch_semaphore_signal(sem);
    } else {
        b_signaled.store(false);
        // After three signals the count is 3: the wait above takes one and this loop the other
        // two, so the next wait blocks.
        while (dispatch_semaphore_wait(sem, DISPATCH_TIME_NOW) == 0) {
        }
    }
    return 0;
}

int g_event_sem::close() {
    if (!b_init.load()) {
        return EIDRM;
    }
    // Cleared before the posts, so that a woken waiter finds it false.
    b_init.store(false);
    b_signaled.store(true);

    dispatch_semaphore_t sem = (dispatch_semaphore_t) semaphore;
    for (int i = 0; i < RELEASE_POSTS; i++) {
        dispatch_semaphore_signal(sem);
    }
    retired = (void*) sem;
    semaphore = nullptr;
    return 0;
}

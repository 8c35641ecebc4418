#include "platform/g_event_sem.h"

#include <cerrno>
#include <ctime>
#include <semaphore.h>

static_assert(sizeof(sem_t) <= 64, "sem_t must fit the in-place storage");

// Enough posts to release every thread that may wait on one event.
static const int RELEASE_POSTS = 1024;

// The semaphore always lives in `storage`. signal() and wait() address it
// there rather than through `semaphore`, which close() clears: a signal
// handler that runs during close() then still posts to a live semaphore.
static sem_t* sem_of(unsigned char* storage) {
    return (sem_t*) (void*) storage;
}

g_event_sem::g_event_sem()
    : semaphore(nullptr),
      b_manual_reset(false),
      b_signaled(false),
      b_init(false),
      retired(nullptr),
      storage{} {}

g_event_sem::~g_event_sem() {
    close();
    release_retired();
}

void g_event_sem::release_retired() {
    if (retired != nullptr) {
        sem_destroy((sem_t*) retired);
        retired = nullptr;
    }
}

int g_event_sem::init(bool manual_reset, bool initially_set) {
    if (b_init.load()) {
        close();
    }
    release_retired();

    sem_t* sem = sem_of(storage);
    if (sem_init(sem, 0, initially_set ? 1 : 0) != 0) {
        return errno;
    }
    semaphore = sem;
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
    sem_post(sem_of(storage));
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

    sem_t* sem = sem_of(storage);
    // sem_timedwait takes a time of the realtime clock.
    struct timespec deadline = {0, 0};
    if (ms >= 0) {
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += ms / 1000;
        deadline.tv_nsec += (ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec++;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    // Signal handlers interrupt the wait; that is no reason to stop waiting.
    while ((ms < 0 ? sem_wait(sem) : sem_timedwait(sem, &deadline)) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    if (!b_init.load()) {
        return EIDRM;
    }

    if (b_manual_reset) {
        sem_post(sem);
    } else {
        b_signaled.store(false);
        while (sem_trywait(sem) == 0) {
        }
    }
    return 0;
}

int g_event_sem::close() {
    if (!b_init.load()) {
        return EIDRM;
    }
    b_init.store(false);
    b_signaled.store(true);

    sem_t* sem = sem_of(storage);
    for (int i = 0; i < RELEASE_POSTS; i++) {
        sem_post(sem);
    }
    retired = sem;
    semaphore = nullptr;
    return 0;
}

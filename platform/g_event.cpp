#include "platform/g_event.h"

#include <cerrno>
#include <sys/time.h>
#include <unistd.h>

timespec g_wall_deadline(unsigned ms) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);

    unsigned long long total_ms = (unsigned long long) (tv.tv_usec / 1000) + ms;
    timespec ts;
    ts.tv_sec = tv.tv_sec + (time_t) (total_ms / 1000);
    ts.tv_nsec = (long) (total_ms % 1000) * 1000000L;
    return ts;
}

static bool deadline_passed(const timespec& deadline) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    if (tv.tv_sec != deadline.tv_sec) {
        return tv.tv_sec > deadline.tv_sec;
    }
    return (long) tv.tv_usec * 1000L >= deadline.tv_nsec;
}

// The mutex and the condition stay alive from the constructor to the
// destructor, whatever init and close do: a waiter released by close still
// has to take the mutex again on its way out, and a call racing with close
// must find valid primitives to learn that the event is gone.
g_event::g_event()
    : cond(PTHREAD_COND_INITIALIZER),
      mutex(PTHREAD_MUTEX_INITIALIZER),
      b_manual_reset(false),
      b_signaled(false),
      b_init(false) {}

g_event::~g_event() {
    close();
    pthread_cond_destroy(&cond);
    pthread_mutex_destroy(&mutex);
}

int g_event::init(bool manual_reset, bool initially_set) {
    pthread_mutex_lock(&mutex);
    b_manual_reset = manual_reset;
    b_signaled = initially_set;
    b_init = true;
    pthread_mutex_unlock(&mutex);
    return 0;
}

int g_event::signal() {
    pthread_mutex_lock(&mutex);
    if (!b_init) {
        pthread_mutex_unlock(&mutex);
        return EIDRM;
    }
    b_signaled = true;
    int rc = b_manual_reset ? pthread_cond_broadcast(&cond) : pthread_cond_signal(&cond);
    pthread_mutex_unlock(&mutex);
    return rc;
}

int g_event::reset() {
    pthread_mutex_lock(&mutex);
    if (!b_init) {
        pthread_mutex_unlock(&mutex);
        return EIDRM;
    }
    b_signaled = false;
    pthread_mutex_unlock(&mutex);
    return 0;
}

// The part of wait and wait_time that runs with the mutex held, which it
// releases: waits until the event is set, or until `deadline` when there is
// one, and consumes an automatic-reset event.
static int wait_locked(g_event& e, const timespec* deadline) {
    if (!e.b_init) {
        pthread_mutex_unlock(&e.mutex);
        return EIDRM;
    }

    int rc = 0;
    while (!e.b_signaled) {
        rc = deadline != nullptr ? pthread_cond_timedwait(&e.cond, &e.mutex, deadline)
                                 : pthread_cond_wait(&e.cond, &e.mutex);
        if (rc != 0) {
            break;
        }
    }
    if (!e.b_init) {
        rc = EIDRM;
    } else if (rc == 0 && !e.b_manual_reset) {
        e.b_signaled = false;
    }
    pthread_mutex_unlock(&e.mutex);
    return rc;
}

int g_event::wait() {
    pthread_mutex_lock(&mutex);
    return wait_locked(*this, nullptr);
}

int g_event::wait_time(unsigned ms) {
    timespec deadline = g_wall_deadline(ms);

    // Short critical sections only ever hold the mutex, so polling it keeps
    // the deadline without a timed lock.
    for (;;) {
        int rc = pthread_mutex_trylock(&mutex);
        if (rc == 0) {
            break;
        }
        if (rc != EBUSY) {
            return rc;
        }
        if (deadline_passed(deadline)) {
            return ETIMEDOUT;
        }
        usleep(1000);
    }
    return wait_locked(*this, &deadline);
}

int g_event::close() {
    pthread_mutex_lock(&mutex);
    if (!b_init) {
        pthread_mutex_unlock(&mutex);
        return EIDRM;
    }
    b_signaled = true;
    b_init = false;
    int rc = pthread_cond_broadcast(&cond);
    pthread_mutex_unlock(&mutex);
    return rc;
}

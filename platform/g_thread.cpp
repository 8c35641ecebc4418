#include "platform/g_thread.h"

#include "platform/g_event.h"
#include "platform/g_thread_host.h"

#include <cerrno>
#include <csignal>

g_thread::g_thread() : stack_size(0), handle(), b_created(false), b_joinable(false) {}

g_thread::~g_thread() {
    if (b_created.load()) {
        pthread_kill(handle, SIGTERM);
    }
    stack_size = 0;
    handle = pthread_t();
    b_created.store(false);
    b_joinable = false;
}

void g_thread::conf_stack(size_t size, bool) {
    stack_size = size;
}

void g_thread_block_control_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int g_thread::create(void* (*entry)(void*), void* argument) {
    pthread_attr_t attr;
    pthread_attr_t* p_attr = nullptr;

    if (stack_size != 0 && pthread_attr_init(&attr) == 0) {
        if (pthread_attr_setstacksize(&attr, stack_size) == 0) {
            p_attr = &attr;
        } else {
            pthread_attr_destroy(&attr);
        }
    }

    // Marked before the start: a short-lived thread may call close() on
    // this object before pthread_create has even returned here.
    b_created.store(true);
    int rc = pthread_create(&handle, p_attr, entry, argument);
    if (rc != 0) {
        b_created.store(false);
    } else {
        b_joinable = true;
    }
    if (p_attr != nullptr) {
        pthread_attr_destroy(p_attr);
    }
    return rc;
}

bool g_thread::is_running() {
    return b_created.load();
}

// A joined handle is gone: joining or signalling it again would be undefined.
void g_thread::joined() {
    b_joinable = false;
    b_created.store(false);
}

int g_thread::wait() {
    if (!b_joinable) {
        return EIDRM;
    }
    int rc = pthread_join(handle, nullptr);
    if (rc == 0) {
        joined();
    }
    return rc;
}

int g_thread::wait_time(unsigned ms) {
    if (!b_joinable) {
        return EIDRM;
    }
    timespec deadline = g_wall_deadline(ms);
    int rc = g_thread_timed_join(handle, nullptr, &deadline);
    if (rc == 0) {
        joined();
    }
    return rc;
}

int g_thread::kill() {
    if (!b_created.load()) {
        return EIDRM;
    }
    return pthread_kill(handle, SIGTERM);
}

int g_thread::close() {
    // Only the flag: the owner may be reading the handle for a join right
    // now, so the thread itself must not clear it.
    if (!b_created.exchange(false)) {
        return EIDRM;
    }
    return 0;
}

static void* timed_joiner(void* arg) {
    mac_thread_timed_join* j = (mac_thread_timed_join*) arg;

    if (pthread_join(j->thread, j->retval) == 0) {
        pthread_mutex_lock(&j->mutex);
        j->b_joined = true;
        pthread_cond_signal(&j->cond);
        pthread_mutex_unlock(&j->mutex);
    }
    return nullptr;
}

mac_thread_timed_join::mac_thread_timed_join(pthread_t target, void** ret, const timespec* deadline)
    : cond(PTHREAD_COND_INITIALIZER),
      mutex(PTHREAD_MUTEX_INITIALIZER),
      thread(target),
      retval(ret),
      result(-1),
      b_joined(false) {
    pthread_mutex_lock(&mutex);

    pthread_t joiner;
    int rc = pthread_create(&joiner, nullptr, timed_joiner, this);
    if (rc != 0) {
        pthread_mutex_unlock(&mutex);
        result = rc;
    } else {
        int wait_rc = 0;
        while (!b_joined) {
            wait_rc = pthread_cond_timedwait(&cond, &mutex, deadline);
            if (wait_rc != 0) {
                break;
            }
        }
        result = wait_rc;
        pthread_mutex_unlock(&mutex);

        // pthread_join is a cancellation point; a cancelled join leaves the
        // target joinable. A helper that already joined finishes normally.
        pthread_cancel(joiner);
        pthread_join(joiner, nullptr);
        if (b_joined) {
            result = 0;
        }
    }

    pthread_cond_destroy(&cond);
    pthread_mutex_destroy(&mutex);
}

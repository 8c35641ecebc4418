// A POSIX thread with a join that has a time limit. Results: 0, an errno
// value; EIDRM when no thread is created, ETIMEDOUT when a time limit passed.
#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <pthread.h>

class g_thread {
public:
    size_t stack_size;  // for the next create; 0 = system default
    pthread_t handle;
    std::atomic<bool> b_created;  // cleared by the thread itself in close()
    bool b_joinable;              // started and not yet joined (owner's side only)

    // No thread.
    g_thread();
    // Sends SIGTERM to a thread still marked created, then clears the record.
    ~g_thread();
    g_thread(const g_thread&) = delete;
    g_thread& operator=(const g_thread&) = delete;

    // Stack size of the next create. The flag is not used.
    void conf_stack(size_t size, bool);

    // Starts entry(argument), with `stack_size` when it is set and the system
    // takes it (default attributes otherwise). The creation result.
    int create(void* (*entry)(void*), void* argument);

    // True from create until the thread marks itself ended (close) or is
    // joined.
    bool is_running();

    // Joins the thread, also one that already marked itself ended. The
    // join's result; EIDRM when there is no thread left to join.
    int wait();

    // Joins with a deadline of now + ms on the wall clock. 0 when joined in
    // time, ETIMEDOUT otherwise (the thread runs on), EIDRM when there is no
    // thread left to join.
    int wait_time(unsigned ms);

    // Sends SIGTERM to the thread. pthread_kill's result; EIDRM when not
    // created.
    int kill();

    // Marks the thread ended without joining or detaching it; meant as the
    // thread's own last step, so that its owner sees b_created false. The
    // owner may still join it with wait(). 0; EIDRM when not created.
    int close();

private:
    void joined();
};

// Blocks the control signals (SIGHUP, SIGINT, SIGTERM) in the calling
// thread, so that they reach the thread that waits for them. A server
// thread calls it first: a signal delivered to a thread blocked in accept
// or recv may otherwise not run its handler before that call returns (a
// sanitizer's runtime holds it back), and the stop or reload is lost.
// A thread sent SIGTERM by kill() then keeps it pending.
void g_thread_block_control_signals();

// One join of `thread` bounded by an absolute wall-clock deadline, for hosts
// without a timed join of their own; all the work happens in the
// constructor. A helper thread joins the target and the constructor waits
// for it until the deadline; on time-out the helper is cancelled and the
// target stays joinable.
class mac_thread_timed_join {
public:
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    pthread_t thread;  // the target
    void** retval;     // receives the target's result
    int result;        // 0 joined, ETIMEDOUT, or the helper's creation error
    bool b_joined;

    mac_thread_timed_join(pthread_t thread, void** retval, const timespec* deadline);
    mac_thread_timed_join(const mac_thread_timed_join&) = delete;
    mac_thread_timed_join& operator=(const mac_thread_timed_join&) = delete;
};

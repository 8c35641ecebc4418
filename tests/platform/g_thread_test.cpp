/*
 * Runs g_thread against real pthreads: creating, joining with and without a time limit, closing
 * from inside the thread, and killing with SIGTERM, then tests mac_thread_timed_join directly. The
 * small static entry functions get their state through the void* argument. That state mostly lives
 * on the test's own stack, so a thread has to be released and joined before its test returns. The
 * signal tests also share term_event and term_thread with a handler that their fixture installs
 * and removes. Calls that find no thread to act on are expected to answer EIDRM.
 */
#include "platform/g_thread.h"

#include "platform/g_event.h"
#include "platform/g_event_sem.h"
#include "platform/g_mem.h"
#include "tests/platform/wait_until.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>

using std::chrono::steady_clock;

TEST(PlatformThread, NotCreatedRefusesEverything) {
    g_thread t;

    EXPECT_FALSE(t.is_running());
    EXPECT_EQ(t.wait(), EIDRM);
    EXPECT_EQ(t.wait_time(10), EIDRM);
    EXPECT_EQ(t.kill(), EIDRM);
    EXPECT_EQ(t.close(), EIDRM);
}

static void* set_flag(void* arg) {
    ((std::atomic<bool>*) arg)->store(true);
    return nullptr;
}

TEST(PlatformThread, CreateRunsTheEntryAndWaitJoinsIt) {
    g_thread t;
    std::atomic<bool> ran{false};

    ASSERT_EQ(t.create(set_flag, &ran), 0);
    EXPECT_EQ(t.wait(), 0);

    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(t.is_running());
    EXPECT_EQ(t.wait(), EIDRM);  // joined once only
    EXPECT_EQ(t.kill(), EIDRM);
}

// Written by the new thread and read only after the join, so it needs no atomic. If the size
// cannot be read, seen stays 0 and the comparison fails.
struct stack_probe {
    size_t seen = 0;
};

static void* read_stack_size(void* arg) {
#if defined(__linux__)
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &((stack_probe*) arg)->seen);
        pthread_attr_destroy(&attr);
    }
#else
    ((stack_probe*) arg)->seen = pthread_get_stacksize_np(pthread_self());
#endif
    return nullptr;
}

TEST(PlatformThread, CreateUsesTheConfiguredStack) {
    G_MEM mem;
    g_thread t;
    stack_probe probe;
    // Twice mem.stack_size, so that a thread given only that much would fail the check below.
    size_t wanted = (size_t) mem.stack_size * 2;

    t.conf_stack(wanted, false);
    EXPECT_EQ(t.stack_size, wanted);
    ASSERT_EQ(t.create(read_stack_size, &probe), 0);
    ASSERT_EQ(t.wait(), 0);

    // At least the size asked for; glibc may hand out a larger cached stack.
    EXPECT_GE(probe.seen, wanted);
}

TEST(PlatformThread, UnusableStackSizeFallsBackToTheDefault) {
    g_thread t;
    std::atomic<bool> ran{false};

    // One byte is below the minimum that pthreads accept for a stack, so the thread can only start
    // if this size is not used as it stands.
    t.conf_stack(1, false);
    ASSERT_EQ(t.create(set_flag, &ran), 0);
    ASSERT_EQ(t.wait(), 0);

    EXPECT_TRUE(ran.load());
}

static void* wait_event(void* arg) {
    ((g_event*) arg)->wait();
    return nullptr;
}

TEST(PlatformThread, TimedJoinOfARunningThreadTimesOutAndLeavesItRunning) {
    g_event release;
    ASSERT_EQ(release.init(false, false), 0);
    g_thread t;
    ASSERT_EQ(t.create(wait_event, &release), 0);
    auto start = steady_clock::now();

    EXPECT_EQ(t.wait_time(200), ETIMEDOUT);

    long long ms = elapsed_ms(start);
    // elapsed_ms cuts to whole milliseconds, so 199.9 reads as 199; a bound of 198 leaves room for
    // that and for a small difference between clocks.
    EXPECT_GE(ms, 198);
    EXPECT_LT(ms, 1000);
    EXPECT_TRUE(t.is_running());
    // Still running and still joinable: a second timed join times out too.
    EXPECT_EQ(t.wait_time(20), ETIMEDOUT);

    ASSERT_EQ(release.signal(), 0);
    EXPECT_EQ(t.wait_time(2000), 0);
    EXPECT_FALSE(t.is_running());
    EXPECT_EQ(t.wait(), EIDRM);
}

TEST(PlatformThread, TimedJoinOfAnEndingThreadReturnsAtOnce) {
    g_thread t;
    std::atomic<bool> ran{false};
    ASSERT_EQ(t.create(set_flag, &ran), 0);
    auto start = steady_clock::now();

    EXPECT_EQ(t.wait_time(2000), 0);

    // Half the limit given to wait_time, so a join that slept out its 2000 ms would fail here even
    // if it returned 0.
    EXPECT_LT(elapsed_ms(start), 1000);
    EXPECT_TRUE(ran.load());
}

// Keeps the thread object and its gate together, so that the entry can reach the very g_thread it
// runs under.
struct self_closing {
    g_thread thread;
    g_event go;
};

static void* close_self(void* arg) {
    self_closing* s = (self_closing*) arg;
    // Holds the thread until the test has seen is_running() return true; without this gate close()
    // could come first and that check would fail at random.
    s->go.wait();
    s->thread.close();
    return nullptr;
}

TEST(PlatformThread, ThreadMarksItselfEndedAndCanStillBeJoined) {
    self_closing s;
    ASSERT_EQ(s.go.init(false, false), 0);
    ASSERT_EQ(s.thread.create(close_self, &s), 0);
    EXPECT_TRUE(s.thread.is_running());

    ASSERT_EQ(s.go.signal(), 0);
    ASSERT_TRUE(wait_until([&] { return !s.thread.is_running(); }));

    // close() from inside ends the thread for kill() and for a second close(), but does not use up
    // the join: the first wait() still returns 0 and only the next one EIDRM.
    EXPECT_EQ(s.thread.kill(), EIDRM);
    EXPECT_EQ(s.thread.close(), EIDRM);
    EXPECT_EQ(s.thread.wait(), 0);
    EXPECT_EQ(s.thread.wait(), EIDRM);
}

static void* close_at_once(void* arg) {
    ((g_thread*) arg)->close();
    return nullptr;
}

TEST(PlatformThread, ThreadEndingBeforeCreateReturnsStaysEnded) {
    // The new thread may call close() before create() has finished in the caller. The scheduler
    // decides, so twenty rounds raise the chance of meeting that order.
    for (int i = 0; i < 20; i++) {
        g_thread t;
        ASSERT_EQ(t.create(close_at_once, &t), 0);
        ASSERT_EQ(t.wait(), 0);
        EXPECT_FALSE(t.is_running());
    }
}

// ---- SIGTERM to the thread

static g_event_sem* term_event = nullptr;
// The thread the handler ran on, which shows where the signal was delivered. Atomic because the
// handler and the test use it from different threads.
static std::atomic<pthread_t> term_thread{};

// Records the thread before it signals, so whoever wakes on the event finds term_thread set. The
// signal is also what lets wait_sem return and its thread end.
static void on_term(int) {
    term_thread.store(pthread_self());
    term_event->signal();
}

static void* wait_sem(void* arg) {
    ((g_event_sem*) arg)->wait();
    return nullptr;
}

class PlatformThreadKill : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(e.init(false, false), 0);
        // Set before the handler is installed, because on_term uses the pointer without a null
        // check.
        term_event = &e;
        // Clears what an earlier test stored, so an old value cannot pass for this test's signal.
        term_thread.store(pthread_t());
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_handler = on_term;
        sigemptyset(&sa.sa_mask);
        ASSERT_EQ(sigaction(SIGTERM, &sa, &saved), 0);
    }

    void TearDown() override {
        // The old handler goes back first; if the pointer were cleared before that, a late SIGTERM
        // would run on_term with null.
        sigaction(SIGTERM, &saved, nullptr);
        term_event = nullptr;
    }

    g_event_sem e;
    struct sigaction saved;
};

TEST_F(PlatformThreadKill, KillSendsSigtermToThatThread) {
    g_thread t;
    ASSERT_EQ(t.create(wait_sem, &e), 0);
    // Gives the thread time to block in wait(), so that the signal arrives there and not during
    // its start.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    EXPECT_EQ(t.kill(), 0);

    EXPECT_EQ(t.wait_time(2000), 0);
    EXPECT_TRUE(pthread_equal(term_thread.load(), t.handle));
}

TEST_F(PlatformThreadKill, DestroyingARunningThreadObjectSendsSigterm) {
    pthread_t handle;
    {
        g_thread t;
        ASSERT_EQ(t.create(wait_sem, &e), 0);
        // Copied out because t is gone after the block, while the join below still needs the
        // handle.
        handle = t.handle;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Success here shows that the destructor neither joined nor detached the thread.
    EXPECT_EQ(pthread_join(handle, nullptr), 0);
    EXPECT_TRUE(pthread_equal(term_thread.load(), handle));
}

// ---- the helper-thread join used where the host has no timed join

class PlatformThreadTimedJoin : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        // Its time-out cancels a thread inside pthread_join, which the
        // thread sanitizer's run-time cannot follow.
        GTEST_SKIP() << "cancellation inside pthread_join is outside the thread sanitizer";
#endif
    }
};

static void* return_arg(void* arg) {
    return arg;
}

TEST_F(PlatformThreadTimedJoin, JoinsAnEndingThreadAndPassesItsResult) {
    pthread_t target;
    int token = 0;
    ASSERT_EQ(pthread_create(&target, nullptr, return_arg, &token), 0);
    timespec deadline = g_wall_deadline(2000);
    void* result = nullptr;

    // The constructor does the whole join; its outcome is read from the object's fields
    // afterwards.
    mac_thread_timed_join join(target, &result, &deadline);

    EXPECT_EQ(join.result, 0);
    EXPECT_TRUE(join.b_joined);
    EXPECT_EQ(result, &token);
}

TEST_F(PlatformThreadTimedJoin, TimesOutAndLeavesTheTargetJoinable) {
    g_event release;
    ASSERT_EQ(release.init(false, false), 0);
    pthread_t target;
    ASSERT_EQ(pthread_create(&target, nullptr, wait_event, &release), 0);
    timespec deadline = g_wall_deadline(100);
    auto start = steady_clock::now();

    mac_thread_timed_join join(target, nullptr, &deadline);

    EXPECT_EQ(join.result, ETIMEDOUT);
    EXPECT_FALSE(join.b_joined);
    EXPECT_GE(elapsed_ms(start), 98);
    ASSERT_EQ(release.signal(), 0);
    // A plain join can succeed only if the timed-out attempt did not already take the target's
    // result.
    EXPECT_EQ(pthread_join(target, nullptr), 0);
}

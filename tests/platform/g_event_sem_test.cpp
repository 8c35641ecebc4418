/*
 * Runs g_event_sem through real threads and a real signal, in automatic and manual reset, set and
 * clear. Calls are expected to return 0 or an errno value, with EIDRM as the answer of an event
 * that is not initialised or is closed. A blocked thread can't be seen directly, so the tests
 * sleep briefly, look at an atomic result that starts at -1, and release the waiter by signal() or
 * close() before joining it. The fixture near the end installs a SIGUSR1 handler that signals the
 * event through a file-level pointer.
 */
#include "platform/g_event_sem.h"

#include "tests/platform/wait_until.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>
#include <vector>

TEST(PlatformEventSem, UninitialisedRefusesEverything) {
    g_event_sem e;

    EXPECT_EQ(e.semaphore, nullptr);
    EXPECT_EQ(e.signal(), EIDRM);
    EXPECT_EQ(e.wait(), EIDRM);
    EXPECT_EQ(e.close(), EIDRM);
}

TEST(PlatformEventSem, InitiallySetLetsOneWaitThrough) {
    g_event_sem e;
    ASSERT_EQ(e.init(false, true), 0);
    EXPECT_NE(e.semaphore, nullptr);

    EXPECT_EQ(e.wait(), 0);
    EXPECT_FALSE(e.b_signaled.load());
}

// Starts a waiter and reports whether it is still blocked after a while;
// close() then releases it, which proves it was blocked on the event.
static bool waiter_blocks(g_event_sem& e) {
    // -1 is neither 0 nor an errno code, so it means that wait() has not returned yet.
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = e.wait(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bool blocked = result.load() == -1;
    // Has to come before join(), which would otherwise hang on a blocked waiter. It also leaves
    // the event closed, so a caller must call init() before using it again.
    e.close();
    waiter.join();
    // Both halves count: -1 after 50 ms shows that the wait had not returned, and EIDRM shows that
    // close() ended it and not a leftover wake-up.
    return blocked && result.load() == EIDRM;
}

TEST(PlatformEventSem, AutomaticResetTwoSignalsGiveOneWakeUp) {
    g_event_sem e;
    ASSERT_EQ(e.init(false, false), 0);

    EXPECT_EQ(e.signal(), 0);
    EXPECT_EQ(e.signal(), 0);
    EXPECT_EQ(e.wait(), 0);

    // The second signal() must not be stored as a second wake-up, so after one successful wait the
    // next waiter blocks.
    EXPECT_TRUE(waiter_blocks(e));
}

TEST(PlatformEventSem, ClearEventBlocksUntilClosed) {
    g_event_sem e;
    ASSERT_EQ(e.init(false, false), 0);

    EXPECT_TRUE(waiter_blocks(e));
    EXPECT_EQ(e.semaphore, nullptr);
    EXPECT_EQ(e.signal(), EIDRM);
    EXPECT_EQ(e.wait(), EIDRM);
    EXPECT_EQ(e.close(), EIDRM);
}

TEST(PlatformEventSem, ManualResetStaysSetForEveryWaiter) {
    g_event_sem e;
    ASSERT_EQ(e.init(true, false), 0);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; i++) {
        waiters.emplace_back([&] {
            if (e.wait() == 0) {
                woken++;
            }
        });
    }

    // Gives the threads time to block first. A late one still passes, because a manual event stays
    // set.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(e.signal(), 0);
    for (std::thread& t : waiters) {
        t.join();
    }

    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(e.wait(), 0);
    EXPECT_EQ(e.wait(), 0);
}

TEST(PlatformEventSem, CloseReleasesManyWaitersWithEidrm) {
    g_event_sem e;
    ASSERT_EQ(e.init(false, false), 0);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; i++) {
        waiters.emplace_back([&] {
            if (e.wait() == EIDRM) {
                released++;
            }
        });
    }

    // Lets the waiters block. One that arrives after close() gets EIDRM as well, so the count of 4
    // holds either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(e.close(), 0);
    for (std::thread& t : waiters) {
        t.join();
    }

    EXPECT_EQ(released.load(), 4);
}

// A timed wait: a clear event times out after about its limit, a set one
// passes at once (automatic reset clearing it, manual reset leaving it set),
// and a closed one answers EIDRM.
TEST(PlatformEventSem, TimedWaitTimesOutOrPassesAsTheEventIs) {
    g_event_sem e;
    EXPECT_EQ(e.wait_time(10), EIDRM);
    ASSERT_EQ(e.init(false, false), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(e.wait_time(60), ETIMEDOUT);
    // The bound lies 10 ms under the 60 ms limit to leave room for rounding and clock differences.
    EXPECT_GE(elapsed_ms(start), 50);

    EXPECT_EQ(e.signal(), 0);
    EXPECT_EQ(e.wait_time(10000), 0);
    EXPECT_EQ(e.wait_time(0), ETIMEDOUT) << "automatic reset clears it";

    g_event_sem m;
    ASSERT_EQ(m.init(true, false), 0);
    EXPECT_EQ(m.signal(), 0);
    EXPECT_EQ(m.wait_time(0), 0);
    EXPECT_EQ(m.wait_time(0), 0) << "manual reset leaves it set";

    std::atomic<int> result{-1};
    // The limit of a minute is far beyond the 20 ms sleep, so EIDRM has to come from close() and
    // not from the time running out.
    std::thread waiter([&] { result = e.wait_time(60000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e.close();
    waiter.join();
    EXPECT_EQ(result.load(), EIDRM);
}

TEST(PlatformEventSem, InitAgainStartsFresh) {
    g_event_sem e;
    ASSERT_EQ(e.init(false, true), 0);
    // Signals an event that is already set; neither wake-up may survive the next init().
    ASSERT_EQ(e.signal(), 0);

    // Re-initialising an open event closes it first; the old counts are gone.
    ASSERT_EQ(e.init(false, false), 0);
    EXPECT_TRUE(e.b_init.load());
    EXPECT_FALSE(e.b_signaled.load());
    EXPECT_TRUE(waiter_blocks(e));

    // waiter_blocks() has closed the event, so this init() starts from a closed one and also
    // switches it to manual reset: two waits in a row now pass.
    ASSERT_EQ(e.init(true, true), 0);
    EXPECT_EQ(e.wait(), 0);
    EXPECT_EQ(e.wait(), 0);
}

// ---- set from a signal handler

static g_event_sem* handler_event = nullptr;

// A handler gets no argument but the signal number, so the event reaches it through handler_event.
// The pointer is not checked, so it has to be valid for as long as this handler is installed.
static void on_signal(int) {
    handler_event->signal();
}

class PlatformEventSemSignal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(e.init(false, false), 0);
        // Set before sigaction(), so that a signal arriving right after the handler is installed
        // finds the event.
        handler_event = &e;
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_handler = on_signal;  // no SA_RESTART: waits see EINTR
        sigemptyset(&sa.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR1, &sa, &saved), 0);
    }

    void TearDown() override {
        // The reverse order of SetUp: the old handler comes back before the pointer is cleared.
        sigaction(SIGUSR1, &saved, nullptr);
        handler_event = nullptr;
    }

    g_event_sem e;
    struct sigaction saved;
};

TEST_F(PlatformEventSemSignal, HandlerSetsTheEvent) {
    // raise() returns after the handler has run, so the event is already set when wait() starts.
    ASSERT_EQ(raise(SIGUSR1), 0);

    EXPECT_EQ(e.wait(), 0);
}

TEST_F(PlatformEventSemSignal, HandlerWakesAnotherThread) {
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = e.wait(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));

    // raise() targets the calling thread, so the waiter's own wait is not interrupted; it wakes
    // through the event alone.
    ASSERT_EQ(raise(SIGUSR1), 0);

    EXPECT_TRUE(wait_until([&] { return result.load() != -1; }));
    // If the wake-up failed, close() frees the waiter so that join() can return and the test fails
    // instead of hanging.
    if (result.load() == -1) {
        e.close();
    }
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(PlatformEventSemSignal, InterruptedWaitGoesOnWaiting) {
    // The handler runs on the waiting thread itself, interrupting its wait.
    std::atomic<int> result{-1};
    std::atomic<bool> started{false};
    std::thread waiter([&] {
        started = true;
        result = e.wait();
    });
    ASSERT_TRUE(wait_until([&] { return started.load(); }));
    // started shows only that the thread is about to call wait(); the sleep gives it time to block
    // there.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));

    // Aimed at the waiting thread. Its sleep may end with EINTR, but wait() has to try again, find
    // the event its own handler has set, and return 0.
    ASSERT_EQ(pthread_kill(waiter.native_handle(), SIGUSR1), 0);

    EXPECT_TRUE(wait_until([&] { return result.load() != -1; }));
    if (result.load() == -1) {
        e.close();
    }
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

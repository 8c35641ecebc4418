/*
 * Checks g_event, an event with automatic or manual reset, and g_wall_deadline, which turns a
 * time-out in milliseconds into an absolute wall-clock time. wait_time(0) serves throughout as a
 * probe: it answers 0 for a set event and ETIMEDOUT for a clear one without blocking, though on an
 * automatic event a successful probe also clears it. Timing tests measure with a steady clock and
 * use wide upper bounds, so that a slow machine does not fail them. Tests with waiting threads
 * sleep to let them block, then signal or close, then join.
 */
#include "platform/g_event.h"

#include "tests/platform/wait_until.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <thread>
#include <vector>

using std::chrono::steady_clock;

TEST(PlatformEvent, UninitialisedRefusesEverything) {
    g_event e;

    EXPECT_EQ(e.signal(), EIDRM);
    EXPECT_EQ(e.reset(), EIDRM);
    EXPECT_EQ(e.wait(), EIDRM);
    EXPECT_EQ(e.wait_time(0), EIDRM);
    EXPECT_EQ(e.wait_time(50), EIDRM);
    EXPECT_EQ(e.close(), EIDRM);
}

TEST(PlatformEvent, AutomaticResetTwoSignalsGiveOneWakeUp) {
    g_event e;
    ASSERT_EQ(e.init(false, false), 0);

    EXPECT_EQ(e.signal(), 0);
    EXPECT_EQ(e.signal(), 0);

    EXPECT_EQ(e.wait(), 0);
    EXPECT_FALSE(e.b_signaled);
    // Looks for a second wake-up without risk of hanging: wait() would block here for good.
    EXPECT_EQ(e.wait_time(0), ETIMEDOUT);
}

TEST(PlatformEvent, InitiallySetAutomaticEventLetsOneWaitThrough) {
    g_event e;
    ASSERT_EQ(e.init(false, true), 0);

    EXPECT_EQ(e.wait(), 0);
    EXPECT_EQ(e.wait_time(0), ETIMEDOUT);
}

TEST(PlatformEvent, ManualResetStaysSetUntilReset) {
    g_event e;
    ASSERT_EQ(e.init(true, false), 0);
    EXPECT_EQ(e.wait_time(0), ETIMEDOUT);

    ASSERT_EQ(e.signal(), 0);
    EXPECT_EQ(e.wait(), 0);
    EXPECT_EQ(e.wait(), 0);
    EXPECT_EQ(e.wait_time(0), 0);

    ASSERT_EQ(e.reset(), 0);
    EXPECT_EQ(e.wait_time(0), ETIMEDOUT);
}

// One row of the zero time-out table: manual and set go into init(), result is what wait_time(0)
// returns, and still_set is b_signaled afterwards. A set event gives 0 in both modes, but only the
// manual one is still set after it.
struct zero_wait_case {
    const char* desc;
    bool manual;
    bool set;
    int result;
    bool still_set;
};

TEST(PlatformEvent, WaitTimeZeroTestsWithoutBlocking) {
    const zero_wait_case cases[] = {
        {"set automatic event is consumed", false, true, 0, false},
        {"clear automatic event times out", false, false, ETIMEDOUT, false},
        {"set manual event stays set", true, true, 0, true},
        {"clear manual event times out", true, false, ETIMEDOUT, false},
    };

    for (const zero_wait_case& c : cases) {
        SCOPED_TRACE(c.desc);
        g_event e;
        ASSERT_EQ(e.init(c.manual, c.set), 0);
        auto start = steady_clock::now();

        EXPECT_EQ(e.wait_time(0), c.result);

        // Far more than a call that doesn't block needs, yet small enough to expose a real wait.
        EXPECT_LT(elapsed_ms(start), 50);
        EXPECT_EQ(e.b_signaled, c.still_set);
    }
}

TEST(PlatformEvent, TimedWaitGivesUpAtTheDeadline) {
    g_event e;
    ASSERT_EQ(e.init(false, false), 0);
    auto start = steady_clock::now();

    EXPECT_EQ(e.wait_time(100), ETIMEDOUT);

    long long ms = elapsed_ms(start);
    // For example, a wait begun at 0.9 ms on the clock gets a deadline of 100 ms, which is only
    // 99.1 ms away.
    EXPECT_GE(ms, 98);  // the deadline keeps only whole milliseconds
    EXPECT_LT(ms, 1000);
}

TEST(PlatformEvent, TimedWaitEndsEarlyWhenSignalled) {
    g_event e;
    ASSERT_EQ(e.init(false, false), 0);
    std::atomic<int> result{-1};
    auto start = steady_clock::now();

    std::thread waiter([&] { result = e.wait_time(5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(e.signal(), 0);
    waiter.join();

    EXPECT_EQ(result.load(), 0);
    // Well under the 5000 ms limit, so the waiter was woken and did not run into its time-out.
    EXPECT_LT(elapsed_ms(start), 2000);
    EXPECT_FALSE(e.b_signaled);
}

TEST(PlatformEvent, SignalWakesOneWaiterOfAnAutomaticEvent) {
    g_event e;
    ASSERT_EQ(e.init(false, false), 0);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; i++) {
        waiters.emplace_back([&] {
            if (e.wait() == 0) {
                woken++;
            }
        });
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(e.signal(), 0);
    ASSERT_TRUE(wait_until([&] { return woken.load() == 1; }));
    // A second waiter woken by mistake gets time to show up in the count before it is checked
    // again.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(woken.load(), 1);

    // The other waiter is still blocked, so it needs its own signal before join() can return.
    ASSERT_EQ(e.signal(), 0);
    for (std::thread& t : waiters) {
        t.join();
    }
    EXPECT_EQ(woken.load(), 2);
}

TEST(PlatformEvent, SignalWakesEveryWaiterOfAManualEvent) {
    g_event e;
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

    // Lets the waiters block first, so that one signal() has to wake several sleeping threads; a
    // late one passes too, as the event stays set.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(e.signal(), 0);
    for (std::thread& t : waiters) {
        t.join();
    }

    EXPECT_EQ(woken.load(), 3);
}

TEST(PlatformEvent, CloseReleasesWaitersWithEidrm) {
    g_event e;
    ASSERT_EQ(e.init(false, false), 0);
    std::atomic<int> plain{-1};
    std::atomic<int> timed{-1};

    std::thread a([&] { plain = e.wait(); });
    std::thread b([&] { timed = e.wait_time(5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Timed from just before close(): ending within 2000 ms shows that the timed waiter did not
    // sit out its 5000 ms.
    auto start = steady_clock::now();
    EXPECT_EQ(e.close(), 0);
    a.join();
    b.join();

    EXPECT_EQ(plain.load(), EIDRM);
    EXPECT_EQ(timed.load(), EIDRM);
    EXPECT_LT(elapsed_ms(start), 2000);
}

TEST(PlatformEvent, ClosedEventRefusesUntilInitialisedAgain) {
    g_event e;
    // Manual and set, so a wait would succeed if close() did not take precedence over the state.
    ASSERT_EQ(e.init(true, true), 0);
    ASSERT_EQ(e.close(), 0);

    EXPECT_EQ(e.signal(), EIDRM);
    EXPECT_EQ(e.reset(), EIDRM);
    EXPECT_EQ(e.wait(), EIDRM);
    EXPECT_EQ(e.wait_time(0), EIDRM);
    EXPECT_EQ(e.close(), EIDRM);

    ASSERT_EQ(e.init(false, false), 0);
    // The second init() brings its own mode and state: the earlier set state is gone, and after
    // signal() the event works as usual.
    EXPECT_EQ(e.wait_time(0), ETIMEDOUT);
    EXPECT_EQ(e.signal(), 0);
    EXPECT_EQ(e.wait_time(0), 0);
}

TEST(PlatformEventDeadline, IsNowPlusTheMillisecondsOnTheWallClock) {
    struct timeval before;
    // Clock readings before and after the call enclose the moment at which g_wall_deadline read
    // the time, so the bounds need no tolerance.
    gettimeofday(&before, nullptr);

    timespec d = g_wall_deadline(1500);

    struct timeval after;
    gettimeofday(&after, nullptr);
    // The cast comes first so that the product is computed in long long. For example, 12 s and
    // 345000000 ns give 12345 ms.
    long long d_ms = (long long) d.tv_sec * 1000 + d.tv_nsec / 1000000;
    long long before_ms = (long long) before.tv_sec * 1000 + before.tv_usec / 1000;
    long long after_ms = (long long) after.tv_sec * 1000 + after.tv_usec / 1000;
    EXPECT_GE(d_ms, before_ms + 1500);
    EXPECT_LE(d_ms, after_ms + 1500);
    EXPECT_EQ(d.tv_nsec % 1000000, 0);  // whole milliseconds
    // 1500 ms makes a carry into the seconds likely: 0.7 s past a second plus 1500 ms is 2.2 s, to
    // be stored as 2 s and 200000000 ns. POSIX timed waits reject a tv_nsec of a full second or
    // more.
    EXPECT_LT(d.tv_nsec, 1000000000);
}

#include "platform/g_queue_event.h"

#include "tests/platform/wait_until.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

// Entries in the ring, read under the queue's own lock.
static uint32_t ring_count(g_queue_event& q) {
    q.e_lock.wait();
    uint32_t n = q.b_full ? G_QUEUE_EVENT_LENGTH
                          : (q.head + G_QUEUE_EVENT_LENGTH - q.tail) % G_QUEUE_EVENT_LENGTH;
    q.e_lock.signal();
    return n;
}

// One caller on its own thread: push, report, wait for the go, pop.
class caller {
public:
    explicit caller(g_queue_event& queue) : q(queue) {
        own.init(false, false);
        go.init(false, false);
        worker = std::thread([this] {
            bool first = q.push(&own);
            was_first = first;
            has_turn = true;
            go.wait();
            q.pop(first);
            done = true;
        });
    }

    ~caller() {
        // A caller that never got its turn (a failed test) is let through,
        // so that the failure does not hang the suite.
        if (!has_turn.load()) {
            own.signal();
        }
        go.signal();
        worker.join();
    }

    // Lets it pop and waits until it has.
    bool finish() {
        go.signal();
        return wait_until([this] { return done.load(); });
    }

    bool turn_within(int ms) {
        return wait_until([this] { return has_turn.load(); }, ms);
    }

    // Still waiting for its turn after a while.
    bool still_waiting() {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return !has_turn.load();
    }

    g_queue_event& q;
    g_event own;
    g_event go;
    std::atomic<bool> has_turn{false};
    std::atomic<bool> was_first{false};
    std::atomic<bool> done{false};
    std::thread worker;
};

// Starts a caller and waits until its entry is in the ring, so that callers
// arrive in a known order.
static std::unique_ptr<caller> arrive(g_queue_event& q) {
    uint32_t before = ring_count(q);
    std::unique_ptr<caller> c(new caller(q));
    wait_until([&] { return ring_count(q) == before + 1 || c->has_turn.load(); });
    return c;
}

TEST(PlatformQueueEvent, LoneCallerGoesAheadAndLeavesTheRingEmpty) {
    g_queue_event q;
    g_event own;
    own.init(false, false);

    EXPECT_TRUE(q.push(&own));
    EXPECT_EQ(ring_count(q), 1u);
    q.pop(true);

    EXPECT_EQ(ring_count(q), 0u);
    EXPECT_EQ(own.wait_time(0), ETIMEDOUT);  // nobody signalled it
    q.pop(false);                            // empty ring: nothing happens
    EXPECT_EQ(ring_count(q), 0u);
}

TEST(PlatformQueueEvent, ThreeCallersTakeTurnsAndAFourthArrivingLateGoesAhead) {
    g_queue_event q;

    std::unique_ptr<caller> first = arrive(q);
    ASSERT_TRUE(first->turn_within(2000));
    EXPECT_TRUE(first->was_first.load());

    std::unique_ptr<caller> second = arrive(q);
    std::unique_ptr<caller> third = arrive(q);
    EXPECT_EQ(ring_count(q), 3u);
    EXPECT_TRUE(second->still_waiting());
    EXPECT_TRUE(third->still_waiting());

    ASSERT_TRUE(first->finish());  // pop(true)
    ASSERT_TRUE(second->turn_within(2000));
    EXPECT_FALSE(second->was_first.load());
    EXPECT_TRUE(third->still_waiting());

    ASSERT_TRUE(second->finish());  // pop(false)
    ASSERT_TRUE(third->turn_within(2000));
    EXPECT_FALSE(third->was_first.load());
    EXPECT_EQ(ring_count(q), 0u);

    // The third works with the ring empty: a newcomer goes ahead at once.
    std::unique_ptr<caller> fourth = arrive(q);
    ASSERT_TRUE(fourth->turn_within(2000));
    EXPECT_TRUE(fourth->was_first.load());

    ASSERT_TRUE(third->finish());
    ASSERT_TRUE(fourth->finish());
    EXPECT_EQ(ring_count(q), 0u);
    EXPECT_EQ(fourth->own.wait_time(0), ETIMEDOUT);  // never handed a stray turn
}

struct late_order_case {
    const char* desc;
    bool third_leaves_first;
};

TEST(PlatformQueueEvent, CallerBehindTheLateArrivalGetsItsTurn) {
    // The third was woken (no entry), the fourth went ahead (entry at the
    // tail), a fifth waits behind the fourth. Whoever leaves first, the
    // fifth must get its turn, and only from the fourth.
    const late_order_case cases[] = {
        {"woken caller leaves before the one that went ahead", true},
        {"the one that went ahead leaves first", false},
    };

    for (const late_order_case& c : cases) {
        SCOPED_TRACE(c.desc);
        g_queue_event q;
        std::unique_ptr<caller> first = arrive(q);
        std::unique_ptr<caller> second = arrive(q);
        std::unique_ptr<caller> third = arrive(q);
        ASSERT_TRUE(first->finish());
        ASSERT_TRUE(second->turn_within(2000));
        ASSERT_TRUE(second->finish());
        ASSERT_TRUE(third->turn_within(2000));
        std::unique_ptr<caller> fourth = arrive(q);
        ASSERT_TRUE(fourth->turn_within(2000));
        std::unique_ptr<caller> fifth = arrive(q);
        ASSERT_TRUE(fifth->still_waiting());

        if (c.third_leaves_first) {
            ASSERT_TRUE(third->finish());
            EXPECT_TRUE(fifth->still_waiting());  // the fourth still works
            ASSERT_TRUE(fourth->finish());
        } else {
            ASSERT_TRUE(fourth->finish());
            ASSERT_TRUE(fifth->turn_within(2000));
            ASSERT_TRUE(third->finish());
        }

        ASSERT_TRUE(fifth->turn_within(2000));
        ASSERT_TRUE(fifth->finish());
        EXPECT_EQ(ring_count(q), 0u);
        EXPECT_EQ(fourth->own.wait_time(0), ETIMEDOUT);
    }
}

TEST(PlatformQueueEvent, FullRingHandsTheTurnOnInArrivalOrder) {
    g_queue_event q;
    g_event own[G_QUEUE_EVENT_LENGTH];
    std::atomic<uint32_t> next_turn{0};
    std::atomic<uint32_t> order[G_QUEUE_EVENT_LENGTH];
    std::vector<std::thread> threads;

    // The first caller holds the turn while 63 others line up behind it.
    own[0].init(false, false);
    ASSERT_TRUE(q.push(&own[0]));
    for (uint32_t i = 1; i < G_QUEUE_EVENT_LENGTH; i++) {
        own[i].init(false, false);
        threads.emplace_back([&, i] {
            bool first = q.push(&own[i]);
            order[i] = next_turn++;
            q.pop(first);
        });
        ASSERT_TRUE(wait_until([&] { return ring_count(q) == i + 1; }));
    }
    EXPECT_TRUE(q.b_full);

    q.pop(true);
    for (std::thread& t : threads) {
        t.join();
    }

    EXPECT_EQ(ring_count(q), 0u);
    for (uint32_t i = 1; i < G_QUEUE_EVENT_LENGTH; i++) {
        EXPECT_EQ(order[i].load(), i - 1) << "caller " << i;
    }
}

TEST(PlatformQueueEvent, ProcessQueueIsReadyBeforeMain) {
    g_event own;
    own.init(false, false);

    EXPECT_TRUE(g_queue.push(&own));
    g_queue.pop(true);
    EXPECT_EQ(ring_count(g_queue), 0u);
}

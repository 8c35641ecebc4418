// With every slot taken, newcomers still get in: idle kept-alive
// connections and slow first requests give way, answers never do.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <thread>
#include <unistd.h>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

class PoolPressure : public ::testing::Test {
protected:
    temp_folder www;
    server_process server;
    int port = 0;

    void start(const std::string& dev) {
        www.write("a.txt", "A");
        www.write("big.bin", pattern_bytes(4 * 1024 * 1024, 7));
        port = free_port();
        ASSERT_TRUE(server.start(port, "root=" + www.path() + " " + dev));
        ASSERT_TRUE(server.wait_for_output("waiting for client connection"));
    }

    // A GET on a new connection, answered within `ms`; its elapsed time.
    long long timed_get(int ms) {
        long long t0 = now_ms();
        client c;
        EXPECT_TRUE(c.connect_to(port));
        EXPECT_TRUE(c.send_all("GET /a.txt HTTP/1.1\r\nHost: t\r\n\r\n"));
        http_response r;
        EXPECT_TRUE(c.read_response(r, false, ms));
        EXPECT_EQ(r.body, "A");
        return now_ms() - t0;
    }
};

TEST_F(PoolPressure, IdleKeptAliveConnectionsGiveWayToANewClient) {
    start("quiet=0");
    std::vector<std::unique_ptr<client>> held;
    int kept = 0;
    for (int i = 0; i < 64; i++) {
        held.emplace_back(new client);
        ASSERT_TRUE(held.back()->connect_to(port));
        ASSERT_TRUE(held.back()->send_all("GET /a.txt HTTP/1.1\r\nHost: t\r\n\r\n"));
        http_response r;
        ASSERT_TRUE(held.back()->read_response(r));
        if (r.header("connection") == "keep-alive") kept++;
    }
    // Nobody waited while they asked: every answer kept its connection.
    EXPECT_EQ(kept, 64);
    ASSERT_TRUE(server.wait_for_output("active 64/64", 5000));
    usleep(400 * 1000);
    EXPECT_LT(timed_get(1000), 1000);
    EXPECT_TRUE(server.wait_for_output(".evict  idle ", 1000)) << server.out();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(PoolPressure, FullPoolOfIdleConnectionsEndsTheLongestIdle) {
    // Keep-alive answers everywhere: only the eviction can make room.
    start("quiet=0");
    std::vector<std::unique_ptr<client>> held;
    // 47 connections that each finished one request and keep their slot,
    // then wait without a second request; 17 silent ones fill the pool.
    for (int i = 0; i < 47; i++) {
        held.emplace_back(new client);
        ASSERT_TRUE(held.back()->connect_to(port));
        ASSERT_TRUE(held.back()->send_all("GET /a.txt HTTP/1.1\r\nHost: t\r\n\r\n"));
        http_response r;
        ASSERT_TRUE(held.back()->read_response(r));
        ASSERT_EQ(r.header("connection"), "keep-alive");
        // The first one must be the longest idle, whatever the scheduler
        // does with the other slots' threads.
        if (i == 0) usleep(100 * 1000);
    }
    // The rest hold their slots with the first byte of a request.
    for (int i = 47; i < 64; i++) {
        held.emplace_back(new client);
        ASSERT_TRUE(held.back()->connect_to(port));
        ASSERT_TRUE(held.back()->send_all("G"));
    }
    ASSERT_TRUE(server.wait_for_output("active 64/64", 5000));
    usleep(400 * 1000);  // past the grace a just-answered connection gets
    EXPECT_LT(timed_get(1000), 1000);
    // The first kept-alive connection has been idle longest.
    EXPECT_TRUE(held[0]->wait_closed(1000));
    EXPECT_TRUE(server.wait_for_output(".evict  idle ", 1000)) << server.out();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(PoolPressure, TricklingFirstRequestsDoNotKeepANewClientOut) {
    start("");
    std::vector<std::unique_ptr<client>> held;
    for (int i = 0; i < 64; i++) {
        held.emplace_back(new client);
        ASSERT_TRUE(held.back()->connect_to(port));
        ASSERT_TRUE(held.back()->send_all("GET /a.txt HTTP/1.1\r\n"));
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            for (auto& c : held)
                c->send_all("X");
            usleep(300 * 1000);
        }
    });
    usleep(500 * 1000);
    for (int i = 0; i < 3; i++)
        EXPECT_LT(timed_get(1000), 1000);
    stop = true;
    trickle.join();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(PoolPressure, AnswerInProgressIsNeverCut) {
    start("quiet=0");
    // 63 connections that sent one byte and one slow reader of a 4 MiB
    // file: when a newcomer arrives, a waiting one gives way, never the
    // download.
    client download;
    ASSERT_TRUE(download.connect_to(port));
    ASSERT_TRUE(download.send_all("GET /big.bin HTTP/1.1\r\nHost: t\r\n\r\n"));
    usleep(100 * 1000);
    std::vector<std::unique_ptr<client>> held;
    for (int i = 0; i < 63; i++) {
        held.emplace_back(new client);
        ASSERT_TRUE(held.back()->connect_to(port));
        ASSERT_TRUE(held.back()->send_all("G"));
    }
    ASSERT_TRUE(server.wait_for_output("active 64/64", 5000)) << server.out();
    usleep(200 * 1000);
    for (int i = 0; i < 3; i++)
        EXPECT_LT(timed_get(1000), 1000);
    http_response r;
    ASSERT_TRUE(download.read_response(r, false, 10000));
    EXPECT_EQ(r.body.size(), 4u * 1024 * 1024);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(PoolPressure, ClientsThatStopReadingLoseTheirSlotsAfterTheSendLimit) {
    start("send_ms=300 quiet=0");
    // Larger than what the socket buffers of both ends can hold.
    www.write("huge.bin", pattern_bytes(32 * 1024 * 1024, 3));
    // Every slot busy with an answer that its client never takes: the
    // watch may not end an answer, so only the send limit frees them.
    std::vector<std::unique_ptr<client>> stalled;
    for (int i = 0; i < 64; i++) {
        stalled.emplace_back(new client);
        ASSERT_TRUE(stalled.back()->connect_to(port));
        ASSERT_TRUE(stalled.back()->send_all("GET /huge.bin HTTP/1.1\r\nHost: t\r\n\r\n"));
    }
    EXPECT_LT(timed_get(3000), 3000);
    // Each of them ended, not only the one the newcomer needed.
    EXPECT_TRUE(server.wait_for_count(".fin ", 65, 5000)) << server.out();
    EXPECT_LT(timed_get(1000), 1000);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace

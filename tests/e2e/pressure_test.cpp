// With every slot taken, newcomers still get in: idle kept-alive
// connections, slow first requests and answers whose clients have all but
// stopped reading give way; answers taken at a fair rate never do.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

// A download by a client whose receive buffer is small, set before it
// connects, so that what the server sees acknowledged follows what the
// client reads.
struct download {
    int fd = -1;
    std::string data;  // header and body so far
    size_t want = 0;   // header and body in full, once the header is in
    bool b_failed = false;

    ~download() {
        if (fd >= 0) ::close(fd);
    }
    bool start(int port, const std::string& path, int rcvbuf, bool b_close = false) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t) port);
        if (connect(fd, (sockaddr*) &a, sizeof(a)) != 0) return false;
        std::string req = "GET " + path + " HTTP/1.1\r\nHost: t\r\n" +
                          (b_close ? "Connection: close\r\n" : "") + "\r\n";
        return send(fd, req.data(), req.size(), MSG_NOSIGNAL) == (ssize_t) req.size();
    }
    bool done() const { return b_failed || (want != 0 && data.size() >= want); }
    // Reads at most `budget` bytes without blocking; the bytes read.
    size_t read_some(size_t budget) {
        char buf[65536];
        size_t got = 0;
        while (got < budget && !done()) {
            size_t n = budget - got < sizeof(buf) ? budget - got : sizeof(buf);
            ssize_t r = recv(fd, buf, n, MSG_DONTWAIT);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                b_failed = true;
                break;
            }
            if (r < 0) break;
            data.append(buf, (size_t) r);
            got += (size_t) r;
            if (want == 0) {
                size_t end = data.find("\r\n\r\n");
                size_t at = data.find("Content-Length: ");
                if (end != std::string::npos && at != std::string::npos && at < end)
                    want = end + 4 + std::stoul(data.substr(at + 16));
            }
        }
        return got;
    }
    std::string body() const {
        size_t end = data.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : data.substr(end + 4);
    }
};

// Reads `n` bytes of a download (fewer when it ends) as fast as they come,
// for at most `timeout_ms`; the bytes read.
size_t read_burst(download& d, size_t n, int timeout_ms) {
    const long long end = now_ms() + timeout_ms;
    size_t got = 0;
    while (got < n && !d.done() && now_ms() < end) {
        struct pollfd p = {d.fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) got += d.read_some(n - got);
    }
    return got;
}

// Reads every download at `bps` bytes a second each, evenly, until all
// are done or `stop` is set, from a thread of its own.
class paced_readers {
public:
    paced_readers(std::vector<std::unique_ptr<download>>& d, size_t bps)
        : downloads(d), rate(bps), thread([this] { run(); }) {}
    ~paced_readers() { finish(); }
    void finish() {
        b_stop = true;
        if (thread.joinable()) thread.join();
    }
    bool all_done() const { return b_all_done; }

private:
    std::vector<std::unique_ptr<download>>& downloads;
    size_t rate;
    std::atomic<bool> b_stop{false};
    std::atomic<bool> b_all_done{false};
    std::thread thread;

    void run() {
        long long t0 = now_ms();
        std::vector<size_t> taken(downloads.size(), 0);
        while (!b_stop) {
            // What each may have read by now: a late tick catches up, so
            // the rate over any second stays near `rate`.
            size_t allowed = (size_t) ((now_ms() - t0) * (long long) rate / 1000);
            bool all = true;
            for (size_t i = 0; i < downloads.size(); i++) {
                if (downloads[i]->done()) continue;
                all = false;
                if (allowed > taken[i]) taken[i] += downloads[i]->read_some(allowed - taken[i]);
            }
            if (all) {
                b_all_done = true;
                return;
            }
            usleep(5 * 1000);
        }
    }
};

class PoolPressure : public ::testing::Test {
protected:
    temp_folder www;
    server_process server;
    int port = 0;

    // dev: developer words; config: configuration lines before them.
    void start(const std::string& dev, const std::string& config = "") {
        www.write("a.txt", "A");
        www.write("big.bin", pattern_bytes(4 * 1024 * 1024, 7));
        port = free_port();
        ASSERT_TRUE(server.start(port, "root=" + www.path() + " " + dev, {}, config));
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

    // A pool of four (started with connections=4): three steady readers of
    // big.bin, which the rules never cut, and the download `d` of `path`
    // through a 64 KiB receive buffer; then `newcomer` asks and waits for a
    // slot.
    std::vector<std::unique_ptr<download>> steady;
    std::unique_ptr<paced_readers> steady_readers;
    void fill_four_slots(download& d, const std::string& path, client& newcomer) {
        for (int i = 0; i < 3; i++) {
            steady.emplace_back(new download);
            ASSERT_TRUE(steady.back()->start(port, "/big.bin", 16384));
        }
        steady_readers.reset(new paced_readers(steady, 64 * 1024));
        ASSERT_TRUE(d.start(port, path, 65536));
        ASSERT_TRUE(server.wait_for_output("active 04/04", 5000)) << server.out();
        ASSERT_TRUE(newcomer.connect_to(port));
        ASSERT_TRUE(newcomer.send_all("GET /a.txt HTTP/1.1\r\nHost: t\r\n\r\n"));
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
    // No floor rate: only the send limit can end these answers.
    start("send_ms=300 floor_bps=0 quiet=0");
    // Larger than what the socket buffers of both ends can hold.
    www.write("huge.bin", pattern_bytes(32 * 1024 * 1024, 3));
    // Every slot busy with an answer that its client never takes.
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

TEST_F(PoolPressure, NonReadingClientsOfALargeAnswerLetANewcomerInWithinASecond) {
    // A send limit far beyond the test: only the floor rate can free them.
    start("rate_window_ms=300 send_ms=600000 quiet=0");
    std::vector<std::unique_ptr<download>> stalled;
    for (int i = 0; i < 64; i++) {
        stalled.emplace_back(new download);
        ASSERT_TRUE(stalled.back()->start(port, "/big.bin", 4096));
    }
    ASSERT_TRUE(server.wait_for_output("active 64/64", 5000)) << server.out();
    // Past one window of measuring (and the few KiB each took at first).
    usleep(800 * 1000);
    for (int i = 0; i < 3; i++)
        EXPECT_LT(timed_get(1000), 1000);
    EXPECT_TRUE(server.wait_for_output(".evict  slow answer ", 1000)) << server.out();
    // One answer ended per newcomer, not the pool.
    EXPECT_FALSE(server.wait_for_count(".evict  ", 10, 200)) << server.out();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(PoolPressure, SteadyReadersAboveTheFloorAreNeverCut) {
    // 64 clients read 1.5 MiB each at 384 KiB/s, far above a 4 KiB/s
    // floor, while a newcomer waits for a slot the whole time. The file is
    // larger than the socket's send buffer, so each answer holds its slot
    // until its client has taken most of it.
    start("floor_bps=4096 quiet=0");
    const std::string file = pattern_bytes(1536 * 1024, 11);
    www.write("mid.bin", file);
    std::vector<std::unique_ptr<download>> honest;
    for (int i = 0; i < 64; i++) {
        honest.emplace_back(new download);
        ASSERT_TRUE(honest.back()->start(port, "/mid.bin", 16384));
    }
    paced_readers readers(honest, 384 * 1024);
    ASSERT_TRUE(server.wait_for_output("active 64/64", 5000)) << server.out();
    // Answered once a download is over, never by ending one.
    timed_get(30000);
    for (int i = 0; i < 3000 && !readers.all_done(); i++)
        usleep(10 * 1000);
    readers.finish();
    for (auto& d : honest) {
        EXPECT_FALSE(d->b_failed);
        EXPECT_TRUE(d->body() == file) << d->data.size() << " bytes";
    }
    // A finished download's kept-alive connection may give way; no answer does.
    EXPECT_EQ(server.out().find(".evict  slow answer"), std::string::npos) << server.out();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(PoolPressure, HonestClientsBesideASlowReadAttackAreNotTheOnesCut) {
    start("rate_window_ms=500 floor_bps=4096 send_ms=600000 quiet=0");
    const std::string file = pattern_bytes(1536 * 1024, 13);
    www.write("mid.bin", file);
    // 16 honest clients at 384 KiB/s beside 48 that never read. The honest
    // ones close after their answer, so that no kept-alive slot of theirs
    // offers itself to the newcomers before the attackers' do.
    std::vector<std::unique_ptr<download>> honest, attack;
    for (int i = 0; i < 16; i++) {
        honest.emplace_back(new download);
        ASSERT_TRUE(honest.back()->start(port, "/mid.bin", 16384, true));
    }
    paced_readers readers(honest, 384 * 1024);
    for (int i = 0; i < 48; i++) {
        attack.emplace_back(new download);
        ASSERT_TRUE(attack.back()->start(port, "/big.bin", 4096));
    }
    ASSERT_TRUE(server.wait_for_output("active 64/64", 5000)) << server.out();
    usleep(1200 * 1000);  // past one window of measuring
    for (int i = 0; i < 4; i++)
        EXPECT_LT(timed_get(1000), 1000);
    EXPECT_TRUE(server.wait_for_output(".evict  slow answer ", 1000)) << server.out();
    for (int i = 0; i < 3000 && !readers.all_done(); i++)
        usleep(10 * 1000);
    readers.finish();
    for (auto& d : honest) {
        EXPECT_FALSE(d->b_failed);
        EXPECT_TRUE(d->body() == file) << d->data.size() << " bytes";
    }
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(PoolPressure, ReadersAcknowledgingInBurstsAreNotCutEarlyInTheirAnswer) {
    // On loopback a segment is 64 KiB, and a client with a 64 KiB receive
    // buffer that reads 100 KiB/s reopens its window, and so acknowledges,
    // only every 0.6 s or so after its first window's worth. Judged over
    // less than that early in its answer it would look stalled; the window
    // must cover a gap between bursts.
    start("send_ms=600000 quiet=0");
    const std::string file = pattern_bytes(4 * 1024 * 1024, 7);  // big.bin
    std::vector<std::unique_ptr<download>> bursty, steady;
    for (int i = 0; i < 16; i++) {
        bursty.emplace_back(new download);
        ASSERT_TRUE(bursty.back()->start(port, "/big.bin", 65536, true));
    }
    std::unique_ptr<paced_readers> readers(new paced_readers(bursty, 100 * 1024));
    // The other slots read steadily, acknowledging a few KiB at a time.
    for (int i = 0; i < 48; i++) {
        steady.emplace_back(new download);
        ASSERT_TRUE(steady.back()->start(port, "/big.bin", 4096));
    }
    paced_readers steady_readers(steady, 64 * 1024);
    ASSERT_TRUE(server.wait_for_output("active 64/64", 5000)) << server.out();
    // A newcomer waits while the answers are young; nobody may give way.
    usleep(300 * 1000);
    client newcomer;
    ASSERT_TRUE(newcomer.connect_to(port));
    ASSERT_TRUE(newcomer.send_all("GET /a.txt HTTP/1.1\r\nHost: t\r\n\r\n"));
    usleep(1500 * 1000);
    EXPECT_EQ(server.out().find(".evict  slow answer"), std::string::npos) << server.out();
    // The rest as fast as the bursty clients can take it.
    readers->finish();
    readers.reset(new paced_readers(bursty, 256 * 1024 * 1024));
    for (int i = 0; i < 3000 && !readers->all_done(); i++)
        usleep(10 * 1000);
    readers->finish();
    for (auto& d : bursty) {
        EXPECT_FALSE(d->b_failed);
        EXPECT_TRUE(d->body() == file) << d->data.size() << " bytes";
    }
    steady_readers.finish();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// A media player or a rate-limited download tool reads a lot at once and
// then nothing for seconds. With the pool full and a newcomer waiting the
// whole time, such a reader keeps its answer: what it took over the span
// says it reads, however long its pauses.
TEST_F(PoolPressure, AReaderThatPausesBetweenBurstsKeepsItsAnswer) {
    start("connections=4 send_ms=600000 quiet=0");
    const std::string file = pattern_bytes(6 * 1024 * 1024, 17);
    www.write("movie.bin", file);
    download player;
    client newcomer;
    ASSERT_NO_FATAL_FAILURE(fill_four_slots(player, "/movie.bin", newcomer));
    // 2 MB as fast as it comes, then 2.5 s of nothing, to the end.
    while (!player.done()) {
        read_burst(player, 2 * 1000 * 1000, 20000);
        if (!player.done()) usleep(2500 * 1000);
    }
    EXPECT_FALSE(player.b_failed) << player.data.size() << " bytes; " << server.out();
    EXPECT_TRUE(player.body() == file) << player.data.size() << " bytes";
    EXPECT_EQ(server.out().find(".evict  slow answer"), std::string::npos) << server.out();
    // The newcomer got the player's slot once its answer was done.
    http_response r;
    ASSERT_TRUE(newcomer.read_response(r, false, 10000)) << server.out();
    EXPECT_EQ(r.body, "A");
    steady_readers->finish();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// A client that took a burst and then stopped is cut under pressure once
// the span has passed without a floor's worth, and not before.
TEST_F(PoolPressure, AReaderThatStopsAfterABurstLosesItsAnswerOnceTheSpanHasPassed) {
    // Longer than two windows: below the floor over those alone, it would
    // go sooner.
    start("connections=4 rate_span_ms=3000 send_ms=600000 quiet=0");
    download stopped;
    client newcomer;
    ASSERT_NO_FATAL_FAILURE(fill_four_slots(stopped, "/big.bin", newcomer));
    ASSERT_EQ(read_burst(stopped, 1024 * 1024, 10000), 1024u * 1024);
    const long long stopped_at = now_ms();
    http_response r;
    ASSERT_TRUE(newcomer.read_response(r, false, 10000)) << server.out();
    EXPECT_EQ(r.body, "A");
    // Its kernel may take a last buffer's worth after the client stops,
    // which only makes the cut later.
    EXPECT_GE(now_ms() - stopped_at, 3000 - 100);
    EXPECT_TRUE(server.wait_for_output(".evict  slow answer ", 1000)) << server.out();
    read_burst(stopped, SIZE_MAX, 5000);
    EXPECT_TRUE(stopped.b_failed) << stopped.data.size() << " bytes";
    steady_readers->finish();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(PoolPressure, SilentConnectionsDoNotOccupySlots) {
    start("quiet=0");
    // Far more than the slots, each connected and silent.
    std::vector<std::unique_ptr<client>> silent;
    for (int i = 0; i < 200; i++) {
        silent.emplace_back(new client);
        ASSERT_TRUE(silent.back()->connect_to(port));
    }
    usleep(200 * 1000);
    EXPECT_LT(timed_get(1000), 1000);
    EXPECT_LT(timed_get(1000), 1000);
    // Only the two newcomers were ever accepted.
    EXPECT_FALSE(server.wait_for_count("SYN from", 3, 300)) << server.out();
    // A silent one that speaks at last is taken in and answered.
    ASSERT_TRUE(silent[0]->send_all("GET /a.txt HTTP/1.1\r\nHost: t\r\n\r\n"));
    http_response r;
    ASSERT_TRUE(silent[0]->read_response(r, false, 2000));
    EXPECT_EQ(r.body, "A");
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace

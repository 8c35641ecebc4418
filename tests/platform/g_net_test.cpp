#include "platform/g_net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "tests/platform/wait_until.h"

namespace {

// A connected loopback pair whose reading side has a small receive buffer,
// so that bytes can be held back from the peer's acknowledgement.
struct tcp_pair {
    int server = -1;
    int client = -1;

    bool open() {
        int lis = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (bind(lis, (sockaddr*) &a, sizeof(a)) != 0 || listen(lis, 1) != 0 ||
            getsockname(lis, (sockaddr*) &a, &len) != 0) {
            ::close(lis);
            return false;
        }
        client = socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        if (connect(client, (sockaddr*) &a, sizeof(a)) != 0) {
            ::close(lis);
            return false;
        }
        server = accept(lis, nullptr, nullptr);
        ::close(lis);
        return server >= 0;
    }
    ~tcp_pair() {
        if (server >= 0) ::close(server);
        if (client >= 0) ::close(client);
    }
};

uint64_t acked(int so) {
    uint64_t n = ~0ull;
    if (g_net_acked_bytes(so, &n) != 0) return ~0ull;
    return n;
}

}  // namespace

TEST(Net, AckedBytesCountWhatThePeerTookNotWhatSendTook) {
    tcp_pair p;
    ASSERT_TRUE(p.open());
    EXPECT_EQ(acked(p.server), 0u);

    std::vector<char> block(1000, 'x');
    ASSERT_EQ(send(p.server, block.data(), block.size(), 0), (ssize_t) block.size());
    EXPECT_TRUE(wait_until([&] { return acked(p.server) == 1000; }));

    // A peer that stops reading: send keeps taking bytes into the buffers,
    // the acknowledged count stops near what fits the peer's window.
    std::vector<char> big(1 << 20, 'y');
    ssize_t taken = send(p.server, big.data(), big.size(), MSG_DONTWAIT);
    ASSERT_GT(taken, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    uint64_t stalled = acked(p.server);
    EXPECT_LT(stalled, 1000u + (uint64_t) taken);
    // What is not acknowledged is what the kernel still holds (read twice,
    // so asked until both readings are of one moment).
    EXPECT_TRUE(wait_until([&] {
        uint64_t unacked = 0;
        return g_net_unacked_bytes(p.server, &unacked) == 0 &&
               acked(p.server) + unacked == 1000u + (uint64_t) taken;
    }));

    // Reading everything lets the count catch up with what was sent.
    std::vector<char> sink(65536);
    uint64_t want = 1000 + (uint64_t) taken, got = 0;
    EXPECT_TRUE(wait_until(
        [&] {
            ssize_t n = recv(p.client, sink.data(), sink.size(), MSG_DONTWAIT);
            if (n > 0) got += (uint64_t) n;
            return got == want && acked(p.server) == want;
        },
        5000));
    uint64_t unacked_after = ~0ull;
    EXPECT_EQ(g_net_unacked_bytes(p.server, &unacked_after), 0);
    EXPECT_EQ(unacked_after, 0u);
}

// A listening socket on loopback with its port in *port.
static int listener(int* port) {
    int lis = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(lis, (sockaddr*) &a, sizeof(a)) != 0 || listen(lis, 16) != 0 ||
        getsockname(lis, (sockaddr*) &a, &len) != 0) {
        ::close(lis);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return lis;
}

static int connect_to(int port) {
    int so = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t) port);
    if (connect(so, (sockaddr*) &a, sizeof(a)) != 0) {
        ::close(so);
        return -1;
    }
    return so;
}

TEST(Net, DeferredAcceptHandsOverOnlyConnectionsThatSpoke) {
    int port = 0;
    int lis = listener(&port);
    ASSERT_GE(lis, 0);
    int r = g_net_defer_accept(lis, 30000);
    if (r == -1) {
        ::close(lis);
        GTEST_SKIP() << "the host cannot defer accepting";
    }
    ASSERT_EQ(r, 0);
    int silent = connect_to(port);
    int speaker = connect_to(port);
    ASSERT_GE(silent, 0);
    ASSERT_GE(speaker, 0);
    // The silent one is connected on its side, yet never offered.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_net_pending_connections(lis), 0);
    ASSERT_EQ(send(speaker, "G", 1, 0), 1);
    EXPECT_TRUE(wait_until([&] { return g_net_pending_connections(lis) == 1; }));
    int got = accept(lis, nullptr, nullptr);
    ASSERT_GE(got, 0);
    char c = 0;
    EXPECT_EQ(recv(got, &c, 1, MSG_DONTWAIT), 1);
    EXPECT_EQ(c, 'G');
    EXPECT_EQ(g_net_pending_connections(lis), 0);
    ::close(got);
    ::close(silent);
    ::close(speaker);
    ::close(lis);
}

TEST(Net, AbortOnCloseDropsWhatThePeerHasNotTaken) {
    tcp_pair p;
    ASSERT_TRUE(p.open());
    std::vector<char> big(1 << 20, 'z');
    ASSERT_GT(send(p.server, big.data(), big.size(), MSG_DONTWAIT), 0);
    ASSERT_EQ(g_net_abort_on_close(p.server), 0);
    ::close(p.server);
    p.server = -1;
    // The peer reads what had arrived, then the reset instead of the rest.
    std::vector<char> sink(65536);
    int error = 0;
    size_t got = 0;
    EXPECT_TRUE(wait_until([&] {
        ssize_t n = recv(p.client, sink.data(), sink.size(), MSG_DONTWAIT);
        if (n > 0) got += (size_t) n;
        if (n == 0) error = -1;
        if (n < 0 && errno != EAGAIN) error = errno;
        return error != 0;
    }));
    EXPECT_EQ(error, ECONNRESET);
    EXPECT_LT(got, big.size());
}

TEST(Net, AcceptErrorsOfOneConnectionAreTransient) {
    struct row {
        int error;
        bool transient;
    } rows[] = {{ECONNABORTED, true}, {ECONNRESET, true}, {EINTR, true},   {EMFILE, false},
                {ENFILE, false},      {EBADF, false},     {EINVAL, false}, {ENOBUFS, false}};
    for (const row& r : rows) {
        EXPECT_EQ(g_net_accept_error_is_transient(r.error), r.transient) << r.error;
    }
}

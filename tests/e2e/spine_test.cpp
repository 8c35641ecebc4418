// The server starts, holds its 64 slots, closes idle connections on time,
// and stops cleanly.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <climits>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/opensslv.h>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

// What the server prints first: the TLS library's version as it creates
// its context. Its output is a file here, so no screen is cleared before.
const std::string opening = std::string(OPENSSL_VERSION_TEXT) + "\n";

// The line a server started as root without a user prints before it binds.
std::string as_root_line(const server_process& server) {
    if (geteuid() != 0) return "";
    return ":: requests are served as root: user=NAME in " + server.dir() +
           "/quorvalen.ini serves them as NAME\n";
}

// This host's name, empty when there is none.
std::string host_name() {
    char name[HOST_NAME_MAX + 1];
    if (gethostname(name, sizeof(name)) != 0) return "";
    name[sizeof(name) - 1] = '\0';
    return name;
}

// The block a server on every address prints once it listens: the URLs to
// open are the loopback address and the host's name.
std::string start_lines(int port) {
    const std::string p = std::to_string(port);
    std::string lines = ":: bind(" + all_addresses() + ":" + p +
                        ")  HTTP  max connections: 64\n:: waiting for client connection...\n"
                        ":: open http://127.0.0.1:" +
                        p + "/\n";
    if (!host_name().empty()) lines += ":: open http://" + host_name() + ":" + p + "/\n";
    return lines + "\n";
}

TEST(ServerStart, BindsPrintsStartLinesAndReportsTheMemoryBlock) {
    server_process server;
    int port = free_port();
    ASSERT_TRUE(server.start(port, ""));
    ASSERT_TRUE(server.wait_for_output(start_lines(port))) << server.out();
    EXPECT_EQ(server.out(), opening + as_root_line(server) + start_lines(port));
    // 64 slots of 512 KiB + 64 KiB + 16 KiB: 19 units of 2 MiB.
    EXPECT_EQ(server.err().rfind(":: page size   2 MB  :: align   38 MB RAM at: 0x", 0), 0u)
        << server.err();

    client c;
    ASSERT_TRUE(c.connect_to(port));
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(ServerStart, SecondInstanceOnTakenPortSaysThePortIsInUseAndExitsOne) {
    server_process first, second;
    int port = free_port();
    ASSERT_TRUE(first.start(port, ""));
    ASSERT_TRUE(first.wait_for_output("waiting for client connection"));

    ASSERT_TRUE(second.start(port, ""));
    EXPECT_EQ(second.wait_exit(5000), 1);
    EXPECT_EQ(second.out(), opening + as_root_line(second) + "!! cannot listen on " +
                                all_addresses() + ":" + std::to_string(port) +
                                ": the port is in use by another program\n   bind: " +
                                strerror(EADDRINUSE) + " (EADDRINUSE)\n\n");

    // The first one still serves.
    client c;
    EXPECT_TRUE(c.connect_to(port));
    EXPECT_EQ(first.stop(SIGTERM), 0);
}

// The parameter is the number of the signal to send.
class ServerStop : public ::testing::TestWithParam<int> {};

TEST_P(ServerStop, StopSignalPrintsStoppingAndExitsZero) {
    server_process server;
    int port = free_port();
    ASSERT_TRUE(server.start(port, ""));
    ASSERT_TRUE(server.wait_for_output(start_lines(port))) << server.out();
    EXPECT_EQ(server.stop(GetParam()), 0);
    EXPECT_EQ(server.out(), opening + as_root_line(server) + start_lines(port) + "stopping...\n\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerStop, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Replaces the default index in the test names, which may hold only
                             // letters, digits and underscores.
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

TEST(ServerStop, StopsWhileConnectionsAreOpen) {
    server_process server;
    int port = free_port();
    ASSERT_TRUE(server.start(port, "quiet=0"));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection"));
    client a, b;
    // A byte each: a connection that has sent nothing is not accepted.
    ASSERT_TRUE(a.connect_to(port));
    ASSERT_TRUE(a.send_all("G"));
    ASSERT_TRUE(b.connect_to(port));
    ASSERT_TRUE(b.send_all("G"));
    ASSERT_TRUE(server.wait_for_count("SYN from 127.0.0.1", 2));
    long long t0 = now_ms();
    EXPECT_EQ(server.stop(SIGTERM), 0);
    EXPECT_LT(now_ms() - t0, 3000);
    EXPECT_TRUE(a.wait_closed(1000));
    EXPECT_TRUE(b.wait_closed(1000));
}

TEST(ConnectionLimits, ConnectionThatFallsSilentAfterOneByteIsClosedAfterOneReceiveTimeout) {
    server_process server;
    int port = free_port();
    ASSERT_TRUE(
        server.start(port, "", {}, "timeout_detect=0.3\r\ntimeout_request=0.7\r\nquiet=0\r\n"));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection"));

    // One byte gets the connection accepted and read as plain HTTP at once
    // (too short for a TLS hello); then only the request wait runs.
    client c;
    ASSERT_TRUE(c.connect_to(port));
    long long t0 = now_ms();
    ASSERT_TRUE(c.send_all("G"));
    ASSERT_TRUE(c.wait_closed(5000));
    long long elapsed = now_ms() - t0;
    EXPECT_GE(elapsed, 650);
    EXPECT_LT(elapsed, 2500);
    ASSERT_TRUE(server.wait_for_output(".fin  active 00/64\n"));
    std::string out = server.out();
    EXPECT_NE(out.find("\r:: SYN from 127.0.0.1:"), std::string::npos) << out;
    EXPECT_NE(out.find("active 01/64  HTTP\n"), std::string::npos) << out;
    EXPECT_NE(out.find(".fin  active 00/64\n"), std::string::npos) << out;
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(ConnectionLimits, QuietServerPrintsNoConnectionLines) {
    server_process server;
    int port = free_port();
    ASSERT_TRUE(server.start(port, "detect_ms=100 request_ms=100"));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection"));
    client c;
    ASSERT_TRUE(c.connect_to(port));
    ASSERT_TRUE(c.send_all("G"));
    ASSERT_TRUE(c.wait_closed(3000));
    EXPECT_EQ(server.stop(SIGTERM), 0);
    EXPECT_EQ(server.out().find("SYN"), std::string::npos);
}

TEST(ConnectionLimits, SixtyFourConnectionsAreServedAtOnceAndTheNextEndsTheOldestWait) {
    server_process server;
    int port = free_port();
    ASSERT_TRUE(server.start(port, "detect_ms=10000 request_ms=10000 quiet=0"));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection"));

    std::vector<std::unique_ptr<client>> held;
    for (int i = 0; i < 64; i++) {
        held.emplace_back(new client);
        ASSERT_TRUE(held.back()->connect_to(port));
        // The start of a request: only a connection that spoke is accepted.
        ASSERT_TRUE(held.back()->send_all("G"));
        if (i == 0) usleep(50 * 1000);  // the first one has waited longest
    }
    ASSERT_TRUE(server.wait_for_output("active 64/64", 5000)) << server.out();
    EXPECT_FALSE(server.wait_for_count("SYN from", 65, 200)) << "a 65th slot accepted";

    // A 65th client is let in at once by ending the connection that has
    // waited longest for its first request.
    client extra;
    ASSERT_TRUE(extra.connect_to(port));
    ASSERT_TRUE(extra.send_all("G"));
    ASSERT_TRUE(server.wait_for_count("SYN from", 65, 1000)) << server.out();
    EXPECT_TRUE(held[0]->wait_closed(1000));
    EXPECT_TRUE(server.wait_for_output(".evict  first request ", 1000)) << server.out();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace

// A file the real binary cannot open for want of a descriptor: 503 with
// Retry-After, one console line however often it happens, and the file
// served again once descriptors are back.
//
// The server is made to run out at the one point that matters, the file's
// open, and never at accept, whose EMFILE it takes for a broken listening
// socket. Idle, it holds a set of descriptors that a request leaves as it
// found them: the access log is off, and nothing but the accepted socket
// and the file is opened per request. Linux gives a thread that waits in
// accept the number of its connection's descriptor when it begins to wait
// (the lowest free one, which /proc does not show until a connection
// comes), and refuses that number there when it is at or above the soft
// limit. With one connection slot there is one such thread, and after the
// warm-up request it waits holding the idle set's first free number. The
// limit, lowered through prlimit on the server's pid, is the second free
// number: the connection takes the first, the file's open finds none below
// the limit, and the accept after the answer finds the first free again.
// (With many slots each waiting thread would hold a number taken before the
// limit was lowered; one whose number is above it could not wait again.)
// Each request starts only once the server's descriptors are the idle set
// again, a state read from /proc, not a guess at a time.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <sys/resource.h>

#include "tests/e2e/e2e_support.h"
#include "tests/platform/fd_limit.h"
#include "tests/platform/wait_until.h"

using namespace e2e;

namespace {

const char* const line_503 =
    ", answered 503 Service Unavailable (this error is shown once a minute)";

TEST(OpenErrors, NoDescriptorLeftIs503WithOneLineThenServedAgain) {
    temp_folder www;
    www.write("a.txt", "hello");
    const int port = free_port();
    server_process server;
    ASSERT_TRUE(server.start(port, "root=" + www.path() + " connections=1"));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection"));
    ASSERT_NE(std::string::npos, server.out().find("max connections: 1\n"));
    const int pid = server.pid();
    const std::set<int> idle = open_descriptors(pid);
    ASSERT_FALSE(idle.empty());
    auto back_to_idle = [&] {
        return wait_until([&] { return open_descriptors(pid) == idle; }, 15000);
    };

    // A request leaves no descriptor behind, and its slot waits again
    // holding the first free number.
    EXPECT_EQ(200, fetch(port, "/a.txt").status);
    ASSERT_TRUE(back_to_idle()) << "a request left a descriptor open";

    struct rlimit saved;
    ASSERT_EQ(0, prlimit(pid, RLIMIT_NOFILE, nullptr, &saved));
    struct rlimit lowered = saved;
    lowered.rlim_cur = limit_leaving(idle, 1);
    ASSERT_EQ(0, prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr));

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        client c;
        ASSERT_TRUE(c.connect_to(port));
        ASSERT_TRUE(c.send_all("GET /a.txt HTTP/1.1\r\nHost: t\r\nConnection: keep-alive\r\n\r\n"));
        http_response r;
        ASSERT_TRUE(c.read_response(r));
        EXPECT_EQ(503, r.status) << r.head;
        EXPECT_EQ("1", r.header("retry-after"));
        EXPECT_EQ("no-store", r.header("cache-control"));
        EXPECT_FALSE(r.header("date").empty());
        // Closing gives the descriptor back at once.
        EXPECT_EQ("close", r.header("connection"));
        EXPECT_TRUE(c.wait_closed(5000));
        c.close();
        ASSERT_TRUE(back_to_idle());
    }
    // Each line is printed before its answer leaves, so both answers'
    // lines are there by now: one for the two.
    const std::string line = "!! cannot open " + www.path() + "/a.txt" + line_503 +
                             "\n   ^ERROR: " + std::to_string(EMFILE) + ", ";
    const std::string out = server.out();
    size_t lines = 0;
    for (size_t at = out.find(line_503); at != std::string::npos; at = out.find(line_503, at + 1))
        ++lines;
    EXPECT_EQ(1u, lines) << out;
    EXPECT_NE(std::string::npos, out.find(line)) << out;

    ASSERT_EQ(0, prlimit(pid, RLIMIT_NOFILE, &saved, nullptr));
    const http_response again = fetch(port, "/a.txt");
    EXPECT_EQ(200, again.status);
    EXPECT_EQ("hello", again.body);
    EXPECT_EQ(0, server.stop(SIGTERM));
}

}  // namespace

// IPv6 beside IPv4 from the real binary: one socket for both families when
// no address is named, exactly the named address otherwise, IPv6 peers on
// the console, HTTPS and the upgrade for an IPv6 literal, and IPv4 alone
// in a network namespace without IPv6.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/tls/test_certificates.h"

using namespace e2e;

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// True when a TCP connection to `host` (an IPv4 or IPv6 literal) and
// `port` is accepted.
bool reachable(const std::string& host, int port) {
    sockaddr_storage sa{};
    socklen_t length;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&sa);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons((uint16_t) port);
        length = sizeof(*v4);
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons((uint16_t) port);
        length = sizeof(*v6);
    } else {
        return false;
    }
    int so = socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (so < 0) return false;
    // Loopback answers a refusal at once; the limit is for a loaded machine.
    timeval limit{5, 0};
    setsockopt(so, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    bool b_ok = connect(so, (sockaddr*) &sa, length) == 0;
    close(so);
    return b_ok;
}

// The body curl fetches from `url` (-g: brackets are an address, not a
// glob), or "<status N>" when curl fails.
std::string fetch(const std::string& url, const std::string& extra = "") {
    int st = -1;
    std::string body =
        run_command("curl -sS -g --max-time 10 " + extra + " '" + url + "' 2>&1", &st);
    return st == 0 ? body : "<status " + std::to_string(st) + "> " + body;
}

bool host_has_ipv6() {
    return all_addresses() == "[::]";
}

class Ipv6 : public ::testing::Test {
protected:
    static temp_folder* www;
    static temp_folder* pem;
    static bool b_pem;
    static void SetUpTestSuite() {
        www = new temp_folder;
        pem = new temp_folder;
        www->write("page.html", "<html>both families</html>");
        b_pem = make_certificate(pem->path(), "ip", "ec", "IP:::1,IP:127.0.0.1");
    }
    static void TearDownTestSuite() {
        delete www;
        delete pem;
    }

    server_process server;
    int port = 0;

    bool start(const std::string& dev, const std::string& config = "") {
        port = free_port();
        return server.start(port, "root=" + www->path() + " request_ms=3000 " + dev, {}, config) &&
               server.wait_for_output("waiting for client connection", 20000);
    }
    std::string url(const std::string& host, const std::string& scheme = "http") const {
        return scheme + "://" + host + ":" + std::to_string(port) + "/page.html";
    }
};
temp_folder* Ipv6::www = nullptr;
temp_folder* Ipv6::pem = nullptr;
bool Ipv6::b_pem = false;

TEST_F(Ipv6, OneServerAnswersOverBothFamilies) {
    if (!host_has_ipv6()) GTEST_SKIP() << "this host has no IPv6";
    ASSERT_TRUE(start("quiet=0")) << server.out();
    EXPECT_TRUE(has(server.out(), ":: bind([::]:" + std::to_string(port) + ")  HTTP"))
        << server.out();
    // Both families answer; the IPv4 loopback is the one to open.
    EXPECT_TRUE(
        server.wait_for_output("\n:: open http://127.0.0.1:" + std::to_string(port) + "/\n"))
        << server.out();
    EXPECT_EQ(fetch(url("[::1]")), "<html>both families</html>");
    EXPECT_EQ(fetch(url("127.0.0.1")), "<html>both families</html>");
    // Each peer in its own family's form, with its port.
    EXPECT_TRUE(server.wait_for_output("\r:: SYN from [::1]:")) << server.out();
    EXPECT_TRUE(server.wait_for_output("\r:: SYN from 127.0.0.1:")) << server.out();
    EXPECT_FALSE(has(server.out(), "::ffff:")) << "IPv4 peers are shown dotted";
    EXPECT_EQ(server.stop(SIGTERM, 20000), 0);
}

TEST_F(Ipv6, ANamedAddressIsListenedOnExactly) {
    if (!host_has_ipv6()) GTEST_SKIP() << "this host has no IPv6";
    const struct {
        const char* addr;
        const char* shown;
        const char* opened;  // the address of the first URL to open
        bool b_v4, b_v6;
    } rows[] = {
        {"::1", "[::1]", "[::1]", false, true},
        {"[::1]", "[::1]", "[::1]", false, true},
        // A wildcard of IPv6 alone is opened on IPv6's loopback.
        {"::", "[::]", "[::1]", false, true},
        {"[::]", "[::]", "[::1]", false, true},
        {"127.0.0.1", "127.0.0.1", "127.0.0.1", true, false},
        {"0.0.0.0", "0.0.0.0", "127.0.0.1", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.addr);
        server_process one;
        port = free_port();
        ASSERT_TRUE(one.start(port, "root=" + www->path(), {}, "addr=" + std::string(row.addr)));
        ASSERT_TRUE(one.wait_for_output("waiting for client connection", 20000)) << one.out();
        EXPECT_TRUE(
            has(one.out(), ":: bind(" + std::string(row.shown) + ":" + std::to_string(port) + ")"))
            << one.out();
        EXPECT_TRUE(one.wait_for_output("\n:: open http://" + std::string(row.opened) + ":" +
                                        std::to_string(port) + "/\n"))
            << one.out();
        EXPECT_EQ(reachable("127.0.0.1", port), row.b_v4);
        EXPECT_EQ(reachable("::1", port), row.b_v6);
        EXPECT_EQ(one.stop(SIGTERM, 20000), 0);
    }
}

// The key ignores a value that is no address; the developer word does not.
TEST_F(Ipv6, AnAddressThatIsNoneIsRefusedBeforeBinding) {
    for (const char* addr : {"localhost", "[::1]:80", "1.2.3"}) {
        SCOPED_TRACE(addr);
        server_process one;
        ASSERT_TRUE(one.start(free_port(), "root=" + www->path(), {"--addr", addr}));
        EXPECT_EQ(one.wait_exit(20000), 2);
        EXPECT_TRUE(has(one.out() + one.err(),
                        "the address " + std::string(addr) + " is not an IPv4 or IPv6 address\n"))
            << one.out() << one.err();
        EXPECT_FALSE(has(one.out(), ":: bind(")) << one.out();
    }
}

TEST_F(Ipv6, HttpsAndTheUpgradeTakeAnIpv6Literal) {
    if (!host_has_ipv6()) GTEST_SKIP() << "this host has no IPv6";
    ASSERT_TRUE(b_pem) << "openssl could not make the test certificate";
    const std::string pair = "tls_cer=" + pem->path() + "/ip.crt\r\ntls_key=" + pem->path() +
                             "/ip.key\r\nupgrade_https=1\r\n";
    ASSERT_TRUE(start("", pair)) << server.out();
    // TLS shares the port, so https is opened on it beside http.
    EXPECT_TRUE(server.wait_for_output(":: open http://127.0.0.1:" + std::to_string(port) +
                                       "/\n:: open https://127.0.0.1:" + std::to_string(port) +
                                       "/\n"))
        << server.out();
    // Verified against the certificate, whose name is the address itself.
    const std::string ca = "--cacert " + pem->path() + "/ip.crt";
    EXPECT_EQ(fetch(url("[::1]", "https"), ca), "<html>both families</html>");
    EXPECT_EQ(fetch(url("127.0.0.1", "https"), ca), "<html>both families</html>");

    const std::string p = std::to_string(port);
    const struct {
        const char* description;
        std::string host;
        std::string location;  // empty: served as it is
    } rows[] = {
        {"IPv6 literal with a port", "[::1]:" + p, "https://[::1]:" + p + "/page.html?q=1"},
        {"IPv6 literal alone", "[::1]", "https://[::1]/page.html?q=1"},
        {"IPv4 literal", "127.0.0.1:" + p, "https://127.0.0.1:" + p + "/page.html?q=1"},
        {"an address the certificate does not name", "[::2]:" + p, ""},
        {"a name the certificate does not carry", "localhost:" + p, ""},
        {"an unclosed bracket", "[::1:" + p, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        client c;
        http_response r;
        ASSERT_TRUE(c.connect_to(port));
        ASSERT_TRUE(c.send_all("GET /page.html?q=1 HTTP/1.1\r\nHost: " + row.host +
                               "\r\nUpgrade-Insecure-Requests: 1\r\n\r\n"));
        ASSERT_TRUE(c.read_response(r));
        EXPECT_EQ(r.status, row.location.empty() ? 200 : 302) << r.head;
        EXPECT_EQ(r.header("location"), row.location);
    }
}

// A network namespace of its own whose loopback has no IPv6: the server,
// asked for every address, listens on IPv4 alone and says so.
TEST_F(Ipv6, WithoutIpv6TheServerListensOnIpv4Alone) {
    if (geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
    int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(home, 0);
    // This thread alone moves; what it starts (the server, curl) follows it.
    if (unshare(CLONE_NEWNET) != 0) {
        const int error = errno;
        close(home);
        // A container may deny namespaces even to root.
        if (error == EPERM) GTEST_SKIP() << "no network namespace here: " << strerror(error);
        FAIL() << strerror(error);
    }
    int st = -1;
    run_command(
        "ip link set lo up && sysctl -qw net.ipv6.conf.all.disable_ipv6=1 && "
        "sysctl -qw net.ipv6.conf.lo.disable_ipv6=1 2>&1",
        &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(all_addresses(), "0.0.0.0") << "IPv6 is still there";

    ASSERT_TRUE(start("")) << server.out();
    EXPECT_TRUE(has(server.out(), ":: bind(0.0.0.0:" + std::to_string(port) + ")  HTTP"))
        << server.out();
    EXPECT_TRUE(
        server.wait_for_output("\n:: open http://127.0.0.1:" + std::to_string(port) + "/\n"))
        << server.out();
    EXPECT_FALSE(has(server.out(), "!!")) << server.out();
    EXPECT_EQ(fetch(url("127.0.0.1")), "<html>both families</html>");
    EXPECT_FALSE(reachable("::1", port));
    EXPECT_EQ(server.stop(SIGTERM, 20000), 0);

    EXPECT_EQ(setns(home, CLONE_NEWNET), 0) << strerror(errno);
    close(home);
}

}  // namespace

// Listening addresses read from text, and the address text of the console:
// RFC 5952 for IPv6, dotted quads for IPv4 and for IPv4-mapped peers.
#include "platform/g_net_addr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace {

// Rows that parse are turned back into text, so each of them checks both directions. Brackets are
// accepted around an IPv6 address only, and text with its own port is refused because the port is
// a separate argument.
TEST(NetAddr, ParseTakesAddressesOfBothFamiliesAndNothingElse) {
    const struct {
        const char* text;
        int family;  // 0: refused
        const char* shown;
    } rows[] = {
        {"127.0.0.1", AF_INET, "127.0.0.1:8080"},
        {"0.0.0.0", AF_INET, "0.0.0.0:8080"},
        {"::1", AF_INET6, "[::1]:8080"},
        {"[::1]", AF_INET6, "[::1]:8080"},
        {"::", AF_INET6, "[::]:8080"},
        {"[::]", AF_INET6, "[::]:8080"},
        {"2001:DB8:0:0:0:0:0:1", AF_INET6, "[2001:db8::1]:8080"},
        {"::ffff:192.0.2.7", AF_INET6, "192.0.2.7:8080"},
        {"", 0, ""},
        {"localhost", 0, ""},
        {"127.0.0.1:80", 0, ""},
        {"[::1]:80", 0, ""},
        {"[::1", 0, ""},
        {"::1]", 0, ""},
        {"[]", 0, ""},
        {"[127.0.0.1]", 0, ""},
        {"1.2.3", 0, ""},
        {"256.0.0.1", 0, ""},
        {"fe80::1%lo", 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        sockaddr_storage sa;
        // The odd start value shows that a refusal really writes 0 to the length.
        socklen_t length = 99;
        int rc = g_net_addr_parse(row.text, 8080, &sa, &length);
        if (row.family == 0) {
            EXPECT_EQ(rc, EINVAL);
            EXPECT_EQ(length, 0u);
            continue;
        }
        ASSERT_EQ(rc, 0);
        // An IPv4-mapped address stays AF_INET6 in the structure; only its text changes to the
        // dotted quad, without brackets.
        EXPECT_EQ(sa.ss_family, row.family);
        EXPECT_EQ(length, row.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        char text[G_NET_ADDR_TEXT_SIZE];
        EXPECT_EQ(g_net_addr_text((sockaddr*) &sa, text, sizeof(text)), strlen(row.shown));
        EXPECT_STREQ(text, row.shown);
    }
}

// The examples and rules of RFC 5952 section 4, and the edges of the
// longest-run choice.
TEST(NetAddr, Ipv6TextIsTheCanonicalForm) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"::", "::"},
        {"::1", "::1"},
        {"1::", "1::"},
        {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},  // 4.1 leading zeros
        {"2001:db8:0:0:0:0:2:1", "2001:db8::2:1"},                   // 4.2.1 longest run
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},            // 4.2.2 not one field
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},                     // 4.2.3 the longer run
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},               // 4.2.3 the first of two
        {"2001:DB8::AbCd", "2001:db8::abcd"},                        // 4.3 lower case
        {"fe80::", "fe80::"},
        {"0:0:1:0:0:0:0:0", "0:0:1::"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"::102:304", "::102:304"},  // no embedded IPv4 form
        {"::ffff:1.2.3.4", "::ffff:102:304"},
        {"1:0:2:0:3:0:4:0", "1:0:2:0:3:0:4:0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        in6_addr a;
        // The bytes come from inet_pton, so a mistake in the project's own parser cannot hide one
        // in the formatter.
        ASSERT_EQ(inet_pton(AF_INET6, row.in, &a), 1);
        // Eight fields of four digits and seven colons make 39 characters, and the NUL makes 40.
        char text[40];
        EXPECT_EQ(g_net_ip6_text(a.s6_addr, text, sizeof(text)), strlen(row.out));
        EXPECT_STREQ(text, row.out);
    }
}

TEST(NetAddr, TextThatDoesNotFitIsRefusedWhole) {
    in6_addr a;
    ASSERT_EQ(inet_pton(AF_INET6, "2001:db8::1", &a), 1);
    char text[G_NET_ADDR_TEXT_SIZE];
    EXPECT_EQ(g_net_ip6_text(a.s6_addr, text, 11), 0u) << "11 characters and the NUL";
    EXPECT_EQ(g_net_ip6_text(a.s6_addr, text, 12), 11u);

    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = a;
    v6.sin6_port = htons(65535);
    // This is 19 characters, so sizes 0 to 19 have to fail and 20 is the first that works.
    const std::string full = "[2001:db8::1]:65535";
    for (size_t size = 0; size <= full.size(); size++) {
        SCOPED_TRACE(size);
        // Refilled for each size, so the NUL expected in front must come from this very call. With
        // size 0 not even that byte may be written, hence the check below.
        memset(text, 'x', sizeof(text));
        EXPECT_EQ(g_net_addr_text((sockaddr*) &v6, text, size), 0u);
        if (size > 0) {
            EXPECT_EQ(text[0], '\0');
        }
    }
    EXPECT_EQ(g_net_addr_text((sockaddr*) &v6, text, full.size() + 1), full.size());
    EXPECT_EQ(text, full);

    // The longest text there is fits the stated size.
    ASSERT_EQ(inet_pton(AF_INET6, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", &v6.sin6_addr), 1);
    // The port is still 65535: 39 characters of address, two brackets and ":65535" make 47.
    EXPECT_EQ(g_net_addr_text((sockaddr*) &v6, text, sizeof(text)), G_NET_ADDR_TEXT_SIZE - 1);

    sockaddr_storage other{};
    other.ss_family = AF_UNIX;
    EXPECT_EQ(g_net_addr_text((sockaddr*) &other, text, sizeof(text)), 0u);
}

// The start lines name what a browser opens: the loopback address and the
// host's name for a wildcard, the address itself otherwise, the port only
// when it is not the scheme's own.
TEST(NetAddr, OpenLinesNameTheUrlsOfTheListeningAddress) {
    // A row gives one http line per host, followed by an https line for the same host and port
    // when TLS is on. Each scheme drops only its own default port: with TLS on 443 the http line
    // keeps ":443" while the https line has none.
    const struct {
        const char* description;
        const char* addr;  // as addr= names it
        // Matters for "::" here: true shows the IPv4 loopback, false the IPv6 one.
        bool b_dual_stack;
        uint16_t port;
        bool b_tls;
        // Used for wildcard addresses only; an empty name and a null one both leave its lines out.
        const char* host_name;
        const char* lines;
    } rows[] = {
        {"both families: IPv4 loopback and the name", "::", true, 8080, false, "box",
         ":: open http://127.0.0.1:8080/\n:: open http://box:8080/\n"},
        {"IPv6 alone: IPv6 loopback", "::", false, 8080, false, "box",
         ":: open http://[::1]:8080/\n:: open http://box:8080/\n"},
        {"IPv4 wildcard", "0.0.0.0", false, 8080, false, "box",
         ":: open http://127.0.0.1:8080/\n:: open http://box:8080/\n"},
        {"a wildcard without a name", "0.0.0.0", false, 8080, false, "",
         ":: open http://127.0.0.1:8080/\n"},
        {"a wildcard, no name known", "::", true, 8080, false, nullptr,
         ":: open http://127.0.0.1:8080/\n"},
        {"a named IPv4 address, no host name", "192.0.2.1", false, 8080, false, "box",
         ":: open http://192.0.2.1:8080/\n"},
        {"a named IPv6 address in brackets", "2001:db8::1", false, 8080, false, "box",
         ":: open http://[2001:db8::1]:8080/\n"},
        {"port 80 is http's own", "127.0.0.1", false, 80, false, "box",
         ":: open http://127.0.0.1/\n"},
        {"TLS on the same port", "127.0.0.1", false, 8080, true, "box",
         ":: open http://127.0.0.1:8080/\n:: open https://127.0.0.1:8080/\n"},
        {"port 80 with TLS: https names it", "127.0.0.1", false, 80, true, "box",
         ":: open http://127.0.0.1/\n:: open https://127.0.0.1:80/\n"},
        {"port 443 with TLS: http names it", "::1", false, 443, true, "box",
         ":: open http://[::1]:443/\n:: open https://[::1]/\n"},
        {"a wildcard with TLS: both schemes under each", "::", true, 443, true, "box",
         ":: open http://127.0.0.1:443/\n:: open https://127.0.0.1/\n"
         ":: open http://box:443/\n:: open https://box/\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        sockaddr_storage sa;
        socklen_t length;
        ASSERT_EQ(g_net_addr_parse(row.addr, row.port, &sa, &length), 0);
        char out[G_NET_OPEN_LINES_SIZE];
        const size_t n = g_net_open_lines((sockaddr*) &sa, row.b_dual_stack, row.b_tls,
                                          row.host_name, out, sizeof(out));
        EXPECT_EQ(std::string(out), row.lines);
        // The returned length counts the newlines but not the NUL.
        EXPECT_EQ(n, strlen(row.lines));
    }
}

TEST(NetAddr, OpenLinesThatDoNotFitAreRefusedWhole) {
    sockaddr_storage sa;
    socklen_t length;
    ASSERT_EQ(g_net_addr_parse("::", 65535, &sa, &length), 0);
    // The longest name a host has: four lines fill the stated room.
    const std::string name(64, 'n');
    char out[G_NET_OPEN_LINES_SIZE];
    // Without dual stack the hosts are [::1] and the name, each under http and https. The lines
    // take 28, 29, 87 and 88 characters, 232 together.
    const size_t full =
        g_net_open_lines((sockaddr*) &sa, false, true, name.c_str(), out, sizeof(out));
    ASSERT_GT(full, 0u);
    EXPECT_LE(full + 1, sizeof(out));
    // Shorter sizes would have room for some of the lines, yet the result must be 0 and an empty
    // text, never a partial list. At size full only the NUL is lacking.
    for (size_t size = 0; size <= full; size++) {
        SCOPED_TRACE(size);
        memset(out, 'x', sizeof(out));
        EXPECT_EQ(g_net_open_lines((sockaddr*) &sa, false, true, name.c_str(), out, size), 0u);
        if (size > 0) {
            EXPECT_EQ(out[0], '\0');
        }
    }
    EXPECT_EQ(g_net_open_lines((sockaddr*) &sa, false, true, name.c_str(), out, full + 1), full);

    // One URL alone, too.
    char url[32];
    // With a null host the URL carries the address as it stands, so the wildcard is not replaced
    // by loopback as in the open lines. The text has 18 characters and needs 19 bytes.
    EXPECT_EQ(g_net_open_url((sockaddr*) &sa, nullptr, false, url, 18), 0u);
    EXPECT_EQ(g_net_open_url((sockaddr*) &sa, nullptr, false, url, 19), 18u);
    EXPECT_STREQ(url, "http://[::]:65535/");

    sockaddr_storage other{};
    other.ss_family = AF_UNIX;
    // A host name does not help: a family other than IPv4 or IPv6 gives no lines.
    EXPECT_EQ(g_net_open_lines((sockaddr*) &other, false, false, "box", out, sizeof(out)), 0u);
    EXPECT_EQ(g_net_open_url((sockaddr*) &other, nullptr, false, url, sizeof(url)), 0u);
}

}  // namespace

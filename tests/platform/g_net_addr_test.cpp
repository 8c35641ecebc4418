// Listening addresses read from text, and the address text of the console:
// RFC 5952 for IPv6, dotted quads for IPv4 and for IPv4-mapped peers.
#include "platform/g_net_addr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace {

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
        socklen_t length = 99;
        int rc = g_net_addr_parse(row.text, 8080, &sa, &length);
        if (row.family == 0) {
            EXPECT_EQ(rc, EINVAL);
            EXPECT_EQ(length, 0u);
            continue;
        }
        ASSERT_EQ(rc, 0);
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
        ASSERT_EQ(inet_pton(AF_INET6, row.in, &a), 1);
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
    const std::string full = "[2001:db8::1]:65535";
    for (size_t size = 0; size <= full.size(); size++) {
        SCOPED_TRACE(size);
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
    EXPECT_EQ(g_net_addr_text((sockaddr*) &v6, text, sizeof(text)), G_NET_ADDR_TEXT_SIZE - 1);

    sockaddr_storage other{};
    other.ss_family = AF_UNIX;
    EXPECT_EQ(g_net_addr_text((sockaddr*) &other, text, sizeof(text)), 0u);
}

}  // namespace

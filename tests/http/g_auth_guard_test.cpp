#include "http/g_auth_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

g_auth_addr v6(const char* text) {
    sockaddr_in6 sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin6_family = AF_INET6;
    EXPECT_EQ(1, inet_pton(AF_INET6, text, &sa.sin6_addr)) << text;
    return g_auth_addr_of((const sockaddr*) &sa);
}

g_auth_addr v4(const char* text) {
    sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    EXPECT_EQ(1, inet_pton(AF_INET, text, &sa.sin_addr)) << text;
    return g_auth_addr_of((const sockaddr*) &sa);
}

// The i-th address of a documentation range, IPv4 or IPv6 by the parity.
g_auth_addr nth(uint32_t i) {
    g_auth_addr a;
    memset(&a, 0, sizeof(a));
    if (i % 2 == 0) {
        a.bytes[10] = 0xFF;
        a.bytes[11] = 0xFF;
        a.bytes[12] = 10;
        a.bytes[13] = (uint8_t) (i >> 16);
        a.bytes[14] = (uint8_t) (i >> 8);
        a.bytes[15] = (uint8_t) i;
    } else {
        a.bytes[0] = 0x20;
        a.bytes[1] = 0x01;
        a.bytes[2] = 0x0D;
        a.bytes[3] = 0xB8;
        memcpy(a.bytes + 12, &i, sizeof(i));
    }
    return a;
}

bool same(const g_auth_addr& a, const g_auth_addr& b) {
    return memcmp(a.bytes, b.bytes, sizeof(a.bytes)) == 0;
}

class AuthGuard : public ::testing::Test {
protected:
    // Fails `count` times from `addr` at `now_ms` and returns how many of
    // the calls answered true.
    int fail_times(const g_auth_addr& addr, int count, uint64_t now_ms) {
        int reached = 0;
        for (int i = 0; i < count; i++) {
            reached += guard->fail(addr, now_ms) ? 1 : 0;
        }
        return reached;
    }

    // 128 KiB: on the heap.
    std::unique_ptr<g_auth_guard> guard{new g_auth_guard()};
    const g_auth_addr offender = v4("192.0.2.7");
};

TEST_F(AuthGuard, TenthFailureBlocksAndIsToldOnce) {
    for (int i = 0; i < 9; i++) {
        EXPECT_FALSE(guard->fail(offender, 1000 + (uint64_t) i)) << i;
        EXPECT_FALSE(guard->blocked(offender, 1000 + (uint64_t) i)) << i;
    }
    EXPECT_TRUE(guard->fail(offender, 1100));
    EXPECT_TRUE(guard->blocked(offender, 1100));
    // Failures beyond the limit (threads that passed blocked() together).
    EXPECT_EQ(0, fail_times(offender, 5, 1200));
    EXPECT_TRUE(guard->blocked(offender, 1200));
}

TEST_F(AuthGuard, BlockedUntilExactlyTheWindowEnds) {
    ASSERT_EQ(1, fail_times(offender, 10, 5000));
    EXPECT_TRUE(guard->blocked(offender, 5000 + 60000 - 1));
    EXPECT_FALSE(guard->blocked(offender, 5000 + 60000));
    // A clock reading taken before the window began is inside it.
    EXPECT_TRUE(guard->blocked(offender, 4999));

    // A fresh count: nine more do not block, the tenth does and is told.
    const uint64_t next = 5000 + 60000;
    EXPECT_EQ(0, fail_times(offender, 9, next));
    EXPECT_FALSE(guard->blocked(offender, next));
    EXPECT_TRUE(guard->fail(offender, next + 1));
    EXPECT_TRUE(guard->blocked(offender, next + 60000 - 1));
}

TEST_F(AuthGuard, WindowBeginsWithTheFirstFailure) {
    guard->window_ms = 100;
    guard->limit = 3;
    // Two failures, then the window passes: the count starts again.
    EXPECT_EQ(0, fail_times(offender, 2, 0));
    EXPECT_EQ(0, fail_times(offender, 2, 100));
    EXPECT_FALSE(guard->blocked(offender, 150));
    EXPECT_TRUE(guard->fail(offender, 199));
    EXPECT_TRUE(guard->blocked(offender, 199));
    EXPECT_FALSE(guard->blocked(offender, 200));
}

TEST_F(AuthGuard, AddressesAreIndependent) {
    const g_auth_addr other = v4("192.0.2.8");
    const g_auth_addr other6 = v6("2001:db8::7");
    ASSERT_EQ(1, fail_times(offender, 10, 0));
    EXPECT_FALSE(guard->blocked(other, 0));
    EXPECT_FALSE(guard->blocked(other6, 0));
    EXPECT_EQ(0, fail_times(other, 9, 0));
    EXPECT_FALSE(guard->blocked(other, 0));
    EXPECT_TRUE(guard->fail(other, 0));
    EXPECT_FALSE(guard->blocked(other6, 0));
}

TEST_F(AuthGuard, MappedFormIsTheSameAddress) {
    const g_auth_addr mapped = v6("::ffff:192.0.2.7");
    EXPECT_TRUE(same(offender, mapped));
    EXPECT_EQ(0, fail_times(offender, 5, 0));
    EXPECT_EQ(0, fail_times(mapped, 4, 0));
    EXPECT_TRUE(guard->fail(offender, 0));
    EXPECT_TRUE(guard->blocked(mapped, 0));
}

TEST_F(AuthGuard, ResetForgetsEveryAddress) {
    ASSERT_EQ(1, fail_times(offender, 10, 0));
    guard->reset();
    EXPECT_FALSE(guard->blocked(offender, 0));
    EXPECT_EQ(0, fail_times(offender, 9, 0));
    EXPECT_TRUE(guard->fail(offender, 0));
}

// More addresses than slots, before and after an offender: it stays
// blocked, and the table neither grows nor breaks.
TEST_F(AuthGuard, FullTableStillBlocksARecentOffender) {
    const uint32_t crowd = (uint32_t) g_auth_guard::slots * 2 + 100;
    for (uint32_t i = 0; i < crowd; i++) {
        guard->fail(nth(i), 1000 + i / 1000);
    }
    ASSERT_EQ(1, fail_times(offender, 10, 5000));
    EXPECT_TRUE(guard->blocked(offender, 5000));

    // A crowd of single failures after the offender does not free it.
    for (uint32_t i = 0; i < crowd; i++) {
        guard->fail(nth(crowd + i), 6000 + i / 1000);
    }
    EXPECT_TRUE(guard->blocked(offender, 7000));
    EXPECT_FALSE(guard->blocked(offender, 5000 + 60000));
}

TEST_F(AuthGuard, FullTableGivesEndedWindowsAway) {
    guard->limit = 2;
    guard->window_ms = 1000;
    // Offenders on every slot, their windows ending at 1000.
    const uint32_t crowd = (uint32_t) g_auth_guard::slots * 2;
    for (uint32_t i = 0; i < crowd; i++) {
        guard->fail(nth(i), 0);
        guard->fail(nth(i), 0);
    }
    EXPECT_TRUE(guard->blocked(nth(crowd - 1), 999));
    // Later offenders take their places, blocked ones although they are.
    const uint32_t later = (uint32_t) g_auth_guard::slots / 2;
    uint32_t told = 0;
    for (uint32_t i = 0; i < later; i++) {
        guard->fail(nth(crowd + i), 1000);
        told += guard->fail(nth(crowd + i), 1000) ? 1 : 0;
    }
    EXPECT_EQ(later, told);
    uint32_t still = 0;
    for (uint32_t i = 0; i < later; i++) {
        still += guard->blocked(nth(crowd + i), 1999) ? 1 : 0;
    }
    EXPECT_EQ(later, still);
}

TEST_F(AuthGuard, FailuresFromManyAddressesTogetherMakeAStorm) {
    const uint64_t t = 5000000;
    bool began = false;
    // Nine a second from nine addresses, for three seconds: no storm.
    for (uint32_t s = 0; s < 3; s++)
        for (uint32_t i = 0; i < 9; i++)
            guard->fail(nth(s * 9 + i), t + s * 1000 + i, &began);
    EXPECT_FALSE(began);
    EXPECT_FALSE(guard->storm(t + 3000));

    // The tenth within a second begins one, told once; each further second
    // of ten keeps it going; it ends storm_ms after the last.
    const uint64_t u = t + 10000;
    for (uint32_t i = 0; i < 9; i++)
        guard->fail(nth(100 + i), u + i, &began);
    EXPECT_FALSE(began);
    guard->fail(nth(200), u + 500, &began);
    EXPECT_TRUE(began);
    EXPECT_TRUE(guard->storm(u + 500));
    began = false;
    guard->fail(nth(201), u + 600, &began);
    EXPECT_FALSE(began) << "a storm is told once";
    EXPECT_TRUE(guard->storm(u + 600 + guard->storm_ms - 1));
    EXPECT_FALSE(guard->storm(u + 600 + guard->storm_ms));
    guard->reset();
    EXPECT_FALSE(guard->storm(u + 700));
}

TEST(AuthAddrOf, Families) {
    sockaddr_in in4;
    memset(&in4, 0, sizeof(in4));
    in4.sin_family = AF_INET;
    in4.sin_port = htons(443);
    ASSERT_EQ(1, inet_pton(AF_INET, "198.51.100.23", &in4.sin_addr));
    g_auth_addr a = g_auth_addr_of((const sockaddr*) &in4);
    const uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 198, 51, 100, 23};
    EXPECT_EQ(0, memcmp(mapped, a.bytes, 16));

    sockaddr_in6 in6;
    memset(&in6, 0, sizeof(in6));
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(443);
    ASSERT_EQ(1, inet_pton(AF_INET6, "2001:db8::1:2", &in6.sin6_addr));
    a = g_auth_addr_of((const sockaddr*) &in6);
    EXPECT_EQ(0, memcmp(&in6.sin6_addr, a.bytes, 16));

    // The port is no part of the address.
    in4.sin_port = htons(80);
    EXPECT_TRUE(same(v4("198.51.100.23"), g_auth_addr_of((const sockaddr*) &in4)));

    const uint8_t zero[16] = {};
    sockaddr_un un;
    memset(&un, 0, sizeof(un));
    un.sun_family = AF_UNIX;
    strcpy(un.sun_path, "/tmp/x");
    a = g_auth_addr_of((const sockaddr*) &un);
    EXPECT_EQ(0, memcmp(zero, a.bytes, 16));
    a = g_auth_addr_of(nullptr);
    EXPECT_EQ(0, memcmp(zero, a.bytes, 16));
}

}  // namespace

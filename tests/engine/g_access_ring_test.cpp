// The bounded ring between the slots and the log's writer: lines come out
// whole and in order across the wrap, and a full ring drops lines and then
// says how many, with the exact count.
#include "engine/g_access_ring.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/g_access_line.h"

namespace {

bool push_line(g_access_ring& ring, const std::string& text) {
    const char* pieces[2] = {text.data(), "\n"};
    const size_t lengths[2] = {text.size(), 1};
    return ring.push(pieces, lengths, 2);
}

// Everything in the ring, taken out the way the writer does.
std::string take_all(g_access_ring& ring) {
    std::string out;
    for (;;) {
        const char* p;
        size_t n = ring.peek(&p);
        if (n == 0) return out;
        out.append(p, n);
        ring.consume(n);
    }
}

TEST(AccessRing, RefusesASizeBelowTwoLines) {
    g_access_ring ring;
    EXPECT_EQ(ring.init(G_ACCESS_LINE_MAX), EINVAL);
    EXPECT_EQ(ring.init(2 * G_ACCESS_LINE_MAX), 0);
    EXPECT_EQ(ring.size, 2 * G_ACCESS_LINE_MAX);
}

TEST(AccessRing, LinesComeOutWholeAndInOrderAcrossTheWrap) {
    g_access_ring ring;
    ASSERT_EQ(ring.init(2 * G_ACCESS_LINE_MAX), 0);
    std::string expected;
    std::string got;
    // Lines of a length that does not divide the size land across the edge.
    for (int i = 0; i < 500; i++) {
        std::string line = "line " + std::to_string(i) + " " + std::string(37 + i % 11, 'x');
        ASSERT_TRUE(push_line(ring, line)) << i;
        expected += line + "\n";
        if (i % 7 == 6) got += take_all(ring);
    }
    got += take_all(ring);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(ring.dropped, 0u);
}

TEST(AccessRing, DropsAreCountedAndReportedWithTheExactCount) {
    // The ring is filled with nothing taking lines out, so the count of
    // drops is known exactly; the message must show it for every count,
    // one included.
    const uint64_t drop_counts[] = {1, 2, 17};
    for (uint64_t drops : drop_counts) {
        SCOPED_TRACE(drops);
        g_access_ring ring;
        ASSERT_EQ(ring.init(2 * G_ACCESS_LINE_MAX), 0);
        const std::string line(99, 'a');  // 100 bytes with the line end
        size_t accepted = 0;
        while (push_line(ring, line))
            accepted++;
        EXPECT_EQ(accepted, ring.size / 100);
        for (uint64_t k = 1; k < drops; k++)
            EXPECT_FALSE(push_line(ring, line));
        EXPECT_EQ(ring.dropped, drops);

        std::string first = take_all(ring);
        EXPECT_EQ(first.size(), accepted * 100);
        ASSERT_TRUE(push_line(ring, "after"));
        EXPECT_EQ(take_all(ring), std::to_string(drops) + " lines dropped\nafter\n");
        EXPECT_EQ(ring.dropped, 0u);
    }
}

TEST(AccessRing, TheCountGoesInOnItsOwnWhenNoLineFollows) {
    g_access_ring ring;
    ASSERT_EQ(ring.init(2 * G_ACCESS_LINE_MAX), 0);
    EXPECT_FALSE(ring.push_dropped());  // nothing due
    const std::string line(ring.size - 1, 'b');
    ASSERT_TRUE(push_line(ring, line));
    EXPECT_FALSE(push_line(ring, "x"));
    EXPECT_FALSE(ring.push_dropped());  // no room yet
    take_all(ring);
    EXPECT_TRUE(ring.push_dropped());
    EXPECT_EQ(take_all(ring), "1 lines dropped\n");
    EXPECT_FALSE(ring.push_dropped());
}

TEST(AccessRing, ALineAndItsCountGoInTogetherOrNotAtAll) {
    g_access_ring ring;
    ASSERT_EQ(ring.init(2 * G_ACCESS_LINE_MAX), 0);
    ASSERT_TRUE(push_line(ring, std::string(ring.size - 1, 'c')));
    EXPECT_FALSE(push_line(ring, "d"));
    // Room for the line alone but not for the count before it: dropped too.
    const char* p;
    ring.consume(ring.peek(&p) < 2 ? ring.peek(&p) : 2);
    EXPECT_FALSE(push_line(ring, "d"));
    EXPECT_EQ(ring.dropped, 2u);
}

}  // namespace

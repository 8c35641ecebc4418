/*
 * Checks g_date_gmt and G_TIME, mostly from tables whose rows pair an input with the expected
 * text, length or order; SCOPED_TRACE names the row that fails. Formatting is held against exact
 * strings and tight buffers, the calendar fields against gmtime_r, and parse against the output of
 * to_string. Calls that refuse their input must leave the caller's memory as it was, which the
 * tests detect by filling it with a known value first.
 */
#include "platform/g_time.h"

#include <cstring>
#include <ctime>
#include <gtest/gtest.h>

#include <string>
#include <vector>

struct date_case {
    const char* desc;
    time_t seconds;
    long nanoseconds;
    const char* http;  // to_string
    const char* g2;    // to_string_g2
};

TEST(PlatformDate, FormatsBothForms) {
    const date_case cases[] = {
        {"epoch", 0, 0, "Thu, 01 Jan 1970 00:00:00 GMT", "1970-01-01 / 00:00"},
        {"one-digit hour is padded", 1561266078, 0, "Sun, 23 Jun 2019 05:01:18 GMT",
         "2019-06-23 / 05:01"},
        {"first second of 2022", 1640995200, 0, "Sat, 01 Jan 2022 00:00:00 GMT",
         "2022-01-01 / 00:00"},
        {"seconds not in the listing form", 1641571182, 0, "Fri, 07 Jan 2022 15:59:42 GMT",
         "2022-01-07 / 15:59"},
        {"nanoseconds dropped", 1641571182, 999999999, "Fri, 07 Jan 2022 15:59:42 GMT",
         "2022-01-07 / 15:59"},
        {"leap day", 951868799, 0, "Tue, 29 Feb 2000 23:59:59 GMT", "2000-02-29 / 23:59"},
        {"past 32-bit seconds", 2147483648, 0, "Tue, 19 Jan 2038 03:14:08 GMT",
         "2038-01-19 / 03:14"},
        {"last 4-digit year", 253402300799, 0, "Fri, 31 Dec 9999 23:59:59 GMT",
         "9999-12-31 / 23:59"},
    };

    for (const date_case& c : cases) {
        SCOPED_TRACE(c.desc);
        timespec t{c.seconds, c.nanoseconds};
        g_date_gmt date(&t);
        char http[64];
        char g2[64];

        ASSERT_TRUE(date.b_valid);
        // Lengths leave out the terminator and do not vary with the date: "Thu, 01 Jan 1970
        // 00:00:00 GMT" has 29 characters and "1970-01-01 / 00:00" has 18.
        EXPECT_EQ(date.to_string(http, sizeof(http)), 29u);
        EXPECT_STREQ(http, c.http);
        EXPECT_EQ(date.to_string_g2(g2, sizeof(g2)), 18u);
        EXPECT_STREQ(g2, c.g2);
    }
}

TEST(PlatformDate, YearBeyondFourDigitsWritesNothing) {
    // One second after the last row of the table above, where the year first needs a fifth digit.
    timespec t{253402300800, 0};  // 10000-01-01
    g_date_gmt date(&t);
    char out[64];
    memset(out, '#', sizeof(out));

    EXPECT_EQ(date.to_string(out, sizeof(out)), 0u);
    EXPECT_EQ(date.to_string_g2(out, sizeof(out)), 0u);
    EXPECT_EQ(out[0], '#');
}

// len is the buffer size passed in and includes the terminator, so the 18-character form needs 19
// and the 29-character form needs 30. With less room the result is 0, not a shortened text.
struct room_case {
    const char* desc;
    size_t len;
    size_t http_result;
    size_t g2_result;
};

TEST(PlatformDate, RoomCheckBeforeWriting) {
    const room_case cases[] = {
        {"no room", 0, 0, 0},
        {"one short of the listing form", 18, 0, 0},
        {"exactly the listing form", 19, 0, 18},
        {"one short of the http form", 29, 0, 18},
        {"exactly the http form", 30, 29, 18},
    };
    timespec t{1561266078, 0};
    g_date_gmt date(&t);

    for (const room_case& c : cases) {
        SCOPED_TRACE(c.desc);
        // Longer than the largest len, so the byte after the terminator can be checked too: index
        // 30 for the http form.
        char out[40];

        memset(out, '#', sizeof(out));
        EXPECT_EQ(date.to_string(out, c.len), c.http_result);
        if (c.http_result == 0) {
            EXPECT_EQ(out[0], '#');
        } else {
            EXPECT_EQ(out[c.http_result], '\0');
            EXPECT_EQ(out[c.http_result + 1], '#');
        }

        memset(out, '#', sizeof(out));
        EXPECT_EQ(date.to_string_g2(out, c.len), c.g2_result);
        if (c.g2_result == 0) {
            EXPECT_EQ(out[0], '#');
        } else {
            EXPECT_EQ(out[c.g2_result], '\0');
            EXPECT_EQ(out[c.g2_result + 1], '#');
        }
    }
}

TEST(PlatformDate, DefaultIsNowInUtc) {
    // Reading the clock on both sides of the constructor brackets its value, so the test holds
    // even when the second changes in between.
    time_t before = time(nullptr);
    g_date_gmt date;
    time_t after = time(nullptr);

    ASSERT_TRUE(date.b_valid);
    // timegm may normalise the struct it is given, so it gets a copy.
    struct tm copy = date.tm;
    time_t seconds = timegm(&copy);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
}

// The date arithmetic against the C library, over days from before 1900
// to beyond 9999 (leap days, century years and 400-year turns included)
// and over seconds around midnight and the epoch.
TEST(PlatformDate, BrokenDownTimeMatchesGmtime) {
    // Picked edges: 951782400 and 951868799 are the first and last second of 29 Feb 2000,
    // 4107542399 is the last of 28 Feb 2100, a year without a leap day, and -2208988800 is the
    // start of 1900.
    std::vector<time_t> times = {
        0,           -1,          1,         59,        60,         86399,        86400,
        -86400,      -86401,      951782400, 951868799, 4107542399, 253402300799, 253402300800,
        -2208988800, -62135596800};
    // A step of 97 days is no multiple of 7, so the samples pass through all weekdays while
    // crossing about ten thousand years.
    for (int64_t day = -800000; day <= 3000000; day += 97) {
        // Adds a second of the day that shifts with the day number. The double remainder keeps it
        // from being negative: for day -800000 the first gives -22400, and adding 86400 makes it
        // 64000, or 17:46:40.
        times.push_back((time_t) (day * 86400 + (day % 86400 + 86400) % 86400));
    }
    for (time_t t : times) {
        struct tm want;
        ASSERT_NE(gmtime_r(&t, &want), nullptr) << t;
        timespec ts = {t, 0};
        g_date_gmt got(&ts);
        ASSERT_TRUE(got.b_valid) << t;
        EXPECT_EQ(got.tm.tm_year, want.tm_year) << t;
        EXPECT_EQ(got.tm.tm_mon, want.tm_mon) << t;
        EXPECT_EQ(got.tm.tm_mday, want.tm_mday) << t;
        EXPECT_EQ(got.tm.tm_hour, want.tm_hour) << t;
        EXPECT_EQ(got.tm.tm_min, want.tm_min) << t;
        EXPECT_EQ(got.tm.tm_sec, want.tm_sec) << t;
        EXPECT_EQ(got.tm.tm_wday, want.tm_wday) << t;
        EXPECT_EQ(got.tm.tm_yday, want.tm_yday) << t;
        // Stops at the first wrong instant; one arithmetic error could otherwise be reported for
        // thousands of days.
        if (HasFailure()) return;
    }
}

struct compare_case {
    const char* desc;
    timespec a;
    timespec b;
    long expected;
};

TEST(PlatformDate, CompareOrdersBySecondsThenNanoseconds) {
    // The last row fixes a rule that is easy to break: taken as unsigned, second -1 is the largest
    // value, so a time before the epoch sorts after the epoch.
    const compare_case cases[] = {
        {"equal", {100, 5}, {100, 5}, 0},
        {"later second", {101, 0}, {100, 999999999}, 1},
        {"earlier second", {100, 999999999}, {101, 0}, -1},
        {"same second, more nanoseconds", {100, 6}, {100, 5}, 1},
        {"same second, fewer nanoseconds", {100, 5}, {100, 6}, -1},
        {"seconds compared unsigned", {-1, 0}, {0, 0}, 1},
    };

    for (const compare_case& c : cases) {
        SCOPED_TRACE(c.desc);
        EXPECT_EQ(g_date_gmt::compare(&c.a, &c.b), c.expected);
    }
}

// Reading a date back gives the instant it was written from, in either
// letter case; the leap day and the turn of centuries included.
TEST(PlatformDate, ParseReadsBackWhatToStringWrites) {
    const time_t seconds[] = {0,          951782400, 951868799,   1561266078,
                              4107542399, 68169600,  253402300799};
    for (time_t t : seconds) {
        SCOPED_TRACE(t);
        timespec ts{t, 0};
        char text[G_DATE_HTTP_ROOM];
        ASSERT_EQ(g_date_gmt(&ts).to_string(text, sizeof text), G_DATE_HTTP_LENGTH);
        // -1 is not among the instants, so a parse that returns true without storing anything is
        // caught, even for instant 0.
        int64_t back = -1;
        ASSERT_TRUE(g_date_gmt::parse(text, &back)) << text;
        EXPECT_EQ(back, (int64_t) t);
        // Runs over the whole array, terminator included, which tolower leaves unchanged.
        for (char& ch : text)
            ch = (char) tolower((unsigned char) ch);
        back = -1;
        ASSERT_TRUE(g_date_gmt::parse(text, &back)) << text;
        EXPECT_EQ(back, (int64_t) t);
    }
}

TEST(PlatformDate, ParseRefusesWhatIsNotAnImfFixdate) {
    // Covers a missing, wrong or overrun ending, the two older HTTP date forms, unknown day and
    // month names, a letter among the digits, and day, hour and minute just past their range.
    const char* const texts[] = {
        "",
        "Sun, 23 Jun 2019 05:01:18",
        "Sun, 23 Jun 2019 05:01:18 GMT ",
        "Sun, 23 Jun 2019 05:01:18 UTC",
        "Sunday, 23-Jun-19 05:01:18 GMT",
        "Sun Jun 23 05:01:18 2019",
        "Sun, 23 Jux 2019 05:01:18 GMT",
        "Sun, 32 Jun 2019 05:01:18 GMT",
        "Sun, 23 Jun 2019 24:01:18 GMT",
        "Sun, 23 Jun 2019 05:60:18 GMT",
        "Sun, 2a Jun 2019 05:01:18 GMT",
        "Xyz, 23 Jun 2019 05:01:18 GMT",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // A value that must survive the call: a refused text may not touch the output.
        int64_t out = 12345;
        EXPECT_FALSE(g_date_gmt::parse(text, &out));
        EXPECT_EQ(out, 12345);
    }
    EXPECT_FALSE(g_date_gmt::parse(nullptr, nullptr));
}

TEST(PlatformDate, NameTablesEndWithNull) {
    EXPECT_STREQ(DATE_WEEK3_ARR[0], "Sun");
    EXPECT_STREQ(DATE_WEEK3_ARR[DATE_WEEK3_LENGTH - 1], "Sat");
    // The LENGTH constants count the names only, so the entry at that index is the null where a
    // walk over the table can stop.
    EXPECT_EQ(DATE_WEEK3_ARR[DATE_WEEK3_LENGTH], nullptr);
    EXPECT_STREQ(DATE_MONTH3_ARR[0], "Jan");
    EXPECT_STREQ(DATE_MONTH3_ARR[DATE_MONTH3_LENGTH - 1], "Dec");
    EXPECT_EQ(DATE_MONTH3_ARR[DATE_MONTH3_LENGTH], nullptr);
}

TEST(PlatformTime, ReadingsNeverGoBackwards) {
    G_TIME clock;
    EXPECT_EQ(clock.ns, 0);

    int64_t last = clock.update();
    for (int i = 0; i < 10000; i++) {
        int64_t now = clock.update();
        // Equal readings are allowed, since two updates can fall within one tick of the clock.
        ASSERT_GE(now, last);
        // The returned count and ts must describe the same reading: 5 s and 7 ns give 5000000007.
        // The cast makes the product 64-bit whatever the width of time_t.
        ASSERT_EQ(now, (int64_t) clock.ts.tv_sec * G_TIME::freq + clock.ts.tv_nsec);
        last = now;
    }
    EXPECT_EQ(G_TIME::freq, 1000000000);
}

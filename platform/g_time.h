// Monotonic clock readings and calendar times in UTC with their two text
// forms: the HTTP date and the short date of directory listings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

constexpr size_t DATE_WEEK3_LENGTH = 7;
constexpr size_t DATE_MONTH3_LENGTH = 12;
// "Sun" .. "Sat", then null.
extern const char* const DATE_WEEK3_ARR[DATE_WEEK3_LENGTH + 1];
// "Jan" .. "Dec", then null.
extern const char* const DATE_MONTH3_ARR[DATE_MONTH3_LENGTH + 1];

// Bytes of an HTTP date without and with its NUL.
constexpr size_t G_DATE_HTTP_LENGTH = 29;
constexpr size_t G_DATE_HTTP_ROOM = 30;
// Bytes of a listing date without and with its NUL.
constexpr size_t G_DATE_G2_LENGTH = 18;
constexpr size_t G_DATE_G2_ROOM = 19;

class G_TIME {
public:
    timespec ts;  // last reading
    int64_t ns;   // the same in nanoseconds

    // Clock units per second.
    static constexpr int64_t freq = 1000000000;

    // ns = 0; ts is not read before the first update.
    G_TIME();
    ~G_TIME();

    // Reads the raw monotonic clock into ts and ns; returns ns.
    int64_t update();

    // The same clock in milliseconds, for deadlines and windows.
    static int64_t monotonic_ms();
};

class g_date_gmt {
public:
    struct tm tm;  // broken-down UTC time
    bool b_valid;  // the conversion succeeded

    // Now, in UTC.
    g_date_gmt();
    // The seconds of *t in UTC (nanoseconds dropped).
    explicit g_date_gmt(const timespec* t);
    ~g_date_gmt();

    // IMF-fixdate (RFC 9110, 5.6.7), e.g. "Sun, 06 Nov 1994 08:49:37 GMT",
    // always 29 characters, NUL-terminated. Returns 29, or 0 with nothing
    // written when len < 30 or the year has not 4 digits.
    size_t to_string(char* out, size_t len);

    // Listing date "YYYY-MM-DD / hh:mm", NUL-terminated. Returns 18, or 0
    // with nothing written when len < 19 or the year has not 4 digits.
    size_t to_string_g2(char* out, size_t len);

    // 1 when a is later than b, -1 when earlier, 0 when equal; seconds
    // first, then nanoseconds, both compared unsigned.
    static long compare(const timespec* a, const timespec* b);

    // Reads an IMF-fixdate (RFC 9110, 5.6.7) in any letter case, the whole
    // of `text`, into *seconds since the epoch. False, *seconds untouched,
    // for anything else: the obsolete date forms are not read.
    static bool parse(const char* text, int64_t* seconds);

private:
    void convert(time_t seconds);
};

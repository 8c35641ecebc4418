#include "platform/g_time.h"

#include <cstring>
#include <strings.h>

const char* const DATE_WEEK3_ARR[DATE_WEEK3_LENGTH + 1] = {"Sun", "Mon", "Tue", "Wed",
                                                           "Thu", "Fri", "Sat", nullptr};

const char* const DATE_MONTH3_ARR[DATE_MONTH3_LENGTH + 1] = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", nullptr};

G_TIME::G_TIME() : ts(), ns(0) {}

G_TIME::~G_TIME() {}

int64_t G_TIME::update() {
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    ns = (int64_t) ts.tv_sec * freq + ts.tv_nsec;
    return ns;
}

int64_t G_TIME::monotonic_ms() {
    G_TIME t;
    return t.update() / 1000000;
}

g_date_gmt::g_date_gmt() {
    convert(time(nullptr));
}

g_date_gmt::g_date_gmt(const timespec* t) {
    convert(t->tv_sec);
}

g_date_gmt::~g_date_gmt() {}

// UTC needs no time-zone data, so the date is worked out here instead of
// by gmtime_r, which takes glibc's time-zone lock on every call: every
// response header and every listing row converts a date, from many threads
// at once. Days become year, month and day by counting in eras of 400
// years whose years start on 1 March, so the leap day ends each year.
void g_date_gmt::convert(time_t seconds) {
    const int64_t s = (int64_t) seconds;
    int64_t days = s / 86400;
    int64_t rest = s % 86400;
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }

    const int64_t z = days + 719468;  // days since 0000-03-01
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;                                       // [0, 146096]
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);  // [0, 365], from March
    const int64_t mp = (5 * doy + 2) / 153;                       // [0, 11], March = 0
    const int64_t mday = doy - (153 * mp + 2) / 5 + 1;
    const int64_t mon = mp < 10 ? mp + 2 : mp - 10;  // [0, 11], January = 0
    const int64_t year = yoe + era * 400 + (mon < 2 ? 1 : 0);

    if (year - 1900 > INT32_MAX || year - 1900 < INT32_MIN) {
        memset(&tm, 0, sizeof(tm));
        b_valid = false;
        return;
    }
    const bool b_leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static const int before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

    memset(&tm, 0, sizeof(tm));
    tm.tm_year = (int) (year - 1900);
    tm.tm_mon = (int) mon;
    tm.tm_mday = (int) mday;
    tm.tm_hour = (int) (rest / 3600);
    tm.tm_min = (int) (rest / 60 % 60);
    tm.tm_sec = (int) (rest % 60);
    tm.tm_yday = before_month[mon] + (int) mday - 1 + (b_leap && mon > 1 ? 1 : 0);
    const int64_t wday = (days + 4) % 7;  // 1970-01-01 was a Thursday
    tm.tm_wday = (int) (wday < 0 ? wday + 7 : wday);
    b_valid = true;
}

static char* put2(char* p, int v) {
    p[0] = (char) ('0' + v / 10 % 10);
    p[1] = (char) ('0' + v % 10);
    return p + 2;
}

static char* put4(char* p, int v) {
    p = put2(p, v / 100);
    return put2(p, v % 100);
}

static char* put3(char* p, const char* name) {
    memcpy(p, name, 3);
    return p + 3;
}

// Every field the two forms print must have its fixed width; a struct tm
// that did not come from the conversion may hold anything.
static bool printable(const struct tm& t) {
    long year = (long) t.tm_year + 1900;
    return year >= 0 && year <= 9999 && t.tm_mon >= 0 && t.tm_mon < 12 && t.tm_wday >= 0 &&
           t.tm_wday < 7 && t.tm_mday >= 0 && t.tm_mday <= 31 && t.tm_hour >= 0 && t.tm_hour < 24 &&
           t.tm_min >= 0 && t.tm_min < 60 && t.tm_sec >= 0 && t.tm_sec <= 60;
}

size_t g_date_gmt::to_string(char* out, size_t len) {
    if (len < G_DATE_HTTP_ROOM || !printable(tm)) {
        return 0;
    }

    char* p = put3(out, DATE_WEEK3_ARR[tm.tm_wday]);
    *p++ = ',';
    *p++ = ' ';
    p = put2(p, tm.tm_mday);
    *p++ = ' ';
    p = put3(p, DATE_MONTH3_ARR[tm.tm_mon]);
    *p++ = ' ';
    p = put4(p, tm.tm_year + 1900);
    *p++ = ' ';
    p = put2(p, tm.tm_hour);
    *p++ = ':';
    p = put2(p, tm.tm_min);
    *p++ = ':';
    p = put2(p, tm.tm_sec);
    memcpy(p, " GMT", 5);
    return (size_t) (p + 4 - out);
}

size_t g_date_gmt::to_string_g2(char* out, size_t len) {
    if (len < G_DATE_G2_ROOM || !printable(tm)) {
        return 0;
    }

    char* p = put4(out, tm.tm_year + 1900);
    *p++ = '-';
    p = put2(p, tm.tm_mon + 1);
    *p++ = '-';
    p = put2(p, tm.tm_mday);
    memcpy(p, " / ", 3);
    p += 3;
    p = put2(p, tm.tm_hour);
    *p++ = ':';
    p = put2(p, tm.tm_min);
    *p = '\0';
    return (size_t) (p - out);
}

long g_date_gmt::compare(const timespec* a, const timespec* b) {
    unsigned long long as = (unsigned long long) a->tv_sec;
    unsigned long long bs = (unsigned long long) b->tv_sec;
    if (as != bs) {
        return as > bs ? 1 : -1;
    }
    unsigned long an = (unsigned long) a->tv_nsec;
    unsigned long bn = (unsigned long) b->tv_nsec;
    if (an != bn) {
        return an > bn ? 1 : -1;
    }
    return 0;
}

namespace {

// Index of the three letters at p in a name table, in any letter case, or -1.
int name3_index(const char* p, const char* const* table, size_t length) {
    for (size_t i = 0; i < length; i++) {
        if (strncasecmp(p, table[i], 3) == 0) return (int) i;
    }
    return -1;
}

// Two or four digits at p, or -1.
int digits_at(const char* p, int count) {
    int value = 0;
    for (int i = 0; i < count; i++) {
        if (p[i] < '0' || p[i] > '9') return -1;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

}  // namespace

bool g_date_gmt::parse(const char* text, int64_t* seconds) {
    // "Sun, 06 Nov 1994 08:49:37 GMT": every field at a fixed offset.
    if (text == nullptr || strnlen(text, G_DATE_HTTP_ROOM) != G_DATE_HTTP_LENGTH) return false;
    if (name3_index(text, DATE_WEEK3_ARR, DATE_WEEK3_LENGTH) < 0 || text[3] != ',' ||
        text[4] != ' ' || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' ||
        text[22] != ':' || text[25] != ' ' || strncasecmp(text + 26, "GMT", 3)) {
        return false;
    }
    const int mday = digits_at(text + 5, 2);
    const int mon = name3_index(text + 8, DATE_MONTH3_ARR, DATE_MONTH3_LENGTH);
    const int year = digits_at(text + 12, 4);
    const int hour = digits_at(text + 17, 2);
    const int min = digits_at(text + 20, 2);
    const int sec = digits_at(text + 23, 2);
    if (mday < 1 || mday > 31 || mon < 0 || year < 0 || hour < 0 || hour > 23 || min < 0 ||
        min > 59 || sec < 0 || sec > 60) {
        return false;
    }
    // Days from the civil date, the inverse of convert's counting in eras.
    const int64_t y = (int64_t) year - (mon < 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = mon < 2 ? mon + 10 : mon - 2;
    const int64_t doy = (153 * mp + 2) / 5 + mday - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468;
    *seconds = days * 86400 + hour * 3600 + min * 60 + sec;
    return true;
}

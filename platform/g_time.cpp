#include "platform/g_time.h"

#include <cstring>

const char* const DATE_WEEK3_ARR[DATE_WEEK3_LENGTH + 1] = {
    "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", nullptr};

const char* const DATE_MONTH3_ARR[DATE_MONTH3_LENGTH + 1] = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", nullptr};

G_TIME::G_TIME() : ts(), ns(0)
{
}

G_TIME::~G_TIME()
{
}

int64_t G_TIME::update()
{
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    ns = (int64_t)ts.tv_sec * freq + ts.tv_nsec;
    return ns;
}

g_date_gmt::g_date_gmt()
{
    convert(time(nullptr));
}

g_date_gmt::g_date_gmt(const timespec* t)
{
    convert(t->tv_sec);
}

g_date_gmt::~g_date_gmt()
{
}

void g_date_gmt::convert(time_t seconds)
{
    struct tm parts;

    // gmtime_r: connection threads convert at the same time.
    if (gmtime_r(&seconds, &parts) != nullptr) {
        tm = parts;
        b_valid = true;
    } else {
        memset(&tm, 0, sizeof(tm));
        b_valid = false;
    }
}

static char* put2(char* p, int v)
{
    p[0] = (char)('0' + v / 10 % 10);
    p[1] = (char)('0' + v % 10);
    return p + 2;
}

static char* put4(char* p, int v)
{
    p = put2(p, v / 100);
    return put2(p, v % 100);
}

static char* put3(char* p, const char* name)
{
    memcpy(p, name, 3);
    return p + 3;
}

// Every field the two forms print must have its fixed width; a struct tm
// that did not come from the conversion may hold anything.
static bool printable(const struct tm& t)
{
    long year = (long)t.tm_year + 1900;
    return year >= 0 && year <= 9999 && t.tm_mon >= 0 && t.tm_mon < 12 && t.tm_wday >= 0 &&
           t.tm_wday < 7 && t.tm_mday >= 0 && t.tm_mday <= 31 && t.tm_hour >= 0 &&
           t.tm_hour < 24 && t.tm_min >= 0 && t.tm_min < 60 && t.tm_sec >= 0 && t.tm_sec <= 60;
}

size_t g_date_gmt::to_string(char* out, size_t len)
{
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
    return (size_t)(p + 4 - out);
}

size_t g_date_gmt::to_string_g2(char* out, size_t len)
{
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
    return (size_t)(p - out);
}

long g_date_gmt::compare(const timespec* a, const timespec* b)
{
    unsigned long long as = (unsigned long long)a->tv_sec;
    unsigned long long bs = (unsigned long long)b->tv_sec;
    if (as != bs) {
        return as > bs ? 1 : -1;
    }
    unsigned long an = (unsigned long)a->tv_nsec;
    unsigned long bn = (unsigned long)b->tv_nsec;
    if (an != bn) {
        return an > bn ? 1 : -1;
    }
    return 0;
}

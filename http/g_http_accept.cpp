// Accept-Encoding weights.
#include "http/g_http_accept.h"

#include <cstring>

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// tchar of RFC 9110, 5.6.2; the value is lower-cased already.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return c != '\0' && strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// qvalue = ( "0" [ "." 0*3DIGIT ] ) / ( "1" [ "." 0*3("0") ] ), in
// thousandths. Moves p past it; -1 when it is not one.
int read_qvalue(const char*& p) {
    if (*p != '0' && *p != '1') return -1;
    int whole = *p++ - '0';
    int fraction = 0;
    if (*p == '.') {
        ++p;
        int scale = 100;
        for (int digits = 0; digits < 3 && *p >= '0' && *p <= '9'; ++digits, ++p) {
            fraction += (*p - '0') * scale;
            scale /= 10;
        }
    }
    if (*p >= '0' && *p <= '9') return -1;  // a fourth digit
    if (whole == 1 && fraction != 0) return -1;
    return whole * 1000 + fraction;
}

// Weights in thousandths; -1 while the coding is not named.
struct weights {
    int br = -1;
    int gzip = -1;
    int identity = -1;
    int any = -1;  // "*"

    void set(const char* name, size_t n, int q) {
        if (n == 2 && memcmp(name, "br", 2) == 0) {
            br = q;
        } else if ((n == 4 && memcmp(name, "gzip", 4) == 0) ||
                   (n == 6 && memcmp(name, "x-gzip", 6) == 0)) {
            gzip = q;  // x-gzip is gzip (RFC 9110, 8.4.1.3)
        } else if (n == 8 && memcmp(name, "identity", 8) == 0) {
            identity = q;
        } else if (n == 1 && name[0] == '*') {
            any = q;
        }
    }
};

// Reads one member from p to its ',' or the end; false when it is not
// valid syntax. Leaves p on the ',' or the NUL.
bool read_member(const char*& p, weights& w) {
    const char* name = p;
    while (is_token_char(*p))
        ++p;
    size_t n = (size_t) (p - name);
    if (n == 0) return false;
    int q = 1000;
    for (;;) {
        while (is_blank(*p))
            ++p;
        if (*p == ',' || *p == '\0') break;
        if (*p != ';') return false;
        ++p;
        while (is_blank(*p))
            ++p;
        if (p[0] != 'q' || p[1] != '=') return false;
        p += 2;
        q = read_qvalue(p);
        if (q < 0) return false;
    }
    w.set(name, n, q);
    return true;
}

}  // namespace

g_accept_codings g_parse_accept_encoding(const char* value) {
    g_accept_codings out{0, 0, 0};
    if (value == nullptr) return out;
    weights w;
    const char* p = value;
    while (*p != '\0') {
        while (is_blank(*p) || *p == ',')
            ++p;
        if (*p == '\0') break;
        if (!read_member(p, w)) {
            while (*p != ',' && *p != '\0')
                ++p;
        }
    }
    const int br = w.br >= 0 ? w.br : (w.any >= 0 ? w.any : 0);
    const int gzip = w.gzip >= 0 ? w.gzip : (w.any >= 0 ? w.any : 0);
    // Unnamed, identity is acceptable but no preference: any coding beats it.
    const int identity = w.identity >= 0 ? w.identity : (w.any >= 0 ? w.any : 0);
    out.b_br = br > 0 && br >= identity;
    out.b_gzip = gzip > 0 && gzip >= identity;
    out.b_gzip_first = out.b_gzip && gzip > br;
    return out;
}

/*
 * Converts numeric addresses to socket addresses and back to text, up to the console lines that
 * name the URLs of a listening socket. The text side is layered: g_net_open_lines() gets each URL
 * from g_net_open_url(), which cuts up the result of g_net_addr_text(), which in turn formats IPv6
 * through g_net_ip6_text(). Room is checked, NUL included, before each piece is written, and 0 or
 * false travels outwards when it is short. The outer three then leave an empty string if size is
 * not 0; g_net_ip6_text() leaves its buffer untouched.
 */
#include "platform/g_net_addr.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>

int g_net_addr_parse(const char* text, uint16_t port, struct sockaddr_storage* sa,
                     socklen_t* length) {
    // Fields not set below, such as the IPv6 flow label and scope id, thus stay 0.
    memset(sa, 0, sizeof(*sa));
    *length = 0;
    if (text == nullptr || text[0] == '\0') return EINVAL;

    struct sockaddr_in* v4 = reinterpret_cast<struct sockaddr_in*>(sa);
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        *length = sizeof(*v4);
        return 0;
    }
    // "[::1]" as a URL writes it; inet_pton takes the bare form only.
    char bare[64];
    size_t n = strlen(text);
    if (text[0] == '[') {
        // n - 2 is the length between the brackets. "[]" has n = 2 and is refused, and 63
        // characters are the most that leave room for the NUL.
        if (n < 3 || text[n - 1] != ']' || n - 2 >= sizeof(bare)) return EINVAL;
        memcpy(bare, text + 1, n - 2);
        bare[n - 2] = '\0';
    } else {
        if (n >= sizeof(bare)) return EINVAL;
        memcpy(bare, text, n + 1);
    }
    struct sockaddr_in6* v6 = reinterpret_cast<struct sockaddr_in6*>(sa);
    if (inet_pton(AF_INET6, bare, &v6->sin6_addr) != 1) {
        memset(sa, 0, sizeof(*sa));
        return EINVAL;
    }
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    *length = sizeof(*v6);
    return 0;
}

size_t g_net_ip6_text(const uint8_t* address, char* out, size_t size) {
    uint16_t field[8];
    for (int i = 0; i < 8; i++)
        field[i] = (uint16_t) ((address[2 * i] << 8) | address[2 * i + 1]);
    // RFC 5952 4.2: the longest run of zero fields, the first of equal
    // ones, and never a single field.
    int best = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        if (field[i] != 0) {
            i++;
            continue;
        }
        int j = i;
        while (j < 8 && field[j] == 0)
            j++;
        // The strict comparison keeps the first of equal runs, and starting best_length at 1 rules
        // out single fields. For 2001:db8:0:0:1:0:0:1 the run at field 2 wins and the one at field
        // 5 is written out, giving 2001:db8::1:0:0:1.
        if (j - i > best_length) {
            best = i;
            best_length = j - i;
        }
        i = j;
    }
    static const char hex[] = "0123456789abcdef";
    char text[40];  // 8 fields of 4 digits, 7 colons, the NUL
    size_t n = 0;
    for (int i = 0; i < 8; i++) {
        if (i == best) {
            // The fields on either side add no colon of their own.
            text[n++] = ':';
            text[n++] = ':';
            // Together with the loop's own i++ this steps past the whole run. Eight zero fields
            // give just "::".
            i += best_length - 1;
            continue;
        }
        // The field right after the run has its colon already. Without a run, best + best_length
        // is 0, which i > 0 excludes, so the test then changes nothing.
        if (i > 0 && i != best + best_length) text[n++] = ':';
        // RFC 5952 4.1 and 4.3: no leading zeros, lower case.
        bool b_digit = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned d = (field[i] >> shift) & 0xF;
            // The last digit is kept even when it is 0: 0x0db8 becomes "db8" and 0 becomes "0".
            if (d == 0 && !b_digit && shift > 0) continue;
            b_digit = true;
            text[n++] = hex[d];
        }
    }
    if (n + 1 > size) return 0;
    memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

// Appends ":" and the port in decimal; false when it does not fit.
static bool append_port(char* out, size_t size, size_t* n, uint16_t port) {
    char digits[6];
    size_t d = 0;
    // Digits come out lowest first, so 8080 is stored as "0808" and copied backwards below. The
    // body runs at least once, so that port 0 gives "0"; 65535 needs five places.
    do {
        digits[d++] = (char) ('0' + port % 10);
        port = (uint16_t) (port / 10);
    } while (port != 0);
    if (*n + 1 + d + 1 > size) return false;
    out[(*n)++] = ':';
    while (d > 0)
        out[(*n)++] = digits[--d];
    out[*n] = '\0';
    return true;
}

size_t g_net_addr_text(const struct sockaddr* sa, char* out, size_t size) {
    if (size == 0) return 0;
    out[0] = '\0';
    const uint8_t* v4 = nullptr;
    uint16_t port = 0;
    size_t n = 0;
    if (sa->sa_family == AF_INET) {
        const struct sockaddr_in* a = reinterpret_cast<const struct sockaddr_in*>(sa);
        v4 = reinterpret_cast<const uint8_t*>(&a->sin_addr.s_addr);
        port = ntohs(a->sin_port);
    } else if (sa->sa_family == AF_INET6) {
        const struct sockaddr_in6* a = reinterpret_cast<const struct sockaddr_in6*>(sa);
        port = ntohs(a->sin6_port);
        // A client of IPv4 on a socket of both families.
        if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
            v4 = a->sin6_addr.s6_addr + 12;
        } else {
            char text[40];
            size_t length = g_net_ip6_text(a->sin6_addr.s6_addr, text, sizeof(text));
            if (length + 2 + 1 > size) return 0;
            out[n++] = '[';
            memcpy(out + n, text, length);
            n += length;
            out[n++] = ']';
            out[n] = '\0';
        }
    } else {
        return 0;
    }
    if (v4 != nullptr) {
        char text[16];
        if (inet_ntop(AF_INET, v4, text, sizeof(text)) == nullptr) return 0;
        n = strlen(text);
        if (n + 1 > size) return 0;
        memcpy(out, text, n + 1);
    }
    if (!append_port(out, size, &n, port)) {
        // The address is already in out at this point; a text without its port must not reach the
        // caller.
        out[0] = '\0';
        return 0;
    }
    return n;
}

// Appends `text` of `length` bytes and a NUL; false when it does not fit.
static bool append_text(char* out, size_t size, size_t* n, const char* text, size_t length) {
    if (*n + length + 1 > size) return false;
    memcpy(out + *n, text, length);
    *n += length;
    out[*n] = '\0';
    return true;
}

// The port of an IPv4 or IPv6 address, in host order.
static uint16_t port_of(const struct sockaddr* sa) {
    if (sa->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const struct sockaddr_in*>(sa)->sin_port);
    // Any family but AF_INET is read as IPv6, so callers must have ruled out others:
    // g_net_open_url() through a non-empty g_net_addr_text(), g_net_open_lines() by its own family
    // test.
    return ntohs(reinterpret_cast<const struct sockaddr_in6*>(sa)->sin6_port);
}

size_t g_net_open_url(const struct sockaddr* sa, const char* host, bool b_tls, char* out,
                      size_t size) {
    if (size == 0) return 0;
    out[0] = '\0';
    // The address with its port, the form of the console's other lines.
    char address[G_NET_ADDR_TEXT_SIZE];
    size_t address_length = g_net_addr_text(sa, address, sizeof(address));
    if (address_length == 0) return 0;
    // The last colon is the one before the port, as those of an IPv6 address come earlier, inside
    // the brackets: "[::1]:8080" splits into "[::1]" and ":8080".
    const char* port_text = strrchr(address, ':');
    // The port is left out only where it is the default of this very scheme: 443 disappears from
    // an https URL but stays in an http one.
    const bool b_default_port = port_of(sa) == (b_tls ? 443 : 80);

    const char* scheme = b_tls ? "https://" : "http://";
    size_t n = 0;
    bool b_fits = append_text(out, size, &n, scheme, strlen(scheme));
    if (host != nullptr) {
        b_fits = b_fits && append_text(out, size, &n, host, strlen(host));
    } else {
        b_fits = b_fits && append_text(out, size, &n, address, (size_t) (port_text - address));
    }
    if (!b_default_port)
        b_fits = b_fits && append_text(out, size, &n, port_text, strlen(port_text));
    b_fits = b_fits && append_text(out, size, &n, "/", 1);
    if (!b_fits) {
        out[0] = '\0';
        return 0;
    }
    return n;
}

// Appends ":: open URL\n" for http and, with b_tls, for https; false when
// they do not fit.
static bool append_open_lines(const struct sockaddr* sa, const char* host, bool b_tls, char* out,
                              size_t size, size_t* n) {
    for (int i = 0; i < (b_tls ? 2 : 1); i++) {
        if (!append_text(out, size, n, ":: open ", 8)) return false;
        // Written straight behind the text so far. append_text() has left room for a NUL, so size
        // - *n is at least 1 here.
        size_t length = g_net_open_url(sa, host, i == 1, out + *n, size - *n);
        if (length == 0) return false;
        *n += length;
        if (!append_text(out, size, n, "\n", 1)) return false;
    }
    return true;
}

size_t g_net_open_lines(const struct sockaddr* sa, bool b_dual_stack, bool b_tls,
                        const char* host_name, char* out, size_t size) {
    if (size == 0) return 0;
    out[0] = '\0';
    struct sockaddr_storage loopback;
    memset(&loopback, 0, sizeof(loopback));
    bool b_wildcard = false;
    if (sa->sa_family == AF_INET) {
        const struct sockaddr_in* a = reinterpret_cast<const struct sockaddr_in*>(sa);
        b_wildcard = a->sin_addr.s_addr == htonl(INADDR_ANY);
    } else if (sa->sa_family == AF_INET6) {
        const struct sockaddr_in6* a = reinterpret_cast<const struct sockaddr_in6*>(sa);
        b_wildcard = IN6_IS_ADDR_UNSPECIFIED(&a->sin6_addr);
    } else {
        return 0;
    }
    const struct sockaddr* first = sa;
    if (b_wildcard) {
        // port_of() returns host order, so the port is turned back for the socket address.
        const uint16_t port = htons(port_of(sa));
        if (sa->sa_family == AF_INET || b_dual_stack) {
            struct sockaddr_in* v4 = reinterpret_cast<struct sockaddr_in*>(&loopback);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            v4->sin_port = port;
        } else {
            struct sockaddr_in6* v6 = reinterpret_cast<struct sockaddr_in6*>(&loopback);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            v6->sin6_port = port;
        }
        first = reinterpret_cast<const struct sockaddr*>(&loopback);
    }
    size_t n = 0;
    bool b_fits = append_open_lines(first, nullptr, b_tls, out, size, &n);
    // Here first supplies only the port, since host_name replaces the address. A wildcard socket
    // with TLS and a host name thus gets four lines.
    if (b_fits && b_wildcard && host_name != nullptr && host_name[0] != '\0')
        b_fits = append_open_lines(first, host_name, b_tls, out, size, &n);
    if (!b_fits) {
        out[0] = '\0';
        return 0;
    }
    return n;
}

// Socket addresses as text: the listening address a configuration names,
// and the peers and bind addresses the console shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

// Longest text g_net_addr_text writes, with its NUL: "[" + 39 characters of
// an IPv6 address + "]:" + 5 digits.
constexpr size_t G_NET_ADDR_TEXT_SIZE = 48;

// An IPv4 address ("127.0.0.1", "0.0.0.0"), or an IPv6 address bare or in
// brackets ("::1", "[::1]", "::"), with `port`, into *sa and *length.
// 0, or EINVAL for anything else (an empty text, a host name, a port).
int g_net_addr_parse(const char* text, uint16_t port, struct sockaddr_storage* sa,
                     socklen_t* length);

// The 16 bytes of an IPv6 address in the form of RFC 5952 section 4: hex
// digits in lower case without leading zeros, the longest run of two or
// more zero fields (the first of equal runs) as "::". No brackets, no
// embedded IPv4 form. The length written (NUL not counted), 0 when `size`
// is too small.
size_t g_net_ip6_text(const uint8_t* address, char* out, size_t size);

// `sa` with its port: "192.0.2.1:80" for IPv4 and for an IPv4-mapped IPv6
// address, "[2001:db8::1]:80" (RFC 5952 section 6) for IPv6. The length
// written, 0 when `size` is too small or the family is neither.
size_t g_net_addr_text(const struct sockaddr* sa, char* out, size_t size);

// Room for what g_net_open_lines writes with a host name of up to 64
// bytes (HOST_NAME_MAX), with its NUL: four lines of ":: open https://",
// the name, ":65535", "/" and the line end.
constexpr size_t G_NET_OPEN_LINES_SIZE = 4 * (16 + 64 + 6 + 2) + 1;

// The URL a browser opens for a server listening on `sa`: "http://" or
// "https://" (b_tls), then `host` when not null (a name, written as it is)
// or else the address of `sa` (IPv6 in brackets), then ":PORT" unless the
// port is the scheme's default (80, 443), then "/". The length written
// (NUL not counted), 0 when `size` is too small or the family is neither.
size_t g_net_open_url(const struct sockaddr* sa, const char* host, bool b_tls, char* out,
                      size_t size);

// The console's ":: open URL" lines for a server listening on `sa`, one
// for http and, with b_tls, one for https under each address: a wildcard
// has no address to open, so it gets the loopback one (127.0.0.1 for
// IPv4 and for a socket of both families, b_dual_stack; [::1] for IPv6
// alone) and `host_name` when not null or empty; any other address is
// itself. The length written, 0 when `size` is too small (out is then
// empty) or the family is neither.
size_t g_net_open_lines(const struct sockaddr* sa, bool b_dual_stack, bool b_tls,
                        const char* host_name, char* out, size_t size);

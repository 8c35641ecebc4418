// Socket options that differ between hosts.
#pragma once

#include <cstdint>

// Options of the listening socket, results ignored: receive and send buffer
// sizes, address reuse, and where the host has them, port sharing and no
// SIGPIPE. Linux gets no SO_REUSEPORT: there it would let a second server
// bind the same port and silently take half of its connections, instead of
// failing to start.
void g_net_listen_options(int so, int rcvbuf, int sndbuf);

// Connections waiting in the accept queue of listening socket `so`, or -1
// when the host cannot tell.
int g_net_pending_connections(int so);

// Bytes of accepted socket `so` that its peer has acknowledged, into
// *acked; -1 when the host cannot tell (callers then count what send took).
// What send took alone hides a peer that has stopped reading behind the
// send buffer's hundreds of KiB.
int g_net_acked_bytes(int so, uint64_t* acked);

// True when an accept error belongs to the one connection being taken (reset
// or aborted before accept returned, or a network error of its own), not to
// the listening socket: the next connection is taken instead. The set of
// such errors differs between hosts.
bool g_net_accept_error_is_transient(int error);

// False when this host has no IPv6 to listen on: no IPv6 in the kernel, or
// no interface with an IPv6 address (all of them disabled). A socket of
// both families would still bind there, but could never be reached over
// IPv6, and the console would name an address that does not work.
bool g_net_ipv6_available();

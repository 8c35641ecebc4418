// Socket options that differ between hosts.
#pragma once

#include <cstdint>

// Options of the listening socket, results ignored: receive and send buffer
// sizes, address reuse, and where the host has them, port sharing and no
// SIGPIPE. Linux gets no SO_REUSEPORT: there it would let a second server
// bind the same port and silently take half of its connections, instead of
// failing to start.
void g_net_listen_options(int so, int rcvbuf, int sndbuf);

// Makes listening socket `so` hand over a connection only once its client
// has sent a first byte, or after about `ms` of silence (rounded up to the
// whole seconds the host counts in, at least 1): a silent client then waits
// in the kernel's queue of half-open connections, which the listen backlog
// bounds, instead of in a slot. 0, the setsockopt errno, or -1 where the
// host has no such option.
int g_net_defer_accept(int so, uint32_t ms);

// Makes the close of accepted socket `so` drop what its send buffer still
// holds and reset the connection, instead of leaving the kernel to deliver
// it to a peer that does not read (for minutes, holding the memory). 0 or
// the setsockopt errno.
int g_net_abort_on_close(int so);

// Connections waiting in the accept queue of listening socket `so`, or -1
// when the host cannot tell.
int g_net_pending_connections(int so);

// Bytes of accepted socket `so` that its peer has acknowledged, into
// *acked; -1 when the host cannot tell (callers then count what send took).
// What send took alone hides a peer that has stopped reading behind the
// send buffer's hundreds of KiB.
int g_net_acked_bytes(int so, uint64_t* acked);

// Bytes written to connected socket `so` that its peer has not yet
// acknowledged (unsent ones included), into *unacked; -1 when the host
// cannot tell. Cheaper than g_net_acked_bytes on Linux (no socket lock),
// for callers that know what they wrote.
int g_net_unacked_bytes(int so, uint64_t* unacked);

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

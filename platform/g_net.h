// Socket options that differ between hosts.
#pragma once

// Options of the listening socket, results ignored: receive and send buffer
// sizes, address reuse, and where the host has them, port sharing and no
// SIGPIPE. Linux gets no SO_REUSEPORT: there it would let a second server
// bind the same port and silently take half of its connections, instead of
// failing to start.
void g_net_listen_options(int so, int rcvbuf, int sndbuf);

// Connections waiting in the accept queue of listening socket `so`, or -1
// when the host cannot tell.
int g_net_pending_connections(int so);

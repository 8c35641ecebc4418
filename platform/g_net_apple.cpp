/*
 * Makes a separate setsockopt call for each listening option, so one refused option does not stop
 * the rest; the queue length is always reported as -1.
 */
#include "platform/g_net.h"

#include <sys/socket.h>

void g_net_listen_options(int so, int rcvbuf, int sndbuf) {
    int one = 1;
    setsockopt(so, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
    setsockopt(so, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
    setsockopt(so, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    setsockopt(so, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one));
    setsockopt(so, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof(one));
}

int g_net_pending_connections(int) {
    return -1;
}

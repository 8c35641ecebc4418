#include "platform/g_net.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

void g_net_listen_options(int so, int rcvbuf, int sndbuf) {
    int one = 1;
    setsockopt(so, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
    setsockopt(so, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
    setsockopt(so, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
}

int g_net_pending_connections(int so) {
    // For a listening socket the kernel reports its accept queue's length
    // in tcpi_unacked.
    struct tcp_info info;
    socklen_t len = sizeof(info);
    if (getsockopt(so, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;
    return (int) info.tcpi_unacked;
}

#include "platform/g_net.h"

#include <cerrno>
#include <sys/socket.h>

void g_net_listen_options(int so, int rcvbuf, int sndbuf) {
    int one = 1;
    setsockopt(so, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
    setsockopt(so, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
    setsockopt(so, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    setsockopt(so, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one));
    setsockopt(so, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof(one));
}

// No deferral here (accept filters are FreeBSD's): a silent client takes a
// slot until the detection and request limits end it.
int g_net_defer_accept(int, uint32_t) {
    return -1;
}

int g_net_abort_on_close(int so) {
    struct linger l = {1, 0};
    if (setsockopt(so, SOL_SOCKET, SO_LINGER, &l, sizeof(l)) != 0) return errno;
    return 0;
}

int g_net_pending_connections(int) {
    return -1;
}

int g_net_acked_bytes(int, uint64_t*) {
    return -1;
}

bool g_net_accept_error_is_transient(int error) {
    switch (error) {
        case EINTR:
        case ECONNRESET:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EOPNOTSUPP:
            return true;
        default:
            return false;
    }
}

bool g_net_ipv6_available() {
    // A host without IPv6 refuses the socket itself, which the caller
    // takes as the answer.
    return true;
}

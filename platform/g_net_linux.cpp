#include "platform/g_net.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
// The kernel's own tcp_info: glibc's copy lacks tcpi_bytes_acked.
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

void g_net_listen_options(int so, int rcvbuf, int sndbuf) {
    int one = 1;
    setsockopt(so, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
    setsockopt(so, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
    setsockopt(so, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
}

int g_net_defer_accept(int so, uint32_t ms) {
    const uint32_t seconds = ms / 1000 + (ms % 1000 != 0);
    int s = seconds == 0 ? 1 : (int) seconds;
    if (setsockopt(so, IPPROTO_TCP, TCP_DEFER_ACCEPT, &s, sizeof(s)) != 0) return errno;
    return 0;
}

int g_net_abort_on_close(int so) {
    struct linger l = {1, 0};
    if (setsockopt(so, SOL_SOCKET, SO_LINGER, &l, sizeof(l)) != 0) return errno;
    return 0;
}

int g_net_pending_connections(int so) {
    // For a listening socket the kernel reports its accept queue's length
    // in tcpi_unacked.
    struct tcp_info info;
    socklen_t len = sizeof(info);
    if (getsockopt(so, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;
    return (int) info.tcpi_unacked;
}

int g_net_unacked_bytes(int so, uint64_t* unacked) {
    int queued = 0;
    if (ioctl(so, SIOCOUTQ, &queued) != 0 || queued < 0) return -1;
    *unacked = (uint64_t) queued;
    return 0;
}

int g_net_acked_bytes(int so, uint64_t* acked) {
    struct tcp_info info;
    socklen_t len = sizeof(info);
    if (getsockopt(so, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;
    if (len < offsetof(struct tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked))
        return -1;
    // On an accepted socket the count starts at zero; only the side that
    // connected counts its SYN as a byte.
    *acked = info.tcpi_bytes_acked;
    return 0;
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
        case ENONET:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EOPNOTSUPP:
            return true;
        default:
            return false;
    }
}

bool g_net_ipv6_available() {
    // One line per IPv6 address of any interface; the file is missing when
    // the kernel has no IPv6.
    int fd = open("/proc/net/if_inet6", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char c;
    ssize_t n = read(fd, &c, 1);
    close(fd);
    return n == 1;
}

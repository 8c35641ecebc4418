#include "server/g_socket.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "content/g_res_tables.h"
#include "engine/g_access_log.h"
#include "engine/g_auth.h"
#include "platform/g_console.h"
#include "platform/g_net.h"
#include "platform/g_net_addr.h"
#include "service/g_linux_service.h"
#include "tls/g_tls.h"

G_SOCKET::G_SOCKET(char* program_path_, const g_options* options_, bool b_check_)
    : config_dir_length(0),
      config_path(nullptr),
      program_path(program_path_),
      options(options_),
      b_running(false),
      b_serving(false) {
    reset_settings();
    memset(&sa_local, 0, sizeof(sa_local));
    memset(&sa_remote, 0, sizeof(sa_remote));
    sa_local_length = 0;
    b_dual_stack = false;
    memset(&user_ids, 0, sizeof(user_ids));
    b_drop_user = false;
    exit_status = 0;
    b_check = b_check_;
    config_warnings = 0;

    g_tls_t::init_ctx(G_TLS_MODE_SERVER);
    if (g_auth::init() != 0) g_print(L"!! the locked folders cannot be set up: they answer 401\n");
    if (config(program_path) != 0) {
        // Settings with nothing to listen on: no start at all.
        exit_status = 1;
        return;
    }
    if (b_check) return;
    g_res::sort_all();
    b_running = true;

    // Wide output of UTF-8 paths needs a UTF-8 locale; most machines lack
    // the named one.
    if (setlocale(LC_ALL, "bg_BG.utf-8") == nullptr) setlocale(LC_ALL, "C.UTF-8");

    const uint32_t unit = mem.alignment;
    if (packet_length_r == 0 || packet_length_r > unit) packet_length_r = unit;
    if (packet_length_w == 0 || packet_length_w > unit) packet_length_w = unit;

    auto round4k = [](uint64_t v) { return (v + 4095) & ~(uint64_t) 4095; };
    const uint64_t A = round4k(address_buffer_length);
    const uint64_t R = round4k(packet_length_r);
    const uint64_t W = round4k(packet_length_w);
    const uint32_t n = connections;
    const uint64_t total = (R + 2 * A + W) * n;
    const uint32_t units = (uint32_t) (total / unit + (total % unit ? 1 : 0));
    mem.b_print = true;
    mem.allocate_ram(units);
    if (mem.block == nullptr) exit(1);

    g_http_responce::e_config.init(true, true);
    G_SO_TASK::b_stop = false;
    G_SO_TASK::stack_size = mem.stack_size;
    G_SO_TASK::w_connections = connections;

    // Regions in order: every send buffer, every receive buffer, every path buffer.
    char* base = (char*) mem.block;
    for (uint32_t i = 0; i < n; i++) {
        G_SO_TASK& t = tasks[i];
        t.quiet = quiet;
        t.print = print;
        t.verbose = verbose;
        t.write = write;
        t.packet_length_r = packet_length_r;
        t.assign_send_buffer(base + i * W, packet_length_w);
        t.assign_recv_buffer(base + n * W + i * R, R);
        t.assign_address_buffer(base + n * (W + R) + i * 2 * A, 2 * A);
        t.init_task();
    }
    for (uint32_t i = n; i < max_connections; i++)
        tasks[i].b_run = false;

    G_SO_TASK::e_thread_p.init(false, false);
    G_SO_TASK::h_thread_p.conf_stack(mem.stack_size, false);
    int error = G_SO_TASK::h_thread_p.create(G_SO_TASK::bootstrap_p, &tasks[0]);
    if (error != 0) {
        print_format_inline(error, L"CreateThread(NULL, 0, bootstrap_p, this, 0, NULL)");
        exit(error);
    }

    h_thread_config.conf_stack(mem.stack_size, false);
    h_thread_config.create(bootstrap_config_changed, this);
}

int G_SOCKET::init() {
    memset(&sa_remote, 0, sizeof(sa_remote));
    socklen_t remote_length;
    g_net_addr_parse(addr_remote, port_remote, &sa_remote, &remote_length);

    // Who will serve is settled before anything is bound.
    if (!user_check()) {
        exit_status = 1;
        return -1;
    }

    memset(&sa_local, 0, sizeof(sa_local));
    b_dual_stack = false;
    if (addr_local[0] != '\0') {
        if (g_net_addr_parse(addr_local, port_local, &sa_local, &sa_local_length) != 0) {
            g_print(L"!! addr is not an IPv4 or IPv6 address: %s\n\n", addr_local);
            g_print_flush();
            exit_status = 1;
            return -1;
        }
    } else if (g_net_ipv6_available()) {
        struct sockaddr_in6* a = reinterpret_cast<struct sockaddr_in6*>(&sa_local);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_any;
        a->sin6_port = htons(port_local);
        sa_local_length = sizeof(*a);
        b_dual_stack = true;
    } else {
        listen_ipv4_any();
    }
    return start_server();
}

void G_SOCKET::listen_ipv4_any() {
    memset(&sa_local, 0, sizeof(sa_local));
    struct sockaddr_in* a = reinterpret_cast<struct sockaddr_in*>(&sa_local);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_ANY);
    a->sin_port = htons(port_local);
    sa_local_length = sizeof(*a);
    b_dual_stack = false;
}

int G_SOCKET::bind_socket() {
    for (;;) {
        const int family = sa_local.ss_family;
        int so = socket(family, (int) so_type, (int) so_protocol);
        if (so < 0) {
            const int error = errno;
            if (b_dual_stack && (error == EAFNOSUPPORT || error == EPROTONOSUPPORT)) {
                listen_ipv4_any();
                continue;
            }
            return listen_failed("socket", error);
        }
        if (family == AF_INET6) {
            // Both families on the wildcard; an address named in addr is
            // listened on exactly, so never IPv4 beside it.
            int only = b_dual_stack ? 0 : 1;
            if (setsockopt(so, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only)) != 0 &&
                b_dual_stack) {
                ::close(so);
                listen_ipv4_any();
                continue;
            }
        }
        g_net_listen_options(so, (int) packet_length_r, (int) packet_length_w);

        // A host with IPv6 in name only refuses its wildcard; one that
        // refuses it for another cause (the port is taken) is reported.
        int error = bind(so, (struct sockaddr*) &sa_local, sa_local_length) == 0 ? 0 : errno;
        if (error != 0 && b_dual_stack && (error == EADDRNOTAVAIL || error == EAFNOSUPPORT)) {
            ::close(so);
            listen_ipv4_any();
            continue;
        }
        if (error != 0) {
            ::close(so);
            return listen_failed("bind", error);
        }
        return so;
    }
}

namespace {

// The symbols of the errors a listening socket meets, for the second line
// of a failure: the one a search for the cause finds.
struct errno_name {
    int error;
    const char* name;
};
const errno_name errno_names[] = {
    {EADDRINUSE, "EADDRINUSE"},
    {EADDRNOTAVAIL, "EADDRNOTAVAIL"},
    {EACCES, "EACCES"},
    {EPERM, "EPERM"},
    {EAFNOSUPPORT, "EAFNOSUPPORT"},
    {EPROTONOSUPPORT, "EPROTONOSUPPORT"},
    {EMFILE, "EMFILE"},
    {ENFILE, "ENFILE"},
    {ENOBUFS, "ENOBUFS"},
    {ENOMEM, "ENOMEM"},
    {EINVAL, "EINVAL"},
};

const char* errno_symbol(int error) {
    for (const errno_name& e : errno_names)
        if (e.error == error) return e.name;
    return nullptr;
}

// Why nothing listens, in the user's words, and for the common causes what
// to do about it; any other error is its system text, begun in lower case
// as the rest of the line is.
void listen_reason(int error, uint16_t port, char* out, size_t size) {
    if (size == 0) return;
    const char* text = nullptr;
    if (error == EADDRINUSE) {
        text = "the port is in use by another program";
    } else if (error == EACCES) {
        text = port < 1024 ? "permission denied (ports below 1024 need root or "
                             "CAP_NET_BIND_SERVICE)"
                           : "permission denied";
    } else if (error == EADDRNOTAVAIL) {
        text = "the address is not one of this host's";
    }
    const bool b_system = text == nullptr;
    if (b_system) text = strerror(error);
    size_t n = strlen(text);
    if (n + 1 > size) n = size - 1;
    memcpy(out, text, n);
    out[n] = '\0';
    if (b_system && n > 0) out[0] = (char) tolower((unsigned char) out[0]);
}

}  // namespace

int G_SOCKET::listen_failed(const char* call, int error) {
    char address[G_NET_ADDR_TEXT_SIZE];
    g_net_addr_text((const struct sockaddr*) &sa_local, address, sizeof(address));
    char reason[128];
    listen_reason(error, port_local, reason, sizeof(reason));
    g_print(L"!! cannot listen on %s: %s\n", address, reason);
    const char* symbol = errno_symbol(error);
    if (symbol != nullptr)
        g_print(L"   %s: %s (%s)\n\n", call, strerror(error), symbol);
    else
        g_print(L"   %s: %s\n\n", call, strerror(error));
    g_print_flush();
    exit_status = 1;
    return -1;
}

bool G_SOCKET::user_check() {
    b_drop_user = false;
    if (geteuid() != 0) {
        if (user[0] != '\0')
            g_print(L":: user=%s is ignored: the server does not run as root\n", user);
        return true;
    }
    if (user[0] == '\0') {
        g_print(L":: requests are served as root: user=NAME in %s serves them as NAME\n",
                config_path != nullptr && config_path[0] != '\0' ? config_path
                                                                 : "the configuration file");
        return true;
    }
    char reason[128];
    int rc = g_user_lookup(user, &user_ids, reason, sizeof(reason));
    if (rc != 0) {
        g_print(L"!! user=%s cannot be used: %s\n   nothing is served\n\n", user, reason);
        g_print_flush();
        return false;
    }
    b_drop_user = true;
    return true;
}

bool G_SOCKET::user_drop() {
    char reason[128];
    // The pid file goes to the user first, while root may still hand it
    // over: the user removes it at stop.
    g_service.give_pid_file(user_ids.uid, user_ids.gid);
    // Root opened the access log; the user reopens it at every reload.
    g_access_log::shared.give_file(user_ids.uid, user_ids.gid);
    int rc = g_user_drop(user_ids, reason, sizeof(reason));
    if (rc != 0) {
        g_print(L"!! user=%s could not be taken: %s\n   nothing is served\n\n", user, reason);
        return false;
    }
    g_print(L":: serving as user=%s (uid %u, gid %u)\n", user, (unsigned) user_ids.uid,
            (unsigned) user_ids.gid);
    return true;
}

int G_SOCKET::start_server() {
    int so = bind_socket();
    if (so < 0) return -1;
    // The backlog holds the clients that wait for a slot. The pool's own
    // size would refuse (or leave retrying their SYN for seconds) every
    // client beyond 64 under load, while the pressure watch and the
    // close-under-pressure rule let them in within milliseconds.
    // It also bounds the silent clients that deferred accepting (below)
    // keeps out of the slots: past it, SYN cookies let them in undeferred.
    int backlog = connections > SOMAXCONN ? connections : SOMAXCONN;
    if (::listen(so, backlog) != 0) {
        const int error = errno;
        ::close(so);
        return listen_failed("listen", error);
    }
    // HTTP and TLS clients both speak first, so a connection that has sent
    // nothing need not hold a slot: the kernel keeps it until its first
    // bytes arrive, or for as long as a first request may take.
    g_net_defer_accept(so, G_SO_TASK::limit_first_ms.load());
    // Only now: a bind line means that clients can connect.
    char address[G_NET_ADDR_TEXT_SIZE];
    g_net_addr_text((const struct sockaddr*) &sa_local, address, sizeof(address));
    g_print(L":: bind(%s)  HTTP%s  max connections: %u\n", address,
            g_tls_t::server_valid ? " HTTPS" : "", (unsigned) connections);
    // The port is bound, the certificate read, the pid file written: root
    // has nothing left to do before the first client is accepted.
    if (b_drop_user && !user_drop()) {
        g_print_flush();
        ::close(so);
        exit_status = 1;
        return -1;
    }
    g_print(L":: waiting for client connection...\n");
    print_open_lines();
    g_print(L"\n");
    g_print_flush();

    G_SO_TASK::so_listen = so;
    for (uint32_t i = 0; i < connections; i++)
        tasks[i].e_resume.signal();
    b_serving = true;

    // In steps, so that a stop signal held back by a sanitizer's runtime
    // until a blocked call returns is still seen.
    while (g_service.e_stop.wait_time(250) == ETIMEDOUT) {
    }
    b_running = false;
    g_service.e_reload.signal();
    g_print(L"stopping...\n\n");
    g_print_flush();
    return 0;
}

void G_SOCKET::print_open_lines() {
    char host[HOST_NAME_MAX + 1];
    if (gethostname(host, sizeof(host)) != 0) host[0] = '\0';
    host[sizeof(host) - 1] = '\0';
    char lines[G_NET_OPEN_LINES_SIZE];
    if (g_net_open_lines((const struct sockaddr*) &sa_local, b_dual_stack, g_tls_t::server_valid,
                         host, lines, sizeof(lines)) > 0)
        g_print(L"%s", lines);
}

G_SOCKET::~G_SOCKET() {
    // The configuration-change thread was woken by the stop path (or is
    // woken here) and ends on seeing b_running clear; it must be gone
    // before the TLS context and the settings it reads are torn down.
    bool never_stopped = b_running;
    b_running = false;
    if (never_stopped) g_service.e_reload.signal();
    h_thread_config.wait();

    g_tls_t::free_ctx();
    if (never_stopped) {
        // start_server failed before the stop path: no slot was ever woken.
        free(config_path);
        config_path = nullptr;
        config_dir_length = 0;
        mem.free_ram();
    }
    G_SO_TASK::e_thread_p.close();
    G_SO_TASK::h_thread_p.wait();
    free(config_path);
    config_path = nullptr;
    // The slots are destroyed next, from the last to the first, then the
    // memory block (see mem_keeper).
}

G_SOCKET::log_closer::~log_closer() {
    g_access_log::shared.close();
}

G_SOCKET::mem_keeper::~mem_keeper() {
    // A thread abandoned at shut-down may still touch its buffers.
    if (G_SO_TASK::b_abandoned) owner->mem.block = nullptr;
}

#include "engine/g_so_task.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/g_console.h"
#include "platform/g_net.h"
#include "platform/g_net_addr.h"
#include "platform/g_time.h"

std::atomic<int> G_SO_TASK::so_listen{-1};
uint32_t G_SO_TASK::ref_count = 0;
std::atomic<uint32_t> G_SO_TASK::task_count{0};
uint32_t G_SO_TASK::w_connections = 0;
std::atomic<bool> G_SO_TASK::b_stop{false};
std::atomic<bool> G_SO_TASK::b_print_was_active{false};
uint32_t G_SO_TASK::stack_size = G_STACK_SIZE;
std::atomic<bool> G_SO_TASK::upgrade_https{false};
std::atomic<bool> G_SO_TASK::b_abandoned{false};
g_event G_SO_TASK::e_thread_p;
g_thread G_SO_TASK::h_thread_p;

std::atomic<uint32_t> G_SO_TASK::limit_detect_ms{1000};
std::atomic<uint32_t> G_SO_TASK::limit_request_ms{15000};
std::atomic<uint32_t> G_SO_TASK::limit_first_ms{30000};
std::atomic<uint32_t> G_SO_TASK::limit_idle_ms{300000};
std::atomic<uint32_t> G_SO_TASK::limit_send_ms{60000};

static void set_socket_timeout(int so, int option, uint32_t ms) {
    struct timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(so, SOL_SOCKET, option, &tv, sizeof(tv));
}

G_SO_TASK::G_SO_TASK()
    : b_connected(false),
      b_run(false),
      id(ref_count++),
      packet_length_r(0),
      host_key(0),
      quiet(false),
      print(false),
      verbose(false),
      write(false),
      recv_buffer(nullptr),
      recv_end(nullptr),
      phase(PHASE_ACCEPT),
      phase_since_ms(0),
      answers(0),
      answer_start_ms(0),
      answer_base(0),
      recv_timeout_ms(RECV_TIMEOUT_UNSET),
      realm_length(0) {
    realm[0] = '\0';
    responce.sender.attach(&tls);
}

void G_SO_TASK::assign_send_buffer(char* buffer, size_t size) {
    responce.assign_send_buffer(buffer, size);
}

void G_SO_TASK::assign_recv_buffer(char* buffer, size_t size) {
    recv_buffer = buffer;
    recv_end = buffer + size;
}

void G_SO_TASK::assign_address_buffer(char* buffer, size_t size) {
    responce.path.assign_address_buffer(buffer, size);
}

void G_SO_TASK::init_task() {
    tls.p_recv = recv_buffer;
    tls.p_recv_size = packet_length_r;
    b_run = true;
    e_resume.init(false, false);

    int error = 0;
    h_thread_r.conf_stack(stack_size, false);
    error = h_thread_r.create(bootstrap_r, this);
    if (error == 0 && write) {
        h_thread_w.conf_stack(stack_size, false);
        error = h_thread_w.create(bootstrap_w, this);
    }
    if (error != 0) {
        print_format_inline(error, L"CreateThread(NULL, 0, bootstrap_r/w, this, 0, NULL)");
        exit(error);
    }
}

void* G_SO_TASK::bootstrap_r(void* p) {
    G_SO_TASK* task = static_cast<G_SO_TASK*>(p);
    g_thread_block_control_signals();
    if (task->e_resume.wait() == 0) task->start_server();
    task->b_run = false;
    task->tls.end_session();
    task->h_thread_r.close();
    return nullptr;
}

void* G_SO_TASK::bootstrap_w(void* p) {
    G_SO_TASK* task = static_cast<G_SO_TASK*>(p);
    g_thread_block_control_signals();
    task->work_w();
    task->b_run = false;
    task->responce.sender.e_done.close();
    task->e_resume.close();
    // The read thread owns the connection and closes it; waking it is enough.
    task->tls.shutdown_socket();
    task->h_thread_w.close();
    return nullptr;
}

int G_SO_TASK::start_server() {
    // Either family: the listening socket may take IPv4 and IPv6 alike.
    struct sockaddr_storage addr_listen;
    socklen_t addr_listen_size;
    int error;
    for (;;) {
        addr_listen_size = sizeof(addr_listen);
        int so = ::accept(so_listen.load(), (struct sockaddr*) &addr_listen, &addr_listen_size);
        if (so < 0) {
            error = errno;
            if (g_net_accept_error_is_transient(error)) continue;
            break;
        }

        uint32_t count = ++task_count;
        b_connected = true;
        responce.sender.reset();
        enter_phase(PHASE_FIRST);
        // The watch measures answers while any slot is busy, and looks for
        // waiting clients once the last free slot is taken.
        if (count == 1 || count >= w_connections) e_thread_p.signal();
        if (!quiet) {
            char peer[G_NET_ADDR_TEXT_SIZE];
            g_net_addr_text((const struct sockaddr*) &addr_listen, peer, sizeof(peer));
            g_print(L"\r:: SYN from %s  :: server_%02u.working  active %02u/%02u  ", peer, id,
                    count, w_connections);
            b_print_was_active = true;
            g_print_flush();
        }
        set_socket_timeout(so, SO_RCVTIMEO, limit_detect_ms);
        // A blocking send fails with EAGAIN once no byte has left for the
        // whole limit, handshake included; a slow reader that keeps taking
        // bytes is never cut.
        set_socket_timeout(so, SO_SNDTIMEO, limit_send_ms);

        if (tls.new_server_detect(so) != -1) {
            if (!quiet) {
                // Another connection started meanwhile: its SYN line owns the
                // console line now, so this one gets no protocol word.
                if (task_count.load(std::memory_order_seq_cst) == count) {
                    b_print_was_active = false;
                    g_print(L"%s\n", tls.get_status() == 0 ? "HTTPS" : "HTTP");
                }
            }
            work_r();
        }

        access.end(responce, tls);
        // After the log has counted the answer: the alert is no part of it.
        // An answer whose send failed is being cut; nothing more goes out.
        if (!responce.sender.failed()) tls.close_notify();
        tls.end_session();
        b_connected = false;
        phase = PHASE_ACCEPT;
        count = --task_count;
        if (!quiet) {
            if (b_print_was_active.exchange(false)) g_print(L"\n\n");
            g_print(L":: server_%02u.fin  active %02u/%02u\n", id, count, w_connections);
        }
    }

    if (error == EMFILE && so_listen.load() != -1) {
        int fd = so_listen.exchange(-1);
        if (fd != -1) {
            shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
        if (!b_stop.exchange(true)) b_run = false;
    } else if (!b_stop.exchange(true)) {
        b_run = false;
        int fd = so_listen.load();
        if (fd != -1) {
            g_print(
                L"!! server %02u  accept(so_listen:%08llx, (sockaddr *) &addr_listen:%08llx, "
                L"&addr_listen_size:%u)\n",
                id, (unsigned long long) fd, (unsigned long long) (uintptr_t) &addr_listen,
                (unsigned) addr_listen_size);
            print_format_inline(error, nullptr);
        }
    }
    return -1;
}

void G_SO_TASK::set_recv_timeout(uint32_t ms) {
    if (ms == recv_timeout_ms) return;
    recv_timeout_ms = ms;
    set_socket_timeout(tls.so_conn.load(), SO_RCVTIMEO, ms);
}

int G_SO_TASK::work_r() {
    if (recv_buffer == nullptr || packet_length_r == 0) return -1;

    const size_t cap = packet_length_r - 1;
    const int64_t first_ns = (int64_t) limit_first_ms.load() * 1000000;
    G_TIME clock;
    char* base = recv_buffer;
    size_t total = 0;
    int result = 0;
    bool first = true;  // waiting for the first request since the last arming
    bool b_end = false;

    recv_timeout_ms = RECV_TIMEOUT_UNSET;  // a new socket
    set_recv_timeout(limit_request_ms);
    int64_t deadline = clock.update() + first_ns;
    request.reset();
    responce.reset();

    while (!b_end) {
        if (verbose && print) g_print(L"#\n");
        ssize_t n;
        if (request.resume_end != nullptr) {
            size_t have = (size_t) (request.resume_end - base);
            errno = 0;
            n = tls.recv(request.resume_end, cap - have);
            total = have + (n > 0 ? (size_t) n : 0);
        } else {
            base = recv_buffer;
            errno = 0;
            n = tls.recv(base, cap);
            total = n > 0 ? (size_t) n : 0;
        }

        if (n <= 0) {
            int error = errno != 0 ? errno : tls.err_recv;
            result = 0;
            if (n == 0 || error == ECONNABORTED || error == ECONNRESET || !b_run) break;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                // Nothing in flight and nothing asked: the connection is idle.
                if (first && responce.sender.idle()) return EAGAIN;
                // A response is still leaving, or a kept-alive connection went
                // quiet: re-arm for one more request wait.
                set_recv_timeout(limit_request_ms);
                deadline = clock.update() + first_ns;
                result = EAGAIN;
                first = true;
                continue;
            }
            if (error == 0) break;
            g_print(L"\n!! recv(%u)\n", id);
            print_format_inline(error, L"");
            result = error;
            break;
        }
        base[total] = 0;

        // The requests of this receive, one pass each: more than one when the
        // client pipelines; the loop ends when more bytes must be received.
        for (;;) {
            parse_request(base, total);
            if (responce.sender.failed() || phase.load() == PHASE_EVICTED) {
                b_end = true;
                break;
            }

            if (!request.b_ready) {
                // A request whose header is still incomplete counts against
                // the deadline, whatever its method; once the header is
                // complete (content_body is set) its body may take longer,
                // held only by the silence limit and the pressure watch.
                // Cut off, a block of an earlier answer may still be leaving
                // (after a re-arm), so the end waits for it like any other.
                if (first && request.content_body == nullptr && clock.update() > deadline) {
                    result = ETIMEDOUT;
                    b_end = true;
                }
                break;
            }

            if (!request.keep_alive) {
                b_end = true;
                break;
            }
            set_recv_timeout(limit_idle_ms);
            first = false;
            enter_phase(PHASE_IDLE);
            if (request.available != 0 || request.content_body == nullptr) break;

            char* next = request.content_body + request.content_length;
            int64_t rest = (int64_t) total - (int64_t) (next - base);
            if (rest <= 0) break;

            // Pipelined bytes: the next request starts at the buffer's front.
            memmove(recv_buffer, next, (size_t) rest);
            recv_buffer[rest] = 0;
            base = recv_buffer;
            total = (size_t) rest;
        }
    }

    // The last block must have left before the socket is closed.
    responce.sender.wait();
    return result;
}

int G_SO_TASK::work_w() {
    g_sender& sender = responce.sender;
    while (sender.take() == 0) {
        if (!b_run || b_stop) return -1;
        sender.perform();
    }
    return -1;
}

G_SO_TASK::~G_SO_TASK() {
    b_run = false;
    ref_count--;

    // Slot 0 goes last: no slot may stay blocked at the configuration gate.
    if (id == 0) g_http_responce::e_config.close();

    // Wakes a read thread that is receiving; it closes its connection itself.
    tls.shutdown_socket();
    e_resume.close();
    if (b_connected) h_thread_r.wait_time(200);

    if (h_thread_r.is_running()) {
        if (b_connected) {
            g_print(L":: server %02u  terminate_r\n", id);
            h_thread_r.kill();
            b_abandoned = true;
        } else {
            // An idle read thread sits in accept: closing the listening
            // socket ends that loop, and every other slot's loop with it.
            int fd = so_listen.exchange(-1);
            if (fd != -1) {
                shutdown(fd, SHUT_RDWR);
                ::close(fd);
            }
            h_thread_r.wait();
        }
    } else {
        h_thread_r.wait();
    }
    h_thread_r.close();

    if (h_thread_w.is_running()) {
        if (b_connected) {
            g_print(L":: server %02u  terminate_w\n", id);
            h_thread_w.kill();
            b_abandoned = true;
        } else {
            responce.sender.e_send.signal();
            h_thread_w.wait();
        }
    } else {
        h_thread_w.wait();
    }
    h_thread_w.close();

    // Only now that no thread of this slot runs (or one was abandoned and
    // the buffers outlive us) are the borrowed buffers let go.
    print = false;
    write = false;
    packet_length_r = 0;
    recv_buffer = recv_end = nullptr;
    tls.end_session();
}

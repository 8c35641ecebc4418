#include "engine/g_sender.h"

#include "platform/g_net.h"
#include "platform/g_sendfile.h"
#include "tls/g_tls.h"

g_sender::g_sender() : bytes_sent(0), b_sending(false), p_tls(nullptr), failure(0) {
    current.data = nullptr;
    current.length = 0;
    current.offset = 0;
    current.file_length = 0;
    e_send.init(false, false);
    e_done.init(false, true);
}

g_sender::~g_sender() {
    e_send.close();
    e_done.close();
}

void g_sender::reset() {
    failure = 0;
    bytes_sent.store(0, std::memory_order_relaxed);
}

uint32_t g_sender::begin_hand_off() {
    if (e_done.wait() != 0) {
        // The write side has ended (shut-down): nothing leaves any more.
        uint32_t expected = 0;
        failure.compare_exchange_strong(expected, EIDRM);
        return failure.load();
    }
    const uint32_t e = failure.load();
    // Let later waits pass; the connection is ending.
    if (e != 0) e_done.signal();
    return e;
}

void g_sender::end_hand_off() {
    // A file job the producer always carries out itself: the kernel reads
    // the file, so there is nothing to overlap, and the answer stays the
    // read thread's until it has left, as the pressure watch (which judges
    // answers while their slot serves) and the access log expect.
    if (p_tls != nullptr && (current.file.b_open || current.length <= inline_max)) {
        perform();
    } else {
        e_send.signal();
    }
}

uint32_t g_sender::hand_bytes(const char* data, size_t length) {
    const uint32_t e = begin_hand_off();
    if (e != 0) return e;
    current.data = data;
    current.length = length;
    end_hand_off();
    return 0;
}

uint32_t g_sender::hand_file(const char* head, size_t head_length, g_file& file, uint64_t offset,
                             uint64_t length) {
    const uint32_t e = begin_hand_off();
    if (e != 0) {
        file.close();
        return e;
    }
    current.data = head;
    current.length = head_length;
    current.file.init_move(file);
    current.offset = offset;
    current.file_length = length;
    end_hand_off();
    return 0;
}

uint32_t g_sender::wait() {
    if (e_done.wait() == 0) e_done.signal();
    return failure.load();
}

bool g_sender::idle() {
    if (e_done.wait_time(0) != 0) return false;
    e_done.signal();
    return true;
}

void g_sender::report(uint32_t error) {
    if (error != 0) {
        uint32_t expected = 0;
        failure.compare_exchange_strong(expected, error);
    }
    if (current.file.b_open) current.file.close();
    current.data = nullptr;
    current.length = 0;
    e_done.signal();
}

void g_sender::perform() {
    b_sending = true;
    const uint32_t e = send_job();
    b_sending = false;
    if (e != 0 && p_tls != nullptr) {
        // The send time limit: the client took nothing for that long, so
        // what still waits for it in the kernel is dropped.
        const int fd = p_tls->so_conn.load();
        if ((e == EAGAIN || e == EWOULDBLOCK) && fd >= 0) g_net_abort_on_close(fd);
        // The read thread may wait for the next request for minutes: wake
        // it, the connection is over.
        p_tls->shutdown_socket();
    }
    report(e);
}

uint32_t g_sender::send_job() {
    if (p_tls == nullptr) return EBADF;
    if (current.file.b_open) {
        const int so = p_tls->so_conn.load();
        return so < 0 ? EBADF : send_file_range(so);
    }
    errno = 0;
    const ssize_t r = p_tls->send(current.data, current.length);
    if (r < 0) return (uint32_t) (errno != 0 ? errno : p_tls->err_send);
    bytes_sent.fetch_add((uint64_t) r, std::memory_order_relaxed);
    return 0;
}

uint32_t g_sender::send_file_range(int so) {
    const char* head = current.data;
    size_t head_left = current.length;
    uint64_t offset = current.offset;
    uint64_t left = current.file_length;
    while (head_left != 0 || left != 0) {
        const long n = g_sendfile(so, head, head_left, current.file.fd, offset, left);
        if (n < 0) return (uint32_t) (errno != 0 ? errno : EIO);
        if (n == 0) return G_SEND_FILE_SHORT;
        bytes_sent.fetch_add((uint64_t) n, std::memory_order_relaxed);
        uint64_t moved = (uint64_t) n;
        const size_t from_head = moved < head_left ? (size_t) moved : head_left;
        head += from_head;
        head_left -= from_head;
        moved -= from_head;
        offset += moved;
        left -= moved;
    }
    return 0;
}

#include "http/g_http_responce.h"

#include <cerrno>

#include "http/g_http_request.h"
#include "platform/g_console.h"
#include "tls/g_tls.h"

std::atomic<bool> g_http_responce::list_directories{false};
std::atomic<bool> g_http_responce::upgrade_hsts{false};
std::atomic<uint32_t> g_http_responce::max_age{0};
std::atomic<uint64_t> g_http_responce::hsts{g_http_responce::hsts_default};
std::atomic<bool> g_http_responce::b_config_update{false};
g_event g_http_responce::e_config;

g_http_responce::g_http_responce()
    : b_br(0),
      b_gzip(0),
      error(0),
      b_mapping(false),
      sent(0),
      send_error(0),
      bytes_sent(0),
      b_second_half(0),
      b_https(0),
      b_private(0),
      send_buffer(nullptr),
      fill(nullptr),
      p_send(nullptr),
      half_size(0),
      size_send(0),
      p_tls(nullptr),
      log_status(HTTP_STATUS_200),
      log_header_length(0),
      handed(0),
      handed_prior(0) {
    e_send.init(false, false);
    e_done.init(false, true);
    e_file.init(false, false);
}

g_http_responce::~g_http_responce() {
    e_send.close();
    e_done.close();
    e_file.close();
}

void g_http_responce::assign_send_buffer(char* buffer, size_t size) {
    send_buffer = fill = buffer;
    p_send = nullptr;
    b_second_half = 0;
    half_size = size / 2;
}

void g_http_responce::enter_mapping() {
    b_mapping = true;
    while (b_config_update) {
        b_mapping = false;
        e_config.wait();
        b_mapping = true;
    }
}

void g_http_responce::reset() {
    b_br = b_gzip = 0;
    sent = 0;
    send_error = 0;
    size_send = 0;
    log_status = HTTP_STATUS_200;
    log_header_length = 0;
    handed = handed_prior = 0;
}

bool g_http_responce::send_packet(const char* data, size_t length, g_http_request& request) {
    e_done.wait();
    if (sent == -1) {
        // Let later waits pass; the connection is ending.
        e_done.signal();
        switch (send_error) {
            case EBADF:
            case EPIPE:
            case ECONNABORTED:
            case ECONNRESET:
            case EAGAIN:  // the send time limit: the client stopped reading
                break;
            default:
                print_format_inline(
                    (int) send_error,
                    L"!! send_packet() !! work_w() !! send(so, p_send, size_send, 0)");
        }
        request.keep_alive = 0;
        return false;
    }
    if (p_tls != nullptr && length <= inline_send_max) {
        errno = 0;
        ssize_t r = p_tls->send(data, length);
        if (r < 0) {
            sent = -1;
            send_error = (uint32_t) (errno != 0 ? errno : p_tls->err_send);
        } else {
            sent = r;
            bytes_sent.fetch_add((uint64_t) r, std::memory_order_relaxed);
        }
        e_done.signal();
    } else {
        p_send = const_cast<char*>(data);
        size_send = length;
        e_send.signal();
    }
    handed_prior = handed;
    handed += length;
    fill = b_second_half ? send_buffer : send_buffer + half_size;
    b_second_half = !b_second_half;
    return true;
}

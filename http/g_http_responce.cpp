/*
 * Passes finished response blocks to the slot's sender and alternates production between the two
 * halves of the send buffer. Both hand-off methods take one path: a nonzero code from the sender
 * goes through hand_off_failed, while zero lets switch_halves count the bytes and move fill.
 * assign_send_buffer has to come before the first block is built, since fill is null until then.
 */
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
      b_second_half(0),
      b_https(0),
      b_private(0),
      send_buffer(nullptr),
      fill(nullptr),
      half_size(0),
      log_status(HTTP_STATUS_200),
      log_header_length(0),
      handed(0),
      handed_prior(0) {
    e_file.init(false, false);
}

g_http_responce::~g_http_responce() {
    e_file.close();
}

void g_http_responce::assign_send_buffer(char* buffer, size_t size) {
    send_buffer = fill = buffer;
    b_second_half = 0;
    half_size = size / 2;
}

void g_http_responce::enter_mapping() {
    // The flag goes up before the check, so a load that starts in between is still seen. It comes
    // down for the wait, as no section is running then, and the check repeats because another load
    // may have begun meanwhile.
    b_mapping = true;
    while (b_config_update) {
        b_mapping = false;
        e_config.wait();
        b_mapping = true;
    }
}

// fill and b_second_half are left alone, so building goes on in whichever half is current.
void g_http_responce::reset() {
    b_br = b_gzip = 0;
    sender.reset();
    log_status = HTTP_STATUS_200;
    log_header_length = 0;
    handed = handed_prior = 0;
}

// A failed hand-off: the connection closes. The errors of a client that
// went away or stopped reading, and of a file cut short, are its own end,
// not the server's; others are printed.
static bool hand_off_failed(uint32_t error, g_http_request& request) {
    switch (error) {
        case EBADF:
        case EPIPE:
        case ECONNABORTED:
        case ECONNRESET:
        case EAGAIN:  // the send time limit: the client stopped reading
        case EIDRM:   // the write side ended at shut-down
        case G_SEND_FILE_SHORT:
            break;
        default:
            print_format_inline((int) error,
                                L"!! send_packet() !! work_w() !! send(so, p_send, size_send, 0)");
    }
    request.keep_alive = 0;
    return false;
}

// Hand-offs of 300 and then 500 bytes after a reset leave handed at 800 and handed_prior at 300,
// with fill back in the half it started from.
void g_http_responce::switch_halves(uint64_t length) {
    handed_prior = handed;
    handed += length;
    fill = b_second_half ? send_buffer : send_buffer + half_size;
    b_second_half = !b_second_half;
}

bool g_http_responce::send_packet(const char* data, size_t length, g_http_request& request) {
    const uint32_t e = sender.hand_bytes(data, length);
    // On failure nothing is counted and fill stays put.
    if (e != 0) return hand_off_failed(e, request);
    switch_halves(length);
    return true;
}

bool g_http_responce::send_file_range(const char* head, size_t head_length, g_file& file,
                                      uint64_t offset, uint64_t length, g_http_request& request) {
    const uint32_t e = sender.hand_file(head, head_length, file, offset, length);
    if (e != 0) return hand_off_failed(e, request);
    switch_halves(head_length + length);
    return true;
}

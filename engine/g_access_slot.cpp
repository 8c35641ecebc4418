#include "engine/g_access_slot.h"

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>

#include "engine/g_access_log.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "http/g_http_status.h"
#include "platform/g_net.h"
#include "platform/g_net_addr.h"
#include "tls/g_tls.h"

g_access_slot::g_access_slot()
    : b_pending(false),
      b_peer(false),
      line(nullptr),
      head_length(0),
      tail_length(0),
      user_at(0),
      stream_begin(0),
      time_cached(0),
      peer_length(0) {
    memset(time_text, 0, sizeof(time_text));
    memset(peer, 0, sizeof(peer));
}

g_access_slot::~g_access_slot() {
    free(line);
}

uint64_t g_access_slot::bytes_to_log(uint64_t body, uint64_t wire, int64_t acked,
                                     int64_t sent_body) {
    if (acked >= 0) {
        // Nothing of a later answer has been handed yet: whatever is still
        // unacknowledged is the end of this one.
        uint64_t in_flight = wire > (uint64_t) acked ? wire - (uint64_t) acked : 0;
        return body > in_flight ? body - in_flight : 0;
    }
    if (sent_body <= 0) return 0;
    return (uint64_t) sent_body < body ? (uint64_t) sent_body : body;
}

// The connection's peer as log tools read it: "192.0.2.1" (an IPv4-mapped
// peer of the dual-stack socket too) or "2001:db8::1", without the port.
static size_t peer_text(int so, char* out, size_t room) {
    struct sockaddr_storage sa;
    socklen_t length = sizeof(sa);
    char text[G_NET_ADDR_TEXT_SIZE];
    size_t n = 0;
    if (getpeername(so, (struct sockaddr*) &sa, &length) == 0)
        n = g_net_addr_text((const struct sockaddr*) &sa, text, sizeof(text));
    const char* colon = n != 0 ? (const char*) memrchr(text, ':', n) : nullptr;
    if (colon == nullptr) {
        out[0] = '-';
        return 1;
    }
    const char* begin = text;
    const char* end = colon;
    if (text[0] == '[') {
        begin++;
        end--;  // the ']' before the port
    }
    n = (size_t) (end - begin);
    if (n == 0 || n >= room) {
        out[0] = '-';
        return 1;
    }
    memcpy(out, begin, n);
    return n;
}

// Appends literal bytes when they fit; the line's fixed parts always do.
static void put(char* line, size_t& n, const char* text, size_t length) {
    if (length > G_ACCESS_LINE_MAX - n) return;
    memcpy(line + n, text, length);
    n += length;
}

void g_access_slot::capture(const g_http_request& request, g_http_responce& responce, int so,
                            const char* begin, const char* end) {
    if (line == nullptr) {
        // Once per slot, the first time the log is on.
        line = (char*) malloc(G_ACCESS_LINE_MAX);
        if (line == nullptr) return;
    }
    if (!b_peer) {
        peer_length = peer_text(so, peer, sizeof(peer));
        b_peer = true;
    }
    time_t now = time(nullptr);
    if (now != time_cached || time_text[0] == 0) {
        if (g_access_time(time_text, now) == 0) memset(time_text, '-', sizeof(time_text));
        time_cached = now;
    }

    size_t n = 0;
    put(line, n, peer, peer_length);
    put(line, n, " - - ", 5);
    user_at = n - 2;
    put(line, n, time_text, sizeof(time_text));
    put(line, n, " \"", 2);
    n += g_access_request_line(line + n, G_ACCESS_REQUEST_MAX, request, begin, end);
    put(line, n, "\" ", 2);
    head_length = n;

    // The tail: every field is bounded, so the fixed parts still fit.
    put(line, n, " \"", 2);
    if (request.referer != nullptr)
        n += g_access_escape(line + n, G_ACCESS_HEADER_MAX, request.referer,
                             strlen(request.referer));
    else
        put(line, n, "-", 1);
    put(line, n, "\" \"", 3);
    if (request.user_agent != nullptr)
        n += g_access_escape(line + n, G_ACCESS_HEADER_MAX, request.user_agent,
                             strlen(request.user_agent));
    else
        put(line, n, "-", 1);
    put(line, n, "\"\n", 2);
    tail_length = n - head_length;

    stream_begin = responce.handed;
    responce.log_status = HTTP_STATUS_200;
    responce.log_header_length = 0;
    b_pending = true;
}

void g_access_slot::finish(g_http_responce& responce, g_tls_t& tls) {
    b_pending = false;
    if (!g_access_log::shared.b_on.load(std::memory_order_relaxed)) return;

    const uint64_t body_start = stream_begin + responce.log_header_length;
    const uint64_t body = responce.handed > body_start ? responce.handed - body_start : 0;
    const uint64_t wire = tls.get_status() == 0 ? tls.wire_sent() : responce.handed;
    // The write side is idle here (begin waits for it, and a connection
    // ends only once its last block has left), so after sends that all
    // succeeded, what the peer acknowledged is what was written less what
    // the kernel still holds: one ioctl that takes no socket lock, where
    // TCP_INFO locks the socket against its own receive path and cost a
    // tenth of the server's time with the log on. After a failed send, part
    // of what was written may never have reached the kernel, so the kernel
    // is asked for the acknowledged count itself.
    int64_t acked_known = -1;
    if (body != 0) {
        const int so = tls.so_conn.load();
        uint64_t n = 0;
        if (!responce.sender.failed() && g_net_unacked_bytes(so, &n) == 0)
            acked_known = wire > n ? (int64_t) (wire - n) : 0;
        else if (g_net_acked_bytes(so, &n) == 0)
            acked_known = (int64_t) n;
    }
    const uint64_t sent_end = responce.sender.failed() ? responce.handed_prior : responce.handed;
    const uint64_t count =
        bytes_to_log(body, wire, acked_known, (int64_t) sent_end - (int64_t) body_start);

    char middle[48];
    size_t m = 0;
    const char* status_text = HTTP_STATUS_ARR[responce.log_status];
    memcpy(middle, status_text, 3);
    m = 3;
    middle[m++] = ' ';
    if (count == 0)
        middle[m++] = '-';
    else
        m += g_access_decimal(middle + m, count);

    const char* pieces[3] = {line, middle, line + head_length};
    const size_t lengths[3] = {head_length, m, tail_length};
    g_access_log::shared.push(pieces, lengths, 3);
}

void g_access_slot::set_user(const char* name, size_t length) {
    if (!b_pending || line == nullptr || user_at == 0) return;
    char user[G_ACCESS_USER_MAX];
    const size_t n = g_access_escape(user, sizeof user, name, length);
    if (n == 0) return;
    // The '-' at user_at gives way to the name; the rest moves behind it.
    const size_t total = head_length + tail_length;
    if (total + n - 1 > G_ACCESS_LINE_MAX) return;
    memmove(line + user_at + n, line + user_at + 1, total - user_at - 1);
    memcpy(line + user_at, user, n);
    head_length += n - 1;
    user_at = 0;
}

void g_access_slot::begin(const g_http_request& request, g_http_responce& responce, g_tls_t& tls,
                          const char* first, const char* last) {
    if (b_pending) {
        // The previous answer's last block may still be leaving: its
        // sender's counts are read once it is done.
        responce.sender.wait();
        finish(responce, tls);
    }
    if (g_access_log::shared.b_on.load(std::memory_order_relaxed))
        capture(request, responce, tls.so_conn.load(), first, last);
}

void g_access_slot::end(g_http_responce& responce, g_tls_t& tls) {
    if (b_pending) finish(responce, tls);
    b_peer = false;
}

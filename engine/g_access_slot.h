// A slot's share of the access log: the line of the request it answered
// last, kept until the client has had the time to acknowledge the answer.
//
// A line is begun when a request is complete (valid or not: a 400 is
// logged too), before the answer could change the receive buffer, and
// finished when the next request of the connection is complete or the
// connection ends. Only then are the answer's bytes counted: those the
// client acknowledged, where the host tells (one TCP_INFO query per line),
// else those sent, so the log never claims that a cut download finished.
// A line finished at once would find most answers still in flight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "engine/g_access_line.h"
#include "platform/g_net_addr.h"

class g_http_request;
class g_http_responce;
class g_tls_t;

class g_access_slot {
public:
    bool b_pending;         // a line waits for its status and bytes
    bool b_peer;            // `peer` holds the address of the current connection
    char* line;             // owned, G_ACCESS_LINE_MAX bytes: head, then tail
    size_t head_length;     // address, time and request line, up to the status
    size_t tail_length;     // Referer and User-Agent, with the line end
    size_t user_at;         // the '-' of the user field in the head; 0: filled or none
    uint64_t stream_begin;  // bytes the connection had been handed when the answer began
    time_t time_cached;     // second of time_text
    char time_text[G_ACCESS_TIME_LENGTH];
    size_t peer_length;
    char peer[G_NET_ADDR_TEXT_SIZE];

    g_access_slot();
    ~g_access_slot();
    g_access_slot(const g_access_slot&) = delete;
    g_access_slot& operator=(const g_access_slot&) = delete;

    // A request is complete and about to be answered: finishes the line of
    // the one before and, while the log is on, begins this one. `begin` is
    // the request's first byte, `end` the end of the bytes received. The
    // write side must be idle or about to be waited for by the answer.
    void begin(const g_http_request& request, g_http_responce& responce, g_tls_t& tls,
               const char* begin, const char* end);
    // The request being answered authenticated as `name` (`length` bytes):
    // the line's user field carries it, escaped like the other client
    // bytes. Nothing while the log is off.
    void set_user(const char* name, size_t length);
    // The connection ends (its last block has left): finishes the pending
    // line and forgets the peer.
    void end(g_http_responce& responce, g_tls_t& tls);

    // Body bytes of an answer to log. body: bytes handed after its header;
    // wire: bytes the connection put on the socket in all (TLS records and
    // handshake included), nothing of a later answer among them; acked:
    // of those, what the peer acknowledged, or -1 when the host cannot
    // tell; sent_body: then, how far the body really went out (short of
    // the last block when its send failed), negative when not even the
    // header did.
    static uint64_t bytes_to_log(uint64_t body, uint64_t wire, int64_t acked, int64_t sent_body);

private:
    void finish(g_http_responce& responce, g_tls_t& tls);
    void capture(const g_http_request& request, g_http_responce& responce, int so,
                 const char* begin, const char* end);
};

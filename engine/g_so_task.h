// One connection slot of the server's fixed pool. A slot serves one TCP
// connection at a time, from accept to close, with two threads: the read
// thread accepts on the shared listening socket, detects TLS, receives,
// parses and dispatches requests and builds responses; the write thread
// sends the blocks the response side hands it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/g_access_slot.h"
#include "engine/g_eviction.h"
#include "engine/g_rate_meter.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "platform/g_event.h"
#include "platform/g_thread.h"
#include "tls/g_tls.h"

class G_SO_TASK {
public:
    g_http_request request;
    g_http_responce responce;
    g_event e_resume;               // starts the read thread (automatic, clear)
    g_tls_t tls;                    // owns the accepted socket
    std::atomic<bool> b_connected;  // a connection is being served
    std::atomic<bool> b_run;        // the slot's threads may run
    g_thread h_thread_r;
    g_thread h_thread_w;
    uint32_t id;
    uint32_t packet_length_r;
    std::atomic<uint64_t> host_key;  // cached Host verdict of the HTTPS upgrade; a reload clears it
    bool quiet;
    bool print;
    bool verbose;
    bool write;
    char* recv_buffer;
    char* recv_end;
    g_access_slot access;  // the line of the last answer, while the access log is on

    // What the slot's connection is doing, for the pressure watch (see
    // bootstrap_p and engine/g_eviction.h).
    std::atomic<uint32_t> phase;          // G_PHASE_E
    std::atomic<int64_t> phase_since_ms;  // monotonic time the wait began
    // Answers begun on this slot: tells the watch that the answer it
    // measures is still the same one. Written by the read thread only, after
    // the start and the base of the answer it counts.
    std::atomic<uint32_t> answers;
    std::atomic<int64_t> answer_start_ms;  // monotonic time the answer began
    std::atomic<uint64_t> answer_base;     // bytes the connection had sent before it
    // The progress of the answer in progress; the watch's alone.
    g_rate_meter meter;

    // Shared by all slots.
    static std::atomic<int> so_listen;        // -1 when there is none
    static uint32_t ref_count;                // constructed slots
    static std::atomic<uint32_t> task_count;  // connections being served
    static uint32_t w_connections;
    static std::atomic<bool> b_stop;              // an accept loop stopped on an error
    static std::atomic<bool> b_print_was_active;  // a SYN line is still open
    static uint32_t stack_size;
    static std::atomic<bool> upgrade_https;
    // A slot had to leave a thread running at shut-down: the memory block
    // must then outlive the server object.
    static std::atomic<bool> b_abandoned;

    // The console thread and the event it waits on. It watches the pool:
    // the accept loop signals it when the first slot and when the last
    // free slot is taken.
    static g_event e_thread_p;
    static g_thread h_thread_p;
    // How often the watch looks for waiting connections while every slot
    // is busy.
    static uint32_t watch_poll_ms;
    // Clients wait in the listen backlog while every slot is busy: answers
    // then close their connection, so that kept-alive clients take turns
    // with those waiting to get in. Set and cleared by the watch.
    static std::atomic<bool> b_pressure;
    // A connection is not ended before it had this long to send its first
    // request (one taken from the backlog has its request waiting already
    // and is answered well within it), or its next one.
    static uint32_t first_grace_ms;
    static uint32_t idle_grace_ms;

    // Receive time limits. Process-wide so that tests can shorten them.
    static std::atomic<uint32_t> limit_detect_ms;   // while TLS is detected: 1 s
    static std::atomic<uint32_t> limit_request_ms;  // while a request is awaited: 15 s
    static std::atomic<uint32_t> limit_first_ms;    // to complete the first request: 30 s
    static std::atomic<uint32_t> limit_idle_ms;     // between kept-alive requests: 300 s
    // Send time limit: a client that takes no byte of an answer for this
    // long loses its connection, so a peer that stops reading cannot hold
    // a slot for ever, pressure or not: 60 s.
    static std::atomic<uint32_t> limit_send_ms;
    // Under pressure, an answer whose client takes it slower than floor_bps
    // bytes a second gives way to a waiting client (see g_judged_slow):
    // 1 KiB/s, far below the slowest real network, so only a client that
    // has all but stopped reading is ever cut. 0 turns the rule off. A rate
    // is taken over rate_window_ms at least, and a floor's worth over the
    // last rate_span_ms keeps an answer however its bytes came.
    static std::atomic<uint32_t> floor_bps;
    static std::atomic<uint32_t> rate_window_ms;
    static std::atomic<uint32_t> rate_span_ms;

    G_SO_TASK();
    ~G_SO_TASK();
    G_SO_TASK(const G_SO_TASK&) = delete;
    G_SO_TASK& operator=(const G_SO_TASK&) = delete;

    // Lends the slot its buffers; called once at start-up before init_task.
    void assign_send_buffer(char* buffer, size_t size);
    void assign_recv_buffer(char* buffer, size_t size);
    void assign_address_buffer(char* buffer, size_t size);

    // Starts both threads; they wait for e_resume. Exits the process when a
    // thread cannot be created.
    void init_task();

    static void* bootstrap_r(void* task);
    static void* bootstrap_w(void* task);
    static void* bootstrap_p(void* task);

    // The accept loop; returns -1 when it stops.
    int start_server();
    // Serves one connection: 0, EAGAIN after an idle time-out, ETIMEDOUT
    // after the first-request deadline, another errno after a failed
    // receive, or -1 when the slot has no buffer.
    int work_r();
    // The write loop; returns -1 when it ends.
    int work_w();
    // Parses the bytes received so far and answers a complete request.
    // Always 0.
    int parse_request(char* data, size_t length);
    // True when a plain request must be redirected to HTTPS; data then
    // holds the location, NUL-terminated.
    bool upgrade_https_check(char* data, size_t length);
    // The HTTPS address of the request, built in place at data (the start
    // of the request in the receive buffer), NUL-terminated: "https://",
    // its Host and its target. False when the certificate does not cover
    // the Host, or there is none or no room.
    bool https_location(char* data);
    // Decides a mapped request (`mapped`: g_http_map_path's result) while
    // the slot is inside the mapping section, and leaves the section. True
    // when it may be answered; false when it has been answered already: a
    // locked folder without a user it names (401, or 503 while every
    // verifier is busy), or over plain HTTP while a certificate is loaded
    // (302 to HTTPS, or 403 for a Host the certificate does not cover).
    bool admit(char* data, int mapped);
    // The 64-bit key of a Host name for the upgrade verdict cache; bit 0 of
    // a stored key holds the verdict.
    static uint64_t host_key_of(const char* name, size_t length);

    // The watch samples the bytes the client of this slot's answer has
    // taken (acknowledged, where the host tells; else what send took), so
    // that each answer in progress has a recent rate when pressure comes.
    // Watch thread only.
    void measure(int64_t now_ms, int64_t step_ms);
    // The slot as the watch's choice sees it (g_choose_eviction), with the
    // answer's progress over the spans the rules name. Watch thread only.
    g_slot_view view(int64_t window_ms, int64_t span_ms) const;
    // Ends the connection of a slot that still waits in `expected`: true
    // when it was ended. A slot that has begun answering is left alone.
    bool evict(uint32_t expected);
    // Ends answer number `answer` of this slot, whose client takes it too
    // slowly: true when it was ended. The blocked send fails and the read
    // thread closes the connection; a newer answer is left alone.
    bool evict_answer(uint32_t answer);

private:
    // The receive time limit in force on the connection's socket, so that
    // a request kept alive after another costs no system call.
    uint32_t recv_timeout_ms;
    static const uint32_t RECV_TIMEOUT_UNSET = UINT32_MAX;
    void set_recv_timeout(uint32_t ms);
    // The realm of the locked folder being decided, for its 401.
    char realm[256];
    size_t realm_length;
    bool refuse_locked(HTTP_STATUS status);
    // The read thread takes a complete request: false when the watch ended
    // the connection first, which then gets no answer.
    bool enter_serving();
    void enter_phase(G_PHASE_E p);
};

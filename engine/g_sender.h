// The hand-off between the two threads of a connection slot. The read
// thread (the producer) builds an answer piece by piece and gives each to
// the sender as a job: a block of bytes, or a header followed by a range of
// an open file. The write thread carries a block out on the session while
// the producer goes on building the next piece. A small block the producer
// sends itself, since the write thread is idle then and waking it would
// cost more than the send; a file range always: the kernel reads the file,
// so there is nothing to overlap, and the answer keeps its slot serving
// until it has left.
//
// The two threads meet only on e_send (a job is ready) and e_done (no job
// is in flight). The producer writes the job only between its wait on
// e_done and its signal of e_send; the write thread reads it only between
// its wait on e_send and its signal of e_done, and reports the outcome
// before that signal. The bytes of a job stay the producer's to keep alive
// until its next wait; the file of a job is the job's, closed by whoever
// carries it out.
//
// Once a job fails, the connection is over: the failure stays until reset,
// and every later hand-off reports it without sending anything.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/g_event.h"
#include "platform/g_file.h"

class g_tls_t;

// Why a file answer ended short of its length: the file shrank while it was
// sent. Never padded; only closing the connection ends such a body.
constexpr uint32_t G_SEND_FILE_SHORT = ENODATA;

struct g_send_job {
    const char* data;  // a block, or the header in front of the file range
    size_t length;
    g_file file;           // open for a file job
    uint64_t offset;       // first byte of the range
    uint64_t file_length;  // bytes of the range
};

class g_sender {
public:
    g_event e_send;  // a job is ready (automatic, clear)
    g_event e_done;  // no job is in flight (automatic, set)
    // What the socket has taken on this connection, both threads' sends
    // counted: the pressure watch's measure of an answer where the host
    // cannot tell what the client acknowledged. One writer at a time (the
    // producer carries out a job only while it holds e_done), so a relaxed
    // add is enough.
    std::atomic<uint64_t> bytes_sent;
    // A send or sendfile is under way: the client may be what holds it.
    std::atomic<bool> b_sending;
    // Blocks of at most this many bytes are sent by the producer.
    static constexpr size_t inline_max = 65536;

    g_sender();
    ~g_sender();
    g_sender(const g_sender&) = delete;
    g_sender& operator=(const g_sender&) = delete;

    // The session jobs leave on. Without one (the response side's tests),
    // every job goes to whichever thread plays the write thread.
    void attach(g_tls_t* tls) { p_tls = tls; }
    // A new connection: no failure, nothing sent. Only while idle.
    void reset();

    // --- producer side ---

    // Waits for the job in flight, then hands over data[0..length). 0 when
    // handed; otherwise the error of an earlier job (or EIDRM once the
    // write side has ended), and nothing is handed. The failure of this
    // job itself is reported by the next hand-off or wait.
    uint32_t hand_bytes(const char* data, size_t length);
    // As hand_bytes, for head[0..head_length) followed by `length` bytes of
    // `file` from `offset`. Takes `file` over whatever the result: it ends
    // closed, the job's to close.
    uint32_t hand_file(const char* head, size_t head_length, g_file& file, uint64_t offset,
                       uint64_t length);
    // Waits until no job is in flight and returns the outcome of all jobs
    // so far: 0, or the first failure's error.
    uint32_t wait();
    // True when no job is in flight now; never blocks.
    bool idle();
    // The first failure's error, or 0; readable from any thread at any time.
    uint32_t error() const { return failure.load(); }
    bool failed() const { return failure.load() != 0; }

    // --- write thread side ---

    // Waits for the next job: 0, or the wait's error once e_send is closed.
    int take() { return e_send.wait(); }
    // The job taken: valid until report.
    g_send_job& job() { return current; }
    // Carries the job out on the session and reports it.
    void perform();
    // Ends the job taken: records a failure (`error` not 0), closes its
    // file and signals e_done. For a thread that carries the job out itself.
    void report(uint32_t error);

private:
    g_tls_t* p_tls;
    g_send_job current;
    std::atomic<uint32_t> failure;
    // Waits for e_done and the earlier jobs' outcome; 0 when a job may be
    // written.
    uint32_t begin_hand_off();
    // Hands the written job to the producer's own send or the write thread.
    void end_hand_off();
    uint32_t send_job();
    uint32_t send_file_range(int so);
};

// The access log's writer: one thread appends the lines that the slots
// hand it to the log file, so that no request ever waits on the disk.
//
// Slots push whole lines into a bounded ring (no allocation, one short
// lock); the writer takes them out and appends them with plain writes at
// least once a second, sooner when the ring is half full. A line that finds
// the ring full is dropped and counted, and the count goes into the log as
// "N lines dropped" once there is room.
//
// open() may be called again at any time (every configuration reload does,
// so that log rotation can move the file away): the writer first finishes
// what it had taken for the old file, then appends to the new one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <sys/types.h>

#include "engine/g_access_ring.h"
#include "platform/g_event.h"
#include "platform/g_thread.h"

class g_access_log {
public:
    // The server's log; slots look at its b_on before anything else.
    static g_access_log shared;
    // Ring of the server's log: a few thousand lines.
    static constexpr size_t ring_size_default = 1 << 20;
    // The writer appends at least this often.
    static constexpr unsigned flush_ms = 1000;

    std::atomic<bool> b_on;               // a file is open: lines are taken
    int error;                            // errno of the last open that failed, else 0
    std::atomic<uint64_t> dropped_total;  // lines dropped since init

    g_access_log();
    ~g_access_log();
    g_access_log(const g_access_log&) = delete;
    g_access_log& operator=(const g_access_log&) = delete;

    // Allocates the ring. 0, or the ring's error. Call once before start;
    // close undoes it.
    int init(size_t ring_size);
    // Starts the writer. 0 or the thread's creation error.
    int start();
    // Opens `path` for appending (created with mode 0640, never truncated)
    // and makes it the log; the old file is finished and closed by the
    // writer. 0; or the open's errno: then one message is printed, the log
    // is off (the old file too is closed) and a later open may retry.
    int open(const char* path);
    // No log: b_on goes off, the writer finishes and closes the file.
    void off();
    // For the configuration: a non-empty path is opened (initialising and
    // starting the writer the first time), an empty one turns the log off.
    // The result of open, or 0.
    int configure(const char* path);
    // Before the server gives up root: the file in use becomes the user's,
    // so that the reloads, which reopen it as the user, still may append.
    // 0, or the errno of fchown; 0 too when no file is open.
    int give_file(uid_t uid, gid_t gid);
    // Stops the writer after it has written every line taken, closes the
    // file and frees the ring; init may follow. Harmless when repeated.
    void close();

    // Hands one line, made of `count` pieces, to the writer. False when it
    // was dropped (ring full or no ring).
    bool push(const char* const* pieces, const size_t* lengths, size_t count);

private:
    pthread_mutex_t mutex;  // guards ring, fd_in_use, fd_next, b_swap, b_stop, b_writing
    g_access_ring ring;
    int fd_in_use;              // the writer's file (-1: none)
    int fd_next;                // the file the writer is to take next (-1: none)
    bool b_swap;                // fd_next waits to be taken
    uint64_t swap_at;           // ring position from which lines belong to fd_next
    bool b_stop;                // the writer is to end once the ring is empty
    bool b_writing;             // the writer runs and takes what is handed over
    pthread_cond_t swap_taken;  // the writer took fd_next
    bool b_init;                // init succeeded and close has not run
    bool b_write_failed;        // the last append failed (reported once)
    g_event e_wake;             // lines are waiting, a file waits, or the writer must stop
    g_thread h_thread;

    static void* bootstrap(void* log);
    void run();
    // Appends data[0..length) to fd; a failure is reported once per streak.
    void append(int fd, const char* data, size_t length);
    // Writes the ring's bytes up to position `target` to fd (-1: drops
    // them). Called and returns with the mutex held; releases it around
    // each write.
    void drain(int fd, uint64_t target);
    // Hands `fd` (or -1) to the writer for the lines from ring position
    // `from` on.
    void hand_over(int fd, uint64_t from);
};

// The bounded buffer between the slots that make access-log lines and the
// one thread that writes them: whole lines in a ring of bytes, taken by the
// writer in the order they came. A line that does not fit is dropped and
// counted; once there is room again, "N lines dropped" goes in before the
// next line, so that the log never loses lines silently.
//
// Not locked: the owner (g_access_log) holds its mutex around every call.
#pragma once

#include <cstddef>
#include <cstdint>

class g_access_ring {
public:
    char* data;          // owned; null before init
    size_t size;         // capacity in bytes
    uint64_t pos_begin;  // stream position of the oldest byte not yet taken
    uint64_t pos_end;    // stream position after the newest byte
    uint64_t dropped;    // lines dropped since the last count went in

    g_access_ring();
    ~g_access_ring();
    g_access_ring(const g_access_ring&) = delete;
    g_access_ring& operator=(const g_access_ring&) = delete;

    // Allocates `size` bytes; the ring starts empty. 0, EINVAL for a size
    // below twice the longest line, or ENOMEM.
    int init(size_t size);
    // Frees the bytes; lines not taken are lost. Harmless when repeated.
    void close();
    // Empties the ring and forgets the drop count.
    void reset();

    size_t used() const { return (size_t) (pos_end - pos_begin); }
    size_t room() const { return size - used(); }

    // Appends one line made of `count` pieces, preceded by the drop count
    // when one is due and both fit. False when the line does not fit: it is
    // dropped and counted.
    bool push(const char* const* pieces, const size_t* lengths, size_t count);
    // Puts the drop count in on its own, for a writer that found the ring
    // empty after drops. False when nothing was due or it does not fit.
    bool push_dropped();

    // The oldest bytes not yet taken that lie in one piece of memory: their
    // start in *p, their count returned (0 when the ring is empty).
    size_t peek(const char** p) const;
    // Lets go of the n oldest bytes (n <= used()).
    void consume(size_t n);

    // "N lines dropped\n" for `count` into out (room for 40). Its length.
    static size_t format_dropped(char* out, uint64_t count);

private:
    void copy_in(const char* src, size_t length);
};

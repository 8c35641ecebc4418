/*
 * Keeps log lines as raw bytes in a circular buffer and counts those that find no room. push()
 * appends behind pos_end; the reader takes bytes with peek() and gives their space back with
 * consume(). Both positions keep growing until a reset, and only their remainder modulo size is an
 * offset. There is no locking here: callers serialise access.
 */
#include "engine/g_access_ring.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/g_access_line.h"

g_access_ring::g_access_ring() : data(nullptr), size(0), pos_begin(0), pos_end(0), dropped(0) {}

g_access_ring::~g_access_ring() {
    close();
}

int g_access_ring::init(size_t bytes) {
    close();
    if (bytes < 2 * G_ACCESS_LINE_MAX) return EINVAL;
    data = (char*) malloc(bytes);
    if (data == nullptr) return ENOMEM;
    size = bytes;
    reset();
    return 0;
}

void g_access_ring::close() {
    free(data);
    data = nullptr;
    size = 0;
    reset();
}

void g_access_ring::reset() {
    pos_begin = pos_end = 0;
    dropped = 0;
}

// The caller has checked the room. With size 10000 and pos_end 9990, 30 bytes split into 10 at the
// edge and 20 at the start.
void g_access_ring::copy_in(const char* src, size_t length) {
    size_t at = (size_t) (pos_end % size);
    size_t first = size - at < length ? size - at : length;
    memcpy(data + at, src, first);
    memcpy(data, src + first, length - first);
    pos_end += length;
}

// Writes at most 20 digits and 15 characters of text, without a NUL, so 40 bytes suffice.
size_t g_access_ring::format_dropped(char* out, uint64_t count) {
    static const char text[] = " lines dropped\n";
    size_t n = g_access_decimal(out, count);
    memcpy(out + n, text, sizeof(text) - 1);
    return n + sizeof(text) - 1;
}

bool g_access_ring::push(const char* const* pieces, const size_t* lengths, size_t count) {
    size_t length = 0;
    for (size_t i = 0; i < count; i++)
        length += lengths[i];
    char note[40];
    size_t note_length = dropped != 0 ? format_dropped(note, dropped) : 0;
    // Note and line go in together or not at all, which keeps the count ahead of the next line
    // kept.
    if (data == nullptr || length + note_length > room()) {
        dropped++;
        return false;
    }
    if (note_length != 0) {
        copy_in(note, note_length);
        dropped = 0;
    }
    for (size_t i = 0; i < count; i++)
        copy_in(pieces[i], lengths[i]);
    return true;
}

bool g_access_ring::push_dropped() {
    if (dropped == 0 || data == nullptr) return false;
    char note[40];
    size_t note_length = format_dropped(note, dropped);
    if (note_length > room()) return false;
    copy_in(note, note_length);
    dropped = 0;
    return true;
}

size_t g_access_ring::peek(const char** p) const {
    if (used() == 0) {
        *p = data;
        return 0;
    }
    size_t at = (size_t) (pos_begin % size);
    *p = data + at;
    // Bytes past the edge need a second peek() after consume().
    size_t to_edge = size - at;
    return used() < to_edge ? used() : to_edge;
}

void g_access_ring::consume(size_t n) {
    pos_begin += n;
}

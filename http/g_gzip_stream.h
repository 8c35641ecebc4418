// The gzip coder of pages made on the fly (the listing): one per slot, its
// state made at the first page it codes and kept for the next, so that a
// page costs no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

struct z_stream_s;

class g_gzip_stream {
public:
    // Plain bytes of the page wait here for the coder.
    static constexpr size_t stage_size = 65536;
    char* stage;     // stage_size bytes; null before init
    uint32_t error;  // 0, ENOMEM when init could not make the state, EIO after a coder error

    g_gzip_stream();
    ~g_gzip_stream();
    g_gzip_stream(const g_gzip_stream&) = delete;
    g_gzip_stream& operator=(const g_gzip_stream&) = delete;

    // Makes the coder's state and the stage, once: later calls keep them.
    // 0, or ENOMEM.
    int init();
    // Frees them; init may make them again.
    void close();
    // Starts a new gzip member; init must have succeeded. 0, or EIO.
    int reset();

    // Hands the coder in[0..n), which must stay in place until drain has
    // taken it all; `finish`: these are the last bytes of the page.
    void feed(const char* in, size_t n, bool finish);
    // Writes coded bytes from *out up to out_end, moving *out. 1 when that
    // room ran out with work left (call again with fresh room); 0 when
    // the input is all taken (after finish: the member is complete); -1
    // on a coder error (error = EIO).
    int drain(char** out, char* out_end);

private:
    z_stream_s* z;
    bool b_finish;
};

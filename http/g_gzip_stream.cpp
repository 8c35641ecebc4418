// zlib at level 1: on a listing it takes 2.5 % of the bytes, and the
// higher levels spend twice the time for a tenth less (bench/compress_cost).
#include "http/g_gzip_stream.h"

#include <cerrno>
#include <cstdlib>
#include <zlib.h>

namespace {

constexpr int level = 1;
// 16 + 15: a gzip wrapper around a 32 KiB window. A smaller window saves
// memory but costs time on these pages, whose rows repeat from far back.
constexpr int window_bits = 16 + 15;
constexpr int mem_level = 8;

}  // namespace

g_gzip_stream::g_gzip_stream() : stage(nullptr), error(0), z(nullptr), b_finish(false) {}

g_gzip_stream::~g_gzip_stream() {
    close();
}

int g_gzip_stream::init() {
    if (z != nullptr) return 0;
    z_stream* s = (z_stream*) calloc(1, sizeof(z_stream));
    stage = (char*) malloc(stage_size);
    if (s == nullptr || stage == nullptr ||
        deflateInit2(s, level, Z_DEFLATED, window_bits, mem_level, Z_DEFAULT_STRATEGY) != Z_OK) {
        free(s);
        free(stage);
        stage = nullptr;
        error = ENOMEM;
        return ENOMEM;
    }
    z = s;
    error = 0;
    return 0;
}

void g_gzip_stream::close() {
    if (z != nullptr) {
        deflateEnd(z);
        free(z);
        z = nullptr;
    }
    free(stage);
    stage = nullptr;
}

int g_gzip_stream::reset() {
    b_finish = false;
    if (z == nullptr || deflateReset(z) != Z_OK) {
        error = EIO;
        return EIO;
    }
    error = 0;
    return 0;
}

void g_gzip_stream::feed(const char* in, size_t n, bool finish) {
    z->next_in = (Bytef*) in;
    z->avail_in = (uInt) n;
    b_finish = finish;
}

int g_gzip_stream::drain(char** out, char* out_end) {
    for (;;) {
        z->next_out = (Bytef*) *out;
        z->avail_out = (uInt) (out_end - *out);
        int rc = deflate(z, b_finish ? Z_FINISH : Z_NO_FLUSH);
        *out = (char*) z->next_out;
        if (rc == Z_STREAM_END) return 0;
        // Z_BUF_ERROR only says that no progress was possible: no input
        // left, or no room.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            error = EIO;
            return -1;
        }
        if (z->avail_out == 0) return 1;
        if (z->avail_in == 0 && !b_finish) return 0;
        if (rc == Z_BUF_ERROR) {
            // Room and nothing to do, yet the member is not complete.
            error = EIO;
            return -1;
        }
    }
}

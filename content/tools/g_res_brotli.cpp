// Build-time helper of content/g_res_gen.py: reads a file on standard input
// and writes its brotli copy (quality 11, text mode, the default window) to
// standard output. Python has no brotli of its own here, and the server
// itself never compresses at run time.
//
// usage: g_res_brotli < PLAIN > COPY
// Exit status 0 on success; 1, with a line on standard error, when the
// input cannot be read, the encoder fails or the copy cannot be written,
// so that a broken copy fails the build instead of reaching the program.
#include <brotli/encode.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The resources' sizes are 32-bit; nothing larger is ever embedded.
constexpr size_t k_max_input = 0xFFFFFFFFu;

int fail(const char* what, int error) {
    if (error != 0) {
        fprintf(stderr, "g_res_brotli: %s: %s\n", what, strerror(error));
    } else {
        fprintf(stderr, "g_res_brotli: %s\n", what);
    }
    return 1;
}

// Reads all of `f` into a buffer of malloc; *out stays null on failure.
int read_all(FILE* f, uint8_t** out, size_t* length) {
    *out = nullptr;
    *length = 0;
    size_t room = 65536;
    size_t used = 0;
    uint8_t* buffer = static_cast<uint8_t*>(malloc(room));
    if (buffer == nullptr) return ENOMEM;
    for (;;) {
        if (used == room) {
            if (room > k_max_input / 2) {
                free(buffer);
                return EFBIG;
            }
            uint8_t* larger = static_cast<uint8_t*>(realloc(buffer, room * 2));
            if (larger == nullptr) {
                free(buffer);
                return ENOMEM;
            }
            buffer = larger;
            room *= 2;
        }
        size_t n = fread(buffer + used, 1, room - used, f);
        used += n;
        if (n == 0) break;
    }
    if (ferror(f)) {
        int error = errno != 0 ? errno : EIO;
        free(buffer);
        return error;
    }
    *out = buffer;
    *length = used;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    (void) argv;
    if (argc != 1) return fail("usage: g_res_brotli < PLAIN > COPY", 0);

    uint8_t* plain = nullptr;
    size_t plain_length = 0;
    int error = read_all(stdin, &plain, &plain_length);
    if (error != 0) return fail("reading standard input", error);

    size_t copy_room = BrotliEncoderMaxCompressedSize(plain_length);
    if (copy_room == 0) {
        free(plain);
        return fail("the input is too large for the encoder", 0);
    }
    uint8_t* copy = static_cast<uint8_t*>(malloc(copy_room));
    if (copy == nullptr) {
        free(plain);
        return fail("no memory for the copy", ENOMEM);
    }
    size_t copy_length = copy_room;
    BROTLI_BOOL ok =
        BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                              plain_length, plain, &copy_length, copy);
    free(plain);
    if (!ok || copy_length == 0 || copy_length > copy_room) {
        free(copy);
        return fail("the encoder failed", 0);
    }

    size_t written = fwrite(copy, 1, copy_length, stdout);
    free(copy);
    if (written != copy_length || fflush(stdout) != 0 || ferror(stdout)) {
        return fail("writing standard output", errno != 0 ? errno : EIO);
    }
    if (fclose(stdout) != 0) return fail("closing standard output", errno != 0 ? errno : EIO);
    return 0;
}

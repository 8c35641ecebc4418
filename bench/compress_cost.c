/*
 * What compressing one page costs, for choosing the coder that listings are
 * sent with: zlib's deflate (gzip wrapper) at levels 1, 2, 4 and 6 and
 * brotli at qualities 0 to 5, each fed the way a server that streams a page
 * in chunks feeds it: a flush after every 192 KiB of input, so that the
 * client has what was made so far, then the end of the stream. Prints for
 * each the bytes out, their share of the input, and the CPU time of one
 * compression (the median of 21, process CPU time, so that other work on
 * the machine does not count), as a Markdown table.
 *
 * Every output is decompressed and compared with the input before its
 * figures are printed; one that differs stops the program with exit
 * status 1, so that no figure is ever of a wrong stream.
 *
 * Build and run (bench/compress_cost.sh does both, on the listing of the
 * same 1,000-file folder as bench/listing.sh):
 *   cc -O2 -Wall -Wextra -o compress_cost bench/compress_cost.c \
 *       -lz -lbrotlienc -lbrotlidec
 *   ./compress_cost page.html
 * Needs zlib1g-dev and libbrotli-dev.
 */
#define _POSIX_C_SOURCE 200809L

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* A server that streams a page flushes what it has at about this size. */
#define CHUNK (192 * 1024)
#define RUNS 21
/* Brotli's window: 18 to 22 bits are what a streaming server would pick;
 * 20 (1 MiB) holds a whole listing of a few thousand files. */
#define BROTLI_WINDOW 20

static void die(const char *what)
{
    fprintf(stderr, "compress_cost: %s\n", what);
    exit(1);
}

static double cpu_us(void)
{
    struct timespec t;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0)
        die("clock_gettime(CLOCK_PROCESS_CPUTIME_ID) failed");
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static int by_value(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

/* Room for any output: the coders' bounds for the whole input in one piece,
 * and more for the few bytes that each flush adds. */
static size_t out_room(size_t n)
{
    size_t z = deflateBound(NULL, n) + 18; /* with the gzip header and trailer */
    size_t b = BrotliEncoderMaxCompressedSize(n);
    size_t m = z > b ? z : b;
    if (b == 0 && m < n + n / 8)
        m = n + n / 8;
    return m + 64 * (n / CHUNK + 2) + 1024;
}

/* Deflate in the gzip wrapper, memLevel 8, Z_SYNC_FLUSH after each chunk
 * but the last, which ends with Z_FINISH. Returns the bytes written. */
static size_t gzip_stream(int level, const unsigned char *in, size_t n, unsigned char *out, size_t room)
{
    z_stream s;
    memset(&s, 0, sizeof s);
    if (deflateInit2(&s, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        die("deflateInit2 failed");
    s.next_out = out;
    s.avail_out = (uInt)room;
    size_t at = 0;
    do {
        size_t take = n - at < CHUNK ? n - at : CHUNK;
        int flush = at + take == n ? Z_FINISH : Z_SYNC_FLUSH;
        s.next_in = (unsigned char *)in + at;
        s.avail_in = (uInt)take;
        int r = deflate(&s, flush);
        /* With room for the whole output, one call takes the chunk and
         * writes all of it; anything else means the room was too small. */
        if (flush == Z_FINISH ? r != Z_STREAM_END : (r != Z_OK || s.avail_in != 0 || s.avail_out == 0))
            die("deflate did not finish a chunk in one call");
        at += take;
    } while (at < n);
    size_t len = s.total_out;
    deflateEnd(&s);
    return len;
}

/* Brotli's streaming coder, BROTLI_OPERATION_FLUSH after each chunk but the
 * last, which ends with BROTLI_OPERATION_FINISH. */
static size_t brotli_stream(int quality, const unsigned char *in, size_t n, unsigned char *out, size_t room)
{
    BrotliEncoderState *s = BrotliEncoderCreateInstance(NULL, NULL, NULL);
    if (!s || !BrotliEncoderSetParameter(s, BROTLI_PARAM_QUALITY, (uint32_t)quality) ||
        !BrotliEncoderSetParameter(s, BROTLI_PARAM_LGWIN, BROTLI_WINDOW))
        die("brotli encoder set-up failed");
    const uint8_t *next_in = in;
    uint8_t *next_out = out;
    size_t avail_out = room;
    size_t at = 0;
    do {
        size_t take = n - at < CHUNK ? n - at : CHUNK;
        BrotliEncoderOperation op = at + take == n ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_FLUSH;
        size_t avail_in = take;
        next_in = in + at;
        /* A flush is done when the chunk is taken and nothing waits inside
         * the coder; the finish when the coder says so. */
        for (;;) {
            if (!BrotliEncoderCompressStream(s, op, &avail_in, &next_in, &avail_out, &next_out, NULL))
                die("BrotliEncoderCompressStream failed");
            if (avail_out == 0)
                die("brotli output larger than its room");
            if (op == BROTLI_OPERATION_FINISH ? BrotliEncoderIsFinished(s)
                                              : avail_in == 0 && !BrotliEncoderHasMoreOutput(s))
                break;
        }
        at += take;
    } while (at < n);
    BrotliEncoderDestroyInstance(s);
    return (size_t)(next_out - out);
}

/* True when the gzip stream z of len bytes holds exactly in[0..n). */
static int gzip_same(const unsigned char *z, size_t len, const unsigned char *in, size_t n, unsigned char *back)
{
    z_stream s;
    memset(&s, 0, sizeof s);
    if (inflateInit2(&s, 15 + 16) != Z_OK)
        die("inflateInit2 failed");
    s.next_in = (unsigned char *)z;
    s.avail_in = (uInt)len;
    s.next_out = back;
    s.avail_out = (uInt)(n + 1); /* one byte more, to see a longer output */
    int r = inflate(&s, Z_FINISH);
    int ok = r == Z_STREAM_END && s.total_out == n && s.avail_in == 0 && memcmp(back, in, n) == 0;
    inflateEnd(&s);
    return ok;
}

static int brotli_same(const unsigned char *b, size_t len, const unsigned char *in, size_t n, unsigned char *back)
{
    size_t got = n + 1;
    return BrotliDecoderDecompress(len, b, &got, back) == BROTLI_DECODER_RESULT_SUCCESS && got == n &&
           memcmp(back, in, n) == 0;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f)
        die("cannot open the input file");
    size_t cap = 1 << 20, n = 0;
    unsigned char *in = malloc(cap);
    for (;;) {
        if (!in)
            die("out of memory");
        n += fread(in + n, 1, cap - n, f);
        if (n < cap)
            break;
        cap *= 2;
        in = realloc(in, cap);
    }
    if (ferror(f))
        die("cannot read the input file");
    fclose(f);
    if (n == 0)
        die("the input file is empty");

    size_t room = out_room(n);
    unsigned char *out = malloc(room);
    unsigned char *back = malloc(n + 1);
    if (!out || !back)
        die("out of memory");

    uint32_t bv = BrotliEncoderVersion();
    printf("input: %s, %zu bytes; a flush every %d KiB of input (%zu flushes), then the end\n", argv[1], n,
           CHUNK / 1024, (n - 1) / CHUNK);
    printf("zlib %s (gzip wrapper, memLevel 8, Z_SYNC_FLUSH); brotli %u.%u.%u (lgwin %d, streaming, "
           "BROTLI_OPERATION_FLUSH)\n",
           zlibVersion(), bv >> 24, (bv >> 12) & 0xfff, bv & 0xfff, BROTLI_WINDOW);
    printf("CPU time per compression: median of %d runs (CLOCK_PROCESS_CPUTIME_ID); every output "
           "decompressed and compared with the input\n\n",
           RUNS);
    printf("| coder | bytes | of input | CPU µs per compression | input MB/s |\n");
    printf("|---|---|---|---|---|\n");

    static const struct {
        int brotli, level;
    } coders[] = {{0, 1}, {0, 2}, {0, 4}, {0, 6}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}};
    for (size_t c = 0; c < sizeof coders / sizeof coders[0]; c++) {
        double us[RUNS];
        size_t len = 0;
        for (int run = 0; run < RUNS; run++) {
            double t0 = cpu_us();
            size_t l = coders[c].brotli ? brotli_stream(coders[c].level, in, n, out, room)
                                        : gzip_stream(coders[c].level, in, n, out, room);
            us[run] = cpu_us() - t0;
            /* Outside the timing: each run's output must give the input
             * back, and the coders are deterministic, so all runs agree. */
            int same = coders[c].brotli ? brotli_same(out, l, in, n, back) : gzip_same(out, l, in, n, back);
            if (!same || (run > 0 && l != len)) {
                fprintf(stderr, "compress_cost: %s %d, run %d: the output does not give the input back\n",
                        coders[c].brotli ? "brotli" : "gzip", coders[c].level, run);
                return 1;
            }
            len = l;
        }
        qsort(us, RUNS, sizeof us[0], by_value);
        double median = us[RUNS / 2];
        printf("| %s %d | %zu | %.1f %% | %.0f | %.0f |\n", coders[c].brotli ? "brotli" : "gzip", coders[c].level, len,
               100.0 * len / n, median, median > 0 ? n / median : 0);
    }
    free(in);
    free(out);
    free(back);
    return 0;
}

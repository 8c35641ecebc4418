/*
 * Lays the words of one environment variable over the settings already in the server and the path
 * tables. The text is walked once from left to right, so of two words for the same server field
 * the later one wins. Number words go through word_value, while words that hold text are matched
 * by their prefix and copied out. A word that fails its test falls through the rest of the chain
 * and changes nothing.
 */
#include "server/g_dev_settings.h"

#include <cstdlib>
#include <cstring>

#include <string>

#include "content/g_file_path.h"
#include "server/g_socket.h"

static bool word_value(const char* word, size_t len, const char* key, unsigned long* value) {
    size_t klen = strlen(key);
    // An empty value is refused too: "port=" has len 5 and klen 4. For "port=80" len is 7, which
    // leaves dlen 2. The length test comes first and keeps memcmp inside the word.
    if (len <= klen + 1 || memcmp(word, key, klen) != 0 || word[klen] != '=') return false;
    char digits[24];
    size_t dlen = len - klen - 1;
    if (dlen >= sizeof(digits)) return false;
    memcpy(digits, word + klen + 1, dlen);
    digits[dlen] = 0;
    char* end;
    *value = strtoul(digits, &end, 10);
    // "80x" stops at the x and is refused, though *value already holds 80: callers may use it only
    // after true.
    return *end == 0;
}

void g_dev_settings_apply(G_SOCKET& server) {
    const char* text = getenv("G_QUORVALEN_DEV");
    if (text == nullptr) return;
    while (*text) {
        while (*text == ' ')
            text++;
        const char* word = text;
        while (*text && *text != ' ')
            text++;
        size_t len = (size_t) (text - word);
        // Blanks at the end of the text give an empty word; the outer loop then stops at the NUL.
        if (len == 0) continue;
        unsigned long v;
        // 0 and 70000 match no later test either, so the port set before stays.
        if (word_value(word, len, "port", &v) && v > 0 && v < 65536)
            server.port_local = (uint16_t) v;
        else if (word_value(word, len, "connections", &v))
            server.connections = (uint16_t) (v > 64 ? 64 : v);
        else if (word_value(word, len, "quiet", &v))
            server.quiet = v != 0;
        else if (word_value(word, len, "verbose", &v))
            server.verbose = v != 0;
        else if (word_value(word, len, "print", &v))
            server.print = v != 0;
        else if (word_value(word, len, "detect_ms", &v))
            server.timeout_detect_ms = (uint32_t) v;
        else if (word_value(word, len, "request_ms", &v))
            server.timeout_request_ms = (uint32_t) v;
        else if (word_value(word, len, "first_ms", &v))
            server.timeout_first_ms = (uint32_t) v;
        else if (word_value(word, len, "idle_ms", &v))
            server.timeout_idle_ms = (uint32_t) v;
        else if (word_value(word, len, "send_ms", &v))
            server.timeout_send_ms = (uint32_t) v;
        else if (word_value(word, len, "floor_bps", &v))
            server.rate_floor = (uint16_t) (v > 65535 ? 65535 : v);
        else if (word_value(word, len, "rate_window_ms", &v) && v > 0)
            server.rate_window_ms = (uint32_t) v;
        else if (word_value(word, len, "min_gz", &v))
            server.min_gz = v != 0;
        else if (word_value(word, len, "list_directories", &v))
            server.list_directories = v != 0;
        else if (len > 5 && memcmp(word, "addr=", 5) == 0 && len - 5 < sizeof(server.addr_local)) {
            // The test above leaves room for the NUL; an address too long is passed over, not cut.
            memcpy(server.addr_local, word + 5, len - 5);
            server.addr_local[len - 5] = 0;
        } else if (len > 5 && memcmp(word, "root=", 5) == 0) {
            // The word ends at a blank, not a NUL, and the environment's own text must not be
            // changed, hence the copies here and below.
            std::string value(word + 5, len - 5);
            g_file_path::vdir.set_root(value.c_str());
        } else if (len > 5 && memcmp(word, "vdir=", 5) == 0) {
            // name|path entries separated by ',' stand for the block's lines.
            std::string block(word + 5, len - 5);
            for (char& c : block)
                if (c == ',') c = '\n';
            g_file_path::vdir.set(block.c_str());
        } else if (len > 10 &&
                   (memcmp(word, "ext_allow=", 10) == 0 || memcmp(word, "ext_block=", 10) == 0)) {
            std::string block(word + 10, len - 10);
            for (char& c : block)
                if (c == ',') c = ' ';
            // Index 4 is the first letter after "ext_": 'a' for allow, 'b' for block.
            g_file_path::ext_filter.set(block.c_str(), word[4] == 'b');
        }
    }
}

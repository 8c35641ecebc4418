#include "server/g_config_tls.h"

#include <cstdlib>
#include <cstring>

#include "server/g_config_keys.h"
#include "server/g_config_parse.h"
#include "server/g_socket.h"
#include "tls/g_tls.h"

void g_config_tls_read_ahead(const G_SOCKET& server, const char* text, size_t length,
                             g_config_tls_stage& stage) {
    stage = {};
    stage.b_read_ahead = true;
    // The parser cuts the text up; the keys must still find it whole.
    char* copy = static_cast<char*>(malloc(length + 1));
    // The names as they stand, changed line by line as the keys will.
    char* cer = static_cast<char*>(malloc(g_tls_t::name_size));
    char* key = static_cast<char*>(malloc(g_tls_t::name_size));
    if (copy != nullptr && cer != nullptr && key != nullptr) {
        memcpy(copy, text, length);
        copy[length] = '\0';
        memcpy(cer, g_tls_t::cer, g_tls_t::name_size);
        memcpy(key, g_tls_t::key, g_tls_t::name_size);
        char* cursor = copy;
        g_config_line line;
        bool b_cer = false, b_key = false;
        uint32_t pair = 0;
        while (g_config_next_line(cursor, copy + length, line)) {
            const bool b_is_cer = strcmp(line.key, "tls_cer") == 0;
            if (!b_is_cer && strcmp(line.key, "tls_key") != 0) continue;
            // A name too long is reported by its key and changes nothing.
            if (!g_config_store_tls_name(b_is_cer ? cer : key, line.value, server.config_path,
                                         server.config_dir_length))
                continue;
            (b_is_cer ? b_cer : b_key) = true;
            if (!b_cer || !b_key) continue;
            b_cer = b_key = false;
            pair++;
            ssl_ctx_st* identity = g_tls_t::read_cer(cer, key);
            if (identity == nullptr) {
                stage.failed++;
                continue;
            }
            g_tls_t::drop_cer(stage.identity);
            stage.identity = identity;
            stage.pair = pair;
        }
    }
    // Without room to read ahead, the pairs of this load stay unread rather
    // than being read behind the gate.
    free(copy);
    free(cer);
    free(key);
}

void g_config_tls_release(g_config_tls_stage& stage) {
    g_tls_t::drop_cer(stage.identity);
    stage.identity = nullptr;
}

void g_config_tls_pair(g_config_pass& pass) {
    pass.cer_loads++;
    if (pass.stage == nullptr || !pass.stage->b_read_ahead) {
        g_tls_t::load_cer(G_TLS_MODE_SERVER);
        return;
    }
    if (pass.cer_loads != pass.stage->pair || pass.stage->identity == nullptr) return;
    g_tls_t::use_cer(pass.stage->identity);
    pass.stage->identity = nullptr;
}

// The one server object: its settings, the memory block carved into every
// slot's buffers, the 64 connection slots, the listening socket and the
// configuration-change thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

#include "engine/g_so_task.h"
#include "platform/g_file.h"
#include "platform/g_mem.h"
#include "platform/g_thread.h"

class G_SOCKET {
public:
    static const uint32_t max_connections = 64;

    // Settings; each configuration load resets them to these defaults first.
    bool quiet;
    bool list_directories;
    bool listen;
    bool print_once;
    bool print;
    bool verbose;
    bool write;
    bool min_gz;
    bool upgrade_hsts;
    bool upgrade_https;
    char addr_local[64];
    char addr_remote[64];
    uint16_t port_local;
    uint16_t port_remote;
    uint16_t connections;
    uint32_t address_buffer_length;
    uint32_t packet_length_r;
    uint32_t packet_length_w;
    uint32_t so_type;
    uint32_t so_protocol;
    // Time limits in milliseconds; each load hands them to the slots through
    // G_SO_TASK's process-wide copies.
    uint32_t timeout_detect_ms;
    uint32_t timeout_request_ms;
    uint32_t timeout_first_ms;
    uint32_t timeout_idle_ms;
    uint32_t timeout_send_ms;
    // Under pressure, an answer taken slower than rate_floor bytes a second
    // (0: never) over at least rate_window_ms gives way to a waiting client.
    uint16_t rate_floor;
    uint32_t rate_window_ms;

    size_t config_dir_length;
    char* config_path;   // owned; empty when there is no usable file
    char* program_path;  // argv[0]
    g_thread h_thread_config;
    G_MEM mem;
    // Destroyed after the slots and before mem: keeps the block alive when
    // a slot had to abandon a running thread.
    struct mem_keeper {
        G_SOCKET* owner;
        ~mem_keeper();
    } keeper{this};
    G_SO_TASK tasks[max_connections];
    std::atomic<bool> b_running;
    struct sockaddr_in sa_local;
    struct sockaddr_in sa_remote;

    // The whole start-up up to the point where the slots wait to be woken.
    explicit G_SOCKET(char* program_path);
    ~G_SOCKET();
    G_SOCKET(const G_SOCKET&) = delete;
    G_SOCKET& operator=(const G_SOCKET&) = delete;

    // Builds the addresses and runs the server until the stop event.
    int init();
    // 0 after an orderly stop, -1 when the socket cannot be created, bound
    // or put into listening state.
    int start_server();

    // Resets the settings to their defaults, then applies the configuration.
    // 0 when the settings are usable, -1 otherwise.
    int config(char* program_path);
    void reset_settings();

    // Finds the configuration file (created from the built-in default on the
    // first call when missing) and opens it read-only into `file`, which must
    // be closed. 0 when it is open, else the open error, or -1 when there is
    // no file. Later calls only reopen the path the first call found.
    int config_init(char* program_path, g_file& file);
    // The block behind a key line, NUL-terminated in place, when `cursor` (the
    // start of the line after the key line, inside a text ending at `end`)
    // begins one; `cursor` then moves past it. Null, `cursor` unchanged, when
    // there is none.
    static char* config_parse_multiline(char*& cursor, const char* end);
    // The end of every load, after the file's keys and the developer
    // overrides: cipher policy, the process-wide copies, the bounds of
    // `connections`, the slots' host keys, the verbose report. The result
    // of config().
    int config_finish(bool tls_no_weak_ciphers);
    // One reload behind the configuration gate: new mappings wait until it
    // has finished. For the configuration-change thread.
    void config_reload();

    static void* bootstrap_config_changed(void* server);
};

// The one server object: its settings, the memory block carved into every
// slot's buffers, the 64 connection slots, the listening socket and the
// configuration-change thread.
#pragma once

#include <netinet/in.h>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/g_so_task.h"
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

    size_t config_dir_length;
    char* config_path;      // owned; empty when there is no usable file
    char* program_path;     // argv[0]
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

    static void* bootstrap_config_changed(void* server);
};

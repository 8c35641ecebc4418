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
#include "platform/g_user.h"

struct g_options;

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
    // The Strict-Transport-Security policy of upgrade_hsts, packed as
    // g_http_responce::hsts holds it.
    uint64_t hsts;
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
    // The access log's file, relative paths already joined to the
    // configuration's folder; empty: no log.
    char access_log[4096];
    // The `user` key: whom a server started as root serves as, "NAME",
    // "UID" or either with ":GROUP"; empty: no change of user.
    char user[256];
    // The users file of the locked folders (relative paths joined to the
    // configuration's folder), empty: none; and who may read the document
    // root outside the virtual directories, as a vdir line's third field
    // reads (empty: anyone). With the lines of their keys.
    char users_file[4096];
    char root_users[1024];
    uint32_t users_line;
    uint32_t root_users_line;
    // Time limits in milliseconds; each load hands them to the slots through
    // G_SO_TASK's process-wide copies.
    uint32_t timeout_detect_ms;
    uint32_t timeout_request_ms;
    uint32_t timeout_first_ms;
    uint32_t timeout_idle_ms;
    uint32_t timeout_send_ms;
    // Under pressure, an answer taken slower than rate_floor bytes a second
    // (0: never) over at least rate_window_ms gives way to a waiting client;
    // rate_floor bytes a second over the last rate_span_ms keeps it. With
    // the line of rate_span, told when it is shorter than the window.
    uint16_t rate_floor;
    uint32_t rate_window_ms;
    uint32_t rate_span_ms;
    uint32_t rate_span_line;
    // Seconds a cache may keep a file of the root or a virtual directory
    // without asking again; 0: it asks each time (no-cache).
    uint32_t max_age;

    size_t config_dir_length;
    char* config_path;   // owned; empty when there is no usable file
    char* program_path;  // argv[0]
    // The command line's settings, which win over the file's at every load,
    // and its configuration file; null when there were none. Borrowed.
    const g_options* options;
    g_thread h_thread_config;
    G_MEM mem;
    // Destroyed after the slots and before mem: keeps the block alive when
    // a slot had to abandon a running thread.
    struct mem_keeper {
        G_SOCKET* owner;
        ~mem_keeper();
    } keeper{this};
    // Destroyed after the slots, whose connections log their last lines
    // as they end: then the writer finishes the file.
    struct log_closer {
        ~log_closer();
    } access_closer;
    G_SO_TASK tasks[max_connections];
    std::atomic<bool> b_running;
    // Set once start_server has read its last setting: a reload waits for
    // it, so that it never rewrites settings that the start still reads.
    std::atomic<bool> b_serving;
    // Built by init from addr_local (IPv4 or IPv6) and port_local; with
    // addr_local empty, the IPv6 wildcard on a socket that takes both
    // families (b_dual_stack), or the IPv4 one where there is no IPv6.
    struct sockaddr_storage sa_local;
    socklen_t sa_local_length;
    bool b_dual_stack;
    struct sockaddr_storage sa_remote;  // from addr_remote; unused by the server
    // The ids `user` names, looked up by init before anything is bound.
    g_user_ids user_ids;
    bool b_drop_user;
    // What main returns: 1 when the server did not start (its user, its
    // address, or a socket that could not listen).
    int exit_status;
    // Only read and check the configuration (-t): nothing is created,
    // allocated, started or bound.
    bool b_check;
    // The mistakes the last load told, certificate pairs that failed
    // included.
    uint32_t config_warnings;

    // The whole start-up up to the point where the slots wait to be woken;
    // with b_check, only the configuration load (see check()).
    // `options` (may be null) must outlive the object.
    explicit G_SOCKET(char* program_path, const g_options* options = nullptr, bool b_check = false);
    ~G_SOCKET();
    G_SOCKET(const G_SOCKET&) = delete;
    G_SOCKET& operator=(const G_SOCKET&) = delete;

    // Checks the configuration the same start would use: reads the file
    // (or, when the start would create it, the built-in default), loads
    // the certificate and key, looks up the user as root would, prints
    // every mistake and a last line that sums them up. 0 when nothing is
    // wrong, 1 otherwise. For a server object made with b_check.
    int check();

    // Builds the addresses and runs the server until the stop event; -1
    // at once, with a message and exit_status 1, when addr_local is no
    // address or the server cannot start.
    int init();
    // 0 after an orderly stop, -1 (exit_status 1) when the socket cannot be
    // created, bound or put into listening state. The start lines (the bind
    // line, the URLs to open) are printed once it listens.
    int start_server();
    // The socket of sa_local, bound; -1 when it cannot be made (reported by
    // listen_failed). A socket of both families that the host cannot make
    // or bind becomes an IPv4 one without a word.
    int bind_socket();
    // Reports that `call` ("socket", "bind", "listen") failed with `error`
    // for sa_local: "!! cannot listen on ADDR: REASON" in the user's words,
    // the call with the system's text and the error's symbol, an empty
    // line. Sets exit_status to 1; returns -1.
    int listen_failed(const char* call, int error);
    // The ":: open URL" lines of sa_local (g_net_open_lines with this
    // host's name).
    void print_open_lines();
    // sa_local = the IPv4 wildcard with port_local.
    void listen_ipv4_any();
    // Before binding: as root, looks the user up (false, reported, when it
    // cannot be used) or says that requests are served as root; otherwise
    // says that the key is ignored.
    bool user_check();
    // After binding, before the first accept: hands the pid file to the
    // user and takes its ids for the whole process. False, reported, when
    // the ids are not all the user's afterwards.
    bool user_drop();

    // Resets the settings to their defaults, then applies the configuration.
    // 0 when the settings are usable, -1 otherwise.
    int config(char* program_path);
    // config, and for a reload (b_reload) behind the configuration gate:
    // the files are read first, and the gate is closed only while the
    // tables, settings and certificate are swapped. A reload that cannot
    // read the file (other than its being gone), or finds no regular file
    // there, keeps the settings in force and says why; -1 then.
    int config_load(char* program_path, bool b_reload);
    void reset_settings();

    // Finds the configuration file (created from the built-in default on the
    // first call when missing, unless the command line gave settings) and
    // opens it read-only into `file`, which must be closed; the file named
    // by -c is used as it is. 0 when it is open, else the open error, or -1
    // when there is no file. Later calls only reopen the path the first call
    // found.
    int config_init(char* program_path, g_file& file);
    // Keeps `path` (malloc'd, G_CONFIG_PATH_SIZE) as config_path, emptied
    // when `file` did not open; the result of config_init.
    int config_path_found(char* path, g_file& file);
    // For a check that finds no file: the built-in default as the text
    // (*data, free it) when a start would write it there; else tells why
    // there is nothing to check. The faults found: 0 or 1.
    uint32_t config_check_missing(const g_file& file, char** data, char** text, size_t* length);
    // The mistakes of a load, all of them told by now: the reload's line.
    void config_report_loaded(uint32_t warnings) const;
    // The block behind a key line, NUL-terminated in place, when `cursor` (the
    // start of the line after the key line, inside a text ending at `end`)
    // begins one; `cursor` then moves past it. Null, `cursor` unchanged, when
    // there is none.
    static char* config_parse_multiline(char*& cursor, const char* end);
    // The command line's settings over the file's: root, port, address,
    // listings.
    void config_apply_options();
    // The end of every load, after the file's keys: cipher policy, the process-wide copies, the
    // bounds of `connections`, the slots' host keys, the verbose report. The result of config().
    int config_finish(bool tls_no_weak_ciphers);
    // One reload behind the configuration gate: new mappings wait until it
    // has finished. For the configuration-change thread.
    void config_reload();

    static void* bootstrap_config_changed(void* server);
};

// The service object: daemon detection, the stop and reload events that the
// signal handler sets, the daemon name and the pid file of a running daemon,
// the command line with its daemon commands, and the installer that
// registers a daemon with the host's service manager.
#pragma once

#include <atomic>
#include <cstddef>
#include <sys/types.h>

#include "content/g_resource.h"
#include "platform/g_event_sem.h"
#include "platform/g_file.h"

// Daemon commands; each value indexes its word in SERVICE_CMD_ARR.
enum SERVICE_CMD : unsigned {
    SERVICE_CMD_CONTINUE = 0,
    SERVICE_CMD_DAEMON_RELOAD = 1,
    SERVICE_CMD_DELETE = 2,
    SERVICE_CMD_DISABLE = 3,
    SERVICE_CMD_ENABLE = 4,
    SERVICE_CMD_HELP = 5,
    SERVICE_CMD_INSTALL = 6,
    SERVICE_CMD_PAUSE = 7,
    SERVICE_CMD_RELOAD = 8,
    SERVICE_CMD_REMOVE = 9,
    SERVICE_CMD_RESTART = 10,
    SERVICE_CMD_RESUME = 11,
    SERVICE_CMD_START = 12,
    SERVICE_CMD_STOP = 13,
    SERVICE_CMD_UNINSTALL = 14,
};

// The command words in strict byte order, for g_bin_search_string.
constexpr size_t SERVICE_CMD_LENGTH = 15;
extern const char* const SERVICE_CMD_ARR[SERVICE_CMD_LENGTH];

class g_service_t {
public:
    g_file pid_file;       // open and locked while this process runs as a daemon
    g_event_sem e_stop;    // manual reset: set once by SIGINT or SIGTERM
    g_event_sem e_reload;  // automatic reset: set by each SIGHUP
    bool b_daemon;         // standard input is not a terminal, or -d was given
    bool b_autostart;      // install starts the service it registered
    char name[256];        // daemon name, at most 255 characters

    // Where this object's files and programs are. Every path is settable so
    // that a test (or the test-only program, see server/g_seams.h) can point
    // the object at a directory of its own and at a stand-in service manager.
    struct config_t {
        const char* product;         // "quorvalen": the default daemon name
        const char* bin_path;        // the installed binary
        const char* label_prefix;    // "com.kestrum.": service labels and file names
        const g_resource* script;    // template of the service file
        const char* script_dir;      // where service files are written
        const char* pid_dir;         // where pid files are kept
        const char* manager;         // the service-manager program
        const char* manager_probe;   // exists only while the manager runs; null: not checked
        const char* param;           // "-d:": the daemon argument in the template
        char marker;                 // ends each value the template substitution replaces
        unsigned short script_mode;  // permission of a written service file
        const char* exe_path;        // null: the running program as the system reports it
    };
    // The host's values (launchd on macOS, systemd on Linux).
    static const config_t cfg_default;
    config_t cfg;

    // Starts with cfg_default, the name "quorvalen", b_autostart set and the
    // pid file silent; sets b_daemon when standard input is not a terminal
    // and the process id is 20 or more; initialises both events (clear) and
    // installs the handler for SIGTERM, SIGINT and SIGHUP.
    g_service_t();
    // Closes both events, releasing any waiter. The pid file stays on disk.
    ~g_service_t();
    g_service_t(const g_service_t&) = delete;
    g_service_t& operator=(const g_service_t&) = delete;

    // Reads the daemon argument and carries out the daemon commands of the
    // command line. 0: main starts the server (in this process); -1: the
    // commands have been carried out and main returns.
    int command_line_parser(int argc, char** argv);

    // Carries out one command. 0 on success, the failed service-manager run's
    // exit code or an errno value; -1 for help, install, remove, uninstall
    // and any value above SERVICE_CMD_UNINSTALL, which the parser handles.
    int command(SERVICE_CMD cmd);

    // Creates (with its directories), locks and fills the pid file; waits
    // while another process of the same name holds it. Silent on failure:
    // the daemon then runs without a pid file.
    void create_pid_file();

    // Hands the pid file of this daemon, about to give up root for `uid`
    // and `gid`, to that user, so that it can remove the file at stop: the
    // file becomes the user's; its folder stays root's, sticky (a user may
    // remove its own files only) and writable by `gid` alone. Nothing to do
    // without a pid file. 0 or the errno of the step that failed.
    int give_pid_file(uid_t uid, gid_t gid);

    // The process that holds the lock on this name's pid file, as the
    // kernel names it (F_GETLK), never the number written in the file: a
    // server that no longer runs as root may rewrite that, and must not be
    // able to aim root's signals at another process. 0 when no process
    // holds it or there is no file.
    pid_t pid_file_holder() const;

    // Signal handler body: SIGHUP sets e_reload; SIGINT and SIGTERM remove
    // the pid file this process holds and set e_stop. Async-signal-safe.
    void control_handler(int signal);

    // cfg.pid_dir + name + ".pid" into buffer; 0, or -1 when it does not fit.
    // Async-signal-safe.
    int get_pid_file_path(char* buffer, size_t size) const;
    // cfg.script_dir + label_prefix + name + the template's extension
    // ("com.kestrum.web.service"); 0, or -1 when it does not fit.
    int get_service_script_path(char* buffer, size_t size) const;
    // The service manager's name of the daemon: "system/com.kestrum.web" for
    // launchd, the unit "com.kestrum.web.service" for systemd; 0 or -1.
    int get_apple_script_path(char* buffer, size_t size) const;

    // Writes the service file of `name`, enables the service, stops a running
    // daemon of this name, installs the binary (argv[0] as `program`, may be
    // null) and starts the service. 0 when the service file is written and
    // the binary is in place; -1 on any failure, which leaves no service file.
    int install(const char* program);
    // Stops the service and deletes its service file; reports on the console.
    void remove();

    // 0 when the service manager can be run here; otherwise prints why and
    // returns the errno value (ENOENT when it is missing or not running).
    int manager_check(bool b_report) const;

private:
    std::atomic<bool> b_pid_owned;  // pid_file holds this process's number

    void install_signal_handlers();
    // Reads the name field at `p` into `name`; returns where the field ends.
    const char* read_name_field(const char* p);
    void print_help() const;
    // The signal commands: signal to the process that holds the pid file.
    int send_signal(int signal);
    // The host's service-manager verbs for enable, disable, start, stop (its
    // first half) and daemon-reload.
    int manager_command(SERVICE_CMD cmd);
    // Runs cfg.manager with `verb` and `argument` (may be null); 0 or the code.
    int run_manager(const char* verb, const char* argument);
    // The host's rules for a name written into a service file.
    bool name_fits_script() const;
    // Copies the running program to cfg.bin_path; 0 or -1 (reported).
    int install_binary(const char* program);
};

extern g_service_t g_service;

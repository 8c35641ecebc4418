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
    SERVICE_CMD_TEST = 14,
    SERVICE_CMD_UNINSTALL = 15,
};

// The command words in strict byte order, for g_bin_search_string.
constexpr size_t SERVICE_CMD_LENGTH = 16;
extern const char* const SERVICE_CMD_ARR[SERVICE_CMD_LENGTH];

class g_service_t {
public:
    g_file pid_file;       // open and locked while this process runs as a daemon
    g_event_sem e_stop;    // manual reset: set once by SIGINT or SIGTERM
    g_event_sem e_reload;  // automatic reset: set by each SIGHUP
    bool b_daemon;         // standard input is not a terminal, or -d was given
    bool b_autostart;      // install starts the service it registered
    char name[256];        // daemon name, at most 255 characters
    int exit_code;         // after a command run: 0 all done, 1 one failed, 2 a mistake in it
    // Checks the configuration file of the daemon `name` (b_daemon is set
    // for the call); `program` is argv[0]. 0: nothing wrong, 1: something
    // is. Null: the letter t and the word test fail, saying so.
    int (*check_config)(const char* program);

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
        const char* manager_name;    // "systemd": what messages call the manager
        const char* param;           // "-d:": the daemon argument in the template
        char marker;                 // ends each value the template substitution replaces
        unsigned short script_mode;  // permission of a written service file
        const char* exe_path;        // null: the running program as the system reports it
    };
    // The host's values (launchd on macOS, systemd on Linux).
    static const config_t cfg_default;
    config_t cfg;

    // Starts with cfg_default, the name "quorvalen", b_autostart set, no
    // configuration check, exit_code 0 and the pid file silent; sets b_daemon when standard input
    // is not a terminal and the process id is 20 or more; initialises both events (clear) and
    // installs the handler for SIGTERM, SIGINT and SIGHUP.
    g_service_t();
    // Closes both events, releasing any waiter. The pid file stays on disk.
    ~g_service_t();
    g_service_t(const g_service_t&) = delete;
    g_service_t& operator=(const g_service_t&) = delete;

    // Reads the daemon argument and carries out the daemon commands of the
    // command line, each in the order given. 0: main starts the server (in
    // this process); -1: main returns exit_code. Every letter and word is
    // checked first: an unknown one runs nothing, is named on standard
    // error with the daemon help, and makes exit_code 2. Otherwise
    // exit_code is 1 when any command failed, else 0 (also for a daemon
    // stopped while it waited for its pid file).
    int command_line_parser(int argc, char** argv);

    // Carries out one command. 0 on success, the failed service-manager run's
    // exit code or an errno value (ESRCH: no daemon of this name runs, for
    // the signal commands and stop); -1 for help, install, remove, test,
    // uninstall and any value above SERVICE_CMD_UNINSTALL, which the parser
    // handles.
    int command(SERVICE_CMD cmd);

    // Creates (with its directories), locks and fills the pid file. While
    // another process of the same name holds it, says so once and waits,
    // until that one lets go or a stop signal comes. Silent on failure: the
    // daemon then runs without a pid file. false only when a stop signal
    // came first: the daemon must not start.
    bool create_pid_file();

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

    // Checks that the service manager runs, writes the service file of
    // `name`, enables the service, stops a running daemon of this name,
    // installs the binary (argv[0] as `program`, may be null), says that it
    // is installed and starts the service. 0 when all of it worked; -1 when
    // the installation failed, which leaves no service file (and the service
    // disabled again); the start's code when only the start failed.
    int install(const char* program);
    // Stops a running daemon of this name and deletes its service file;
    // reports on the console. 0, or -1 when there was no file to delete or
    // a step failed.
    int remove();

    // 0 when the service manager can be run here; otherwise, unless `verb`
    // is null, prints that it is not installed or not running and cannot
    // `verb`, and returns the errno value (ENOENT when it is missing or not
    // running).
    int manager_check(const char* verb) const;

private:
    std::atomic<bool> b_pid_owned;  // pid_file holds this process's number

    void install_signal_handlers();
    // Reads the name field at `p` into `name`; returns where the field ends.
    const char* read_name_field(const char* p);
    // The daemon help, on standard error with b_err.
    void print_help(bool b_err) const;
    // 0 when every letter of `arg` and every word of argv[2..] is known;
    // otherwise names the first unknown one, with the help, on standard error.
    int check_commands(int argc, char** argv) const;
    // Carries out the letters of `arg`, then the words; false when any failed.
    bool run_letters(const char* arg, const char* program);
    bool run_words(int argc, char** argv);
    // One command of a letter or a word, those the parser handles included.
    int carry_out(SERVICE_CMD cmd, const char* program);
    // The letter t and the word test.
    int run_check(const char* program);
    // The service file of this name is installed.
    bool service_file_exists() const;
    // Tells that no daemon of this name runs; returns ESRCH.
    int report_not_running() const;
    // The signal commands: signal to the process that holds the pid file.
    int send_signal(int signal);
    // Takes the pid file's lock, waiting while another process holds it
    // (told once through *b_told); 0, ECANCELED when a stop signal came
    // first, or the errno of a failed attempt.
    int lock_pid_file(bool* b_told);
    // The host's service-manager verbs for enable, disable, start, stop (its
    // first half) and daemon-reload; a manager that is missing or not
    // running is told once, by the command's own word.
    int manager_command(SERVICE_CMD cmd);
    // Runs cfg.manager with `verb` and `argument` (may be null); 0 or the code.
    int run_manager(const char* verb, const char* argument);
    // The host's rules for a name written into a service file.
    bool name_fits_script() const;
    // Writes and enables the service file at `path`; 0, or -1 after saying
    // why (nothing is left behind then).
    int write_and_enable(const char* path);
    // Copies the running program to cfg.bin_path: 0 copied, 1 already
    // there, -1 failed (reported). Success is told by the caller.
    int install_binary(const char* program);
};

extern g_service_t g_service;

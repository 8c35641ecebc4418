// The service object: its signals and events, the pid file and its lock, the
// daemon argument and command letters and words, and the daemon commands that
// reach a running process through its pid file or go to the service manager.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/g_text.h"
#include "service/g_linux_service.h"
#include "tests/platform/console_capture.h"
#include "tests/platform/temp_dir.h"
#include "tests/platform/text_file.h"
#include "tests/platform/wait_until.h"
#include "tests/service/pid_lock.h"

namespace {

// Any failure of stat counts as absent, so a missing parent directory gives false just like a
// missing file.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A service object whose files live in a temporary directory and whose
// service manager is a script that writes each call, as one line of its
// arguments, to calls; it exits with the number in exit_code when present.
class service_sandbox {
public:
    // Members are destroyed in reverse order of declaration, so the service object is gone before
    // the directory object is destroyed.
    temp_dir dir;
    g_service_t service;
    // The service's cfg keeps plain char pointers into these strings. They must stay unchanged
    // after the constructor, since assigning a new value could leave cfg pointing at released
    // memory, and a copied sandbox would still point into the first one.
    std::string pid_dir, unit_dir, bin_path, manager;

    service_sandbox() {
        pid_dir = dir.at("run/");
        unit_dir = dir.at("units/");
        bin_path = dir.at("bin/g_quorvalen");
        manager = dir.at("manager");
        mkdir(unit_dir.c_str(), 0755);
        mkdir(dir.at("bin").c_str(), 0755);
        write_text(manager, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + dir.at("calls") +
                                "'\n"
                                "[ -f '" +
                                dir.at("exit_code") + "' ] && exit \"$(cat '" +
                                dir.at("exit_code") + "')\"\nexit 0\n");
        chmod(manager.c_str(), 0755);
        service.cfg.pid_dir = pid_dir.c_str();
        service.cfg.script_dir = unit_dir.c_str();
        service.cfg.bin_path = bin_path.c_str();
        service.cfg.manager = manager.c_str();
        service.cfg.manager_probe = nullptr;
        // The test binary's input is often redirected.
        service.b_daemon = false;
    }

    std::string calls() const { return read_text(dir.at("calls")); }
    // The service file of `name`, as an install leaves it for the manager.
    void install_unit(const std::string& name) const {
        write_text(unit_dir + "com.kestrum." + name + ".service", "");
    }
    std::string pid_file(const std::string& name) const { return pid_dir + name + ".pid"; }
    void write_pid_file(const std::string& name, const std::string& text) const {
        mkdir(pid_dir.c_str(), 0700);
        write_text(pid_file(name), text);
    }
    // Runs the parser on `args` (argv[0] included).
    int parse(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return service.command_line_parser((int) args.size(), argv.data());
    }
};

// The console line of a signal command: "sending N to process P...  " and
// the outcome.
std::string sending_line(int sig, pid_t pid, const std::string& outcome = "OK") {
    return "sending " + std::to_string(sig) + " to process " + std::to_string(pid) + "...  " +
           outcome + "\n";
}

// What a command prints when no daemon of `name` runs.
std::string not_running_line(const service_sandbox& s, const std::string& name) {
    return "no daemon " + name + " is running (pid file " + s.pid_file(name) + ")\n";
}

// A child process that waits for signals with the default actions, so that
// each signal shows in what waitpid reports. It holds the lock of the pid
// file `lock` as a daemon does; with b_ignore_hup it lives on after SIGHUP.
class signal_target {
public:
    pid_t pid = -1;

    explicit signal_target(const std::string& lock = "", bool b_ignore_hup = false) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            // The test process's handlers were inherited; only the default
            // actions make a signal visible to the parent.
            const int defaults[] = {SIGHUP, SIGINT, SIGTERM, SIGCONT};
            for (int s : defaults)
                signal(s, SIG_DFL);
            if (b_ignore_hup) signal(SIGHUP, SIG_IGN);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            char one = 1;
            if (!hold_pid_lock(lock) || write(ready[1], &one, 1) != 1) _exit(1);
            for (;;)
                pause();
        }
        char one;
        if (pid < 0 || read(ready[0], &one, 1) != 1) pid = -1;
        close(ready[0]);
        close(ready[1]);
    }
    ~signal_target() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Waits (at most two seconds) for a change that `options` asks for.
    bool wait_change(int options, int* status) {
        for (int i = 0; i < 2000; i++) {
            pid_t r = waitpid(pid, status, options | WNOHANG);
            if (r == pid) return true;
            if (r < 0) return false;
            usleep(1000);
        }
        return false;
    }
    // Waits for the target to end; true when `sig` ended it. A target
    // that was reaped is forgotten, one still running is killed at the end.
    bool ended_by(int sig) {
        int status = 0;
        if (!wait_change(0, &status)) return false;
        pid = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == sig;
    }
};

// A process id that no process has: that of a child that has been reaped.
pid_t ended_process() {
    // The waitpid is what frees the number: an unreaped child remains as a zombie, and a signal to
    // it would still succeed instead of failing with ESRCH. The child leaves through _exit so that
    // it does not run the test process's exit handlers or flush its buffers a second time.
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// ---------------------------------------------------------------------------

TEST(ServiceSignals, ReloadSignalWakesOneWaitAndCollapsesRepeats) {
    // A real SIGHUP, delivered to this process, reaches the global object.
    raise(SIGHUP);
    // raise returns only after the handler has run in this thread, so both signals are recorded
    // before the wait below begins.
    raise(SIGHUP);
    ASSERT_EQ(g_service.e_reload.wait(), 0);
    // Both signals came before the wait: one wake-up only.
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        g_service.e_reload.wait();
        woke = true;
    });
    // The pause gives a wrongly kept second wake-up time to show. The waiter should still be
    // blocked when it ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(woke.load());
    // This call releases the waiter; without it the join below would not return.
    g_service.control_handler(SIGHUP);
    waiter.join();
    EXPECT_TRUE(woke.load());
}

TEST(ServiceSignals, StopSignalSetsTheStopEventForEveryWaiter) {
    g_service_t service;
    EXPECT_EQ(strcmp(service.name, "quorvalen"), 0);
    EXPECT_TRUE(service.b_autostart);
    service.control_handler(SIGUSR1);  // not ours: nothing happens
    // SIGTERM goes to the handler of a local object by a direct call, so the test process gets no
    // real signal and the global object's stop event stays unset.
    service.control_handler(SIGTERM);
    // Manual reset: every wait passes, now and later.
    EXPECT_EQ(service.e_stop.wait(), 0);
    EXPECT_EQ(service.e_stop.wait(), 0);
}

TEST(ServicePaths, PidFilePathHoldsProductAndNameAndRefusesWhatDoesNotFit) {
    g_service_t service;
    char path[320];
    ASSERT_EQ(service.get_pid_file_path(path, sizeof(path)), 0);
    EXPECT_STREQ(path, "/var/run/quorvalen/quorvalen.pid");
    // The default path is 32 characters long: 19 for "/var/run/quorvalen/", 9 for the name and 4
    // for ".pid". A buffer of 33 therefore just fits, and one of 32 has no room for the NUL and
    // gives -1.
    char exact[33];  // 32 characters and the NUL
    EXPECT_EQ(service.get_pid_file_path(exact, sizeof(exact)), 0);
    char one_short[32];
    EXPECT_EQ(service.get_pid_file_path(one_short, sizeof(one_short)), -1);
}

TEST(ServicePaths, DefaultsNameTheHostFilesAndADirectoryGetsItsSlash) {
    g_service_t service;
    strcpy(service.name, "web");
    char path[320];
    ASSERT_EQ(service.get_service_script_path(path, sizeof(path)), 0);
    EXPECT_STREQ(path, "/etc/systemd/system/com.kestrum.web.service");
    // This path is the bare file name with no directory in front, unlike the one from
    // get_service_script_path.
    ASSERT_EQ(service.get_apple_script_path(path, sizeof(path)), 0);
    EXPECT_STREQ(path, "com.kestrum.web.service");
    EXPECT_STREQ(service.cfg.bin_path, "/usr/local/bin/g_quorvalen");
    EXPECT_STREQ(service.cfg.manager, "/bin/systemctl");

    // Neither directory ends in a slash here, and the results below show that one is put in before
    // the file name.
    service.cfg.pid_dir = "/tmp/pids";
    service.cfg.script_dir = "/tmp/units";
    ASSERT_EQ(service.get_pid_file_path(path, sizeof(path)), 0);
    EXPECT_STREQ(path, "/tmp/pids/web.pid");
    ASSERT_EQ(service.get_service_script_path(path, sizeof(path)), 0);
    EXPECT_STREQ(path, "/tmp/units/com.kestrum.web.service");
    // The service file's path must hold the extension, or it is refused.
    char short_path[sizeof("/tmp/units/com.kestrum.web.servic")];
    // The full path has 34 characters and needs 35 bytes. The array is sized by a literal that
    // lacks the last letter, so it has 34 bytes including the NUL, one too few.
    EXPECT_EQ(service.get_service_script_path(short_path, sizeof(short_path)), -1);
}

TEST(ServiceCommands, WordTableIsInByteOrderAndEachValueIndexesItsWord) {
    ASSERT_EQ(SERVICE_CMD_LENGTH, 16u);
    for (size_t i = 1; i < SERVICE_CMD_LENGTH; i++) {
        EXPECT_LT(strcmp(SERVICE_CMD_ARR[i - 1], SERVICE_CMD_ARR[i]), 0) << SERVICE_CMD_ARR[i];
    }
    const struct {
        SERVICE_CMD cmd;
        const char* word;
    } rows[] = {
        {SERVICE_CMD_CONTINUE, "continue"}, {SERVICE_CMD_DAEMON_RELOAD, "daemon-reload"},
        {SERVICE_CMD_DELETE, "delete"},     {SERVICE_CMD_DISABLE, "disable"},
        {SERVICE_CMD_ENABLE, "enable"},     {SERVICE_CMD_HELP, "help"},
        {SERVICE_CMD_INSTALL, "install"},   {SERVICE_CMD_PAUSE, "pause"},
        {SERVICE_CMD_RELOAD, "reload"},     {SERVICE_CMD_REMOVE, "remove"},
        {SERVICE_CMD_RESTART, "restart"},   {SERVICE_CMD_RESUME, "resume"},
        {SERVICE_CMD_START, "start"},       {SERVICE_CMD_STOP, "stop"},
        {SERVICE_CMD_TEST, "test"},         {SERVICE_CMD_UNINSTALL, "uninstall"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.word);
        EXPECT_EQ(g_bin_search_string(SERVICE_CMD_ARR, SERVICE_CMD_LENGTH, row.word),
                  (size_t) row.cmd);
    }
}

// ---------------------------------------------------------------------------
// The pid file

TEST(ServicePidFile, DaemonCreatesItsDirectoriesAndWritesItsNumberWithoutNewline) {
    service_sandbox s;
    // None of the three directory levels exists yet, so creating only the last one would not be
    // enough.
    std::string deep = s.dir.at("var/run/quorvalen/");
    s.service.cfg.pid_dir = deep.c_str();
    strcpy(s.service.name, "web");
    s.service.create_pid_file();
    ASSERT_TRUE(s.service.pid_file.b_open);
    EXPECT_EQ(read_text(deep + "web.pid"), std::to_string(getpid()));
    struct stat st;
    ASSERT_EQ(stat((deep + "web.pid").c_str(), &st), 0);
    // The mask strips the file type bits from st_mode and leaves the permissions. A usual umask of
    // 022 takes nothing away from 0640 or 0700.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Stopping deletes it.
    s.service.control_handler(SIGINT);
    EXPECT_FALSE(s.service.pid_file.b_open);
    EXPECT_FALSE(exists(deep + "web.pid"));
    EXPECT_EQ(s.service.e_stop.wait(), 0);
}

TEST(ServicePidFile, OverwritesALongerStaleNumber) {
    service_sandbox s;
    // This number has 11 digits, more than a real process id. Writing 4321 over it without cutting
    // the file off would leave 43219999999.
    s.write_pid_file("quorvalen", "99999999999");
    s.service.create_pid_file();
    EXPECT_EQ(read_text(s.pid_file("quorvalen")), std::to_string(getpid()));
}

TEST(ServicePidFile, UnwritableDirectoryLeavesTheDaemonWithoutPidFileSilently) {
    service_sandbox s;
    write_text(s.dir.at("file"), "x");
    // The path runs through a regular file, so creating the directory fails even for root, whom
    // plain permission bits would not stop.
    std::string below_file = s.dir.at("file/run/");
    s.service.cfg.pid_dir = below_file.c_str();
    console_capture console;
    s.service.create_pid_file();
    EXPECT_FALSE(s.service.pid_file.b_open);
    EXPECT_EQ(console.out_text(), "");
}

TEST(ServicePidFile, SecondProcessOfTheSameNameWaitsAndThenOwnsAFreshFile) {
    service_sandbox s;
    s.service.create_pid_file();
    ASSERT_TRUE(s.service.pid_file.b_open);
    const std::string path = s.pid_file("quorvalen");
    const std::string got = s.dir.at("second_has_lock");

    const std::string said = s.dir.at("second_said");
    pid_t second = fork();
    if (second == 0) {
        g_console_out = fopen(said.c_str(), "w");
        g_service_t other;
        other.cfg = s.service.cfg;
        other.create_pid_file();
        write_text(got, other.pid_file.b_open ? "yes" : "no");
        _exit(0);
    }
    ASSERT_GT(second, 0);
    const std::string waiting = "waiting for the running daemon quorvalen (pid " +
                                std::to_string(getpid()) + ") to stop...\n";
    ASSERT_TRUE(wait_until([&] { return read_text(said) == waiting; }, 20000)) << read_text(said);
    EXPECT_FALSE(exists(got)) << "the second process did not wait for the lock";
    // Read through the descriptor that holds the lock: closing any other
    // descriptor of the file would release this process's lock.
    char held[32] = {};
    ASSERT_GT(pread(s.service.pid_file.fd, held, sizeof(held) - 1, 0), 0);
    EXPECT_EQ(std::string(held), std::to_string(getpid()));

    // The first one stops: its file goes, and the second one writes its own
    // at the same path rather than into the deleted one.
    s.service.control_handler(SIGTERM);
    int status = 0;
    ASSERT_TRUE(wait_until([&] { return waitpid(second, &status, WNOHANG) == second; }, 20000));
    EXPECT_EQ(read_text(got), "yes");
    EXPECT_EQ(read_text(path), std::to_string(second));
    EXPECT_EQ(read_text(said), waiting);
}

TEST(ServicePidFile, StopSignalEndsTheWaitOfASecondDaemonAtOnce) {
    service_sandbox s;
    s.service.create_pid_file();
    ASSERT_TRUE(s.service.pid_file.b_open);
    const std::string said = s.dir.at("second_said");
    const std::string result = s.dir.at("second_result");

    // The signal handler reaches the global object: the child waits with it.
    pid_t second = fork();
    if (second == 0) {
        g_console_out = fopen(said.c_str(), "w");
        g_service.cfg = s.service.cfg;
        strcpy(g_service.name, "quorvalen");
        g_service.e_stop.init(true, false);
        const bool b_go_on = g_service.create_pid_file();
        write_text(result, std::string(b_go_on ? "start" : "stopped") +
                               (g_service.pid_file.b_open ? " with the file" : ""));
        _exit(0);
    }
    ASSERT_GT(second, 0);
    ASSERT_TRUE(wait_until([&] { return read_text(said).find("waiting for") == 0; }, 20000));
    kill(second, SIGTERM);
    // This process holds the lock throughout: a wait that the signal did
    // not end would never end.
    int status = 0;
    ASSERT_TRUE(wait_until([&] { return waitpid(second, &status, WNOHANG) == second; }, 20000))
        << "the wait went on after the signal";
    EXPECT_EQ(read_text(result), "stopped");
    // The daemon that runs keeps its file, its number and its lock.
    EXPECT_TRUE(s.service.pid_file.b_open);
    EXPECT_EQ(read_text(s.pid_file("quorvalen")), std::to_string(getpid()));
    char held[32] = {};
    ASSERT_GT(pread(s.service.pid_file.fd, held, sizeof(held) - 1, 0), 0);
    EXPECT_EQ(std::string(held), std::to_string(getpid()));
}

TEST(ServicePidFile, StopSignalLeavesAFileThisProcessDoesNotOwn) {
    // A daemon still waiting for the lock holds the file open; its stop
    // signal must not delete the pid file of the daemon that runs.
    service_sandbox s;
    s.write_pid_file("quorvalen", "12345");
    // Opening the file directly bypasses create_pid_file, which leaves the object with an open
    // descriptor but without ownership. The stop handler must tell these two states apart, and it
    // must still set the stop event.
    ASSERT_EQ(s.service.pid_file.open(s.pid_file("quorvalen").c_str(), 2, 0, 0, 0640), 0);
    s.service.control_handler(SIGTERM);
    EXPECT_TRUE(exists(s.pid_file("quorvalen")));
    EXPECT_EQ(s.service.e_stop.wait(), 0);
}

TEST(ServicePidFile, StopRequestedWhileWaitingGivesTheFileUpAtOnce) {
    service_sandbox s;
    s.service.control_handler(SIGTERM);
    EXPECT_FALSE(s.service.create_pid_file());
    EXPECT_FALSE(s.service.pid_file.b_open);
    EXPECT_FALSE(exists(s.pid_file("quorvalen")));
}

// ---------------------------------------------------------------------------
// The daemon argument

struct name_row {
    const char* description;
    std::vector<std::string> args;  // after argv[0]
    bool b_daemon_at_start;         // input redirected
    // The name expected after parsing, which is also used to find the pid file.
    const char* name;
    // 0 means the process goes on to run as the server, -1 that the arguments were handled as
    // commands.
    int result;
    // Null means that the "running ... as daemon" line is built from the name, which saves
    // spelling out the 255 characters.
    const char* out;
    // Stands for two checks: the descriptor is open, and the file exists under the expected name.
    bool b_pid_file;
};

TEST(ServiceCommandLine, DaemonArgumentNamesAndRunsTheDaemon) {
    const std::string long255(255, 'n'), long256(256, 'n');
    const name_row rows[] = {
        {"no argument on a terminal", {}, false, "quorvalen", 0, "", false},
        {"no argument, input redirected", {}, true, "quorvalen", 0, "", true},
        {"another first argument", {"-x"}, false, "quorvalen", 0, "", false},
        {"-d alone", {"-d"}, false, "quorvalen", 0, "running quorvalen as daemon...\n\n", true},
        {"slash stored as _",
         {"-d:web/01"},
         false,
         "web_01",
         0,
         "running web_01 as daemon...\n\n",
         true},
        {"backslash stored as _",
         {"-d:a\\b/"},
         false,
         "a_b_",
         0,
         "running a_b_ as daemon...\n\n",
         true},
        {"+ appends",
         {"-d:+.8080"},
         false,
         "quorvalen.8080",
         0,
         "running quorvalen.8080 as daemon...\n\n",
         true},
        {"+ alone appends nothing",
         {"-d:+"},
         false,
         "quorvalen",
         0,
         "running quorvalen as daemon...\n\n",
         true},
        {"empty field keeps the name",
         {"-d:"},
         false,
         "quorvalen",
         0,
         "running quorvalen as daemon...\n\n",
         true},
        {"one colon after the name",
         {"-d:web:"},
         false,
         "web",
         0,
         "running web as daemon...\n\n",
         true},
        {"foreground under a name", {"-d:web::"}, false, "web", 0, "\n", false},
        {"foreground, input redirected", {"-d:web::"}, true, "web", 0, "\n", true},
        {"a dot is no directory", {"-d:."}, false, "_", 0, "running _ as daemon...\n\n", true},
        {"two dots are no directory",
         {"-d:.."},
         false,
         "__",
         0,
         "running __ as daemon...\n\n",
         true},
        {"three dots are a name",
         {"-d:..."},
         false,
         "...",
         0,
         "running ... as daemon...\n\n",
         true},
        // The name fits; its pid file name does not fit a directory entry.
        {"255 characters fit", {"-d:" + long255}, false, long255.c_str(), 0, nullptr, false},
        {"256 characters fall back",
         {"-d:" + long256},
         false,
         "quorvalen",
         0,
         "running quorvalen as daemon...\n\n",
         true},
        // An unknown command is told on standard error: the name is read all the same.
        {"commands address the named daemon", {"-d:web", "bogus"}, false, "web", -1, "", false},
        {"a name and a letter", {"-d:web:x"}, false, "web", -1, "", false},
        {"input redirected, still a command run", {"-dx"}, true, "quorvalen", -1, "", false},
    };
    for (const name_row& row : rows) {
        SCOPED_TRACE(row.description);
        service_sandbox s;
        s.service.b_daemon = row.b_daemon_at_start;
        std::vector<std::string> args = {"g_quorvalen"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        console_capture console;
        EXPECT_EQ(s.parse(args), row.result);
        EXPECT_STREQ(s.service.name, row.name);
        std::string expected_out =
            row.out != nullptr ? row.out : "running " + std::string(row.name) + " as daemon...\n\n";
        EXPECT_EQ(console.out_text(), expected_out);
        EXPECT_EQ(s.service.pid_file.b_open, row.b_pid_file);
        EXPECT_EQ(exists(s.pid_file(row.name)), row.b_pid_file);
        if (row.result == 0 && row.out != nullptr &&
            std::string(row.out).rfind("running", 0) == 0) {
            EXPECT_TRUE(s.service.b_daemon);
        }
        EXPECT_EQ(s.calls(), "");
    }
}

TEST(ServiceCommandLine, AppendingBeyond255CharactersFallsBackToTheProduct) {
    const struct {
        const char* description;
        size_t appended;
        bool b_fits;
    } rows[] = {{"250 + 5 fit", 5, true}, {"250 + 6 do not", 6, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        service_sandbox s;
        std::string base(250, 'b');
        strcpy(s.service.name, base.c_str());
        console_capture console;
        s.parse({"g_quorvalen", "-d:+" + std::string(row.appended, 'a') + "::"});
        EXPECT_STREQ(s.service.name,
                     row.b_fits ? (base + std::string(row.appended, 'a')).c_str() : "quorvalen");
    }
}

TEST(ServiceCommandLine, LettersRunInOrder) {
    const struct {
        const char* description;
        std::vector<std::string> args;
        const char* calls;
    } rows[] = {
        {"enable, daemon-reload, enable and start, disable",
         {"-delsd"},
         "enable com.kestrum.quorvalen.service\ndaemon-reload\nenable "
         "com.kestrum.quorvalen.service\n"
         "daemon-reload\nstart com.kestrum.quorvalen.service\ndisable "
         "com.kestrum.quorvalen.service\n"},
        {"letters after a name",
         {"-d:web:de"},
         "disable com.kestrum.web.service\nenable com.kestrum.web.service\n"},
        {"a name field between letters is skipped",
         {"-de:other:d"},
         "enable com.kestrum.quorvalen.service\ndisable com.kestrum.quorvalen.service\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        service_sandbox s;
        std::vector<std::string> args = {"g_quorvalen"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        console_capture console;
        EXPECT_EQ(s.parse(args), -1);
        EXPECT_EQ(s.calls(), row.calls);
        EXPECT_EQ(console.out_text(), "\n");
        EXPECT_EQ(s.service.exit_code, 0);
    }
}

TEST(ServiceCommandLine, WordsRunInOrder) {
    const struct {
        const char* description;
        std::vector<std::string> args;
        const char* calls;
    } rows[] = {
        {"words in order",
         {"-d:web", "disable", "daemon-reload", "start"},
         "disable com.kestrum.web.service\ndaemon-reload\ndaemon-reload\nstart "
         "com.kestrum.web.service\n"},
        {"letters before words",
         {"-d:web:e", "delete", "enable"},
         "enable com.kestrum.web.service\nenable com.kestrum.web.service\n"},
        {"delete does nothing", {"-d", "delete"}, ""},
        {"no name: the default daemon", {"-d", "enable"}, "enable com.kestrum.quorvalen.service\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        service_sandbox s;
        std::vector<std::string> args = {"g_quorvalen"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        console_capture console;
        EXPECT_EQ(s.parse(args), -1);
        EXPECT_EQ(s.calls(), row.calls);
        EXPECT_EQ(console.out_text(), "\n");
        EXPECT_EQ(s.service.exit_code, 0);
        EXPECT_FALSE(s.service.pid_file.b_open);
    }
}

const char help_text[] =
    ":: daemon commands ::         :name:  specify daemon name\n"
    "   s  start                   P  pause\n"
    "   q  stop                    C  continue  resume\n"
    "   r  restart                 h  help      ?\n"
    "   i  install                 e  enable\n"
    "   u  uninstall  remove       d  disable\n"
    "   c  reload                  l  daemon-reload\n"
    "   t  test  check the configuration\n"
    "\n"
    "   letters follow -d or -d:name:, words are further arguments\n"
    "   -di               install daemon with default name quorvalen\n"
    "   -d:+.8080:i       install daemon quorvalen.8080\n"
    "   -d:quorvalen:i  install daemon quorvalen\n"
    "   -d:quorvalen stop  stop daemon quorvalen\n"
    "   -d:quorvalen    run as daemon quorvalen\n"
    "   -d:quorvalen::  run in foreground using quorvalen.ini\n"
    "\n"
    "   exit status: 0 all done, 1 a command failed, 2 an unknown letter or word\n"
    "\n"
    "   configuration .ini files for each daemon are stored in /etc/g_quorvalen/\n"
    "   or the application directory, and can be reloaded (reload, or SIGHUP) without restart\n"
    "\n"
    "   g_quorvalen is written and maintained by the g_quorvalen authors\n";

TEST(ServiceCommandLine, HelpTextIsPrintedExactly) {
    const struct {
        const char* description;
        std::vector<std::string> args;
        int times;
    } rows[] = {
        {"letter h", {"-dh"}, 1},
        {"letter ?", {"-d?"}, 1},
        {"word help", {"-d", "help"}, 1},
        {"letter and word", {"-d:web:h", "help"}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        service_sandbox s;
        std::vector<std::string> args = {"g_quorvalen"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        console_capture console;
        EXPECT_EQ(s.parse(args), -1);
        std::string expected;
        for (int i = 0; i < row.times; i++)
            expected += help_text;
        EXPECT_EQ(console.out_text(), expected + "\n");
        EXPECT_EQ(console.err_text(), "");
        EXPECT_EQ(s.service.exit_code, 0);
        EXPECT_EQ(s.calls(), "");
    }
    // The closing line names no one but the authors as a group.
    EXPECT_EQ(std::string(help_text).find("authors"), std::string(help_text).rfind("authors"));
}

TEST(ServiceCommandLine, AnUnknownLetterOrWordRunsNothingAndExitsTwo) {
    const struct {
        const char* description;
        std::vector<std::string> args;
        const char* told;  // the first line on standard error
    } rows[] = {
        {"a letter after the name",
         {"-d:web:z"},
         "g_quorvalen: unknown daemon command letter 'z' in -d:web:z\n"},
        {"after known letters, which do not run",
         {"-dez"},
         "g_quorvalen: unknown daemon command letter 'z' in -dez\n"},
        {"after a later name field",
         {"-de:other:x"},
         "g_quorvalen: unknown daemon command letter 'x' in -de:other:x\n"},
        {"a control character is shown by its code",
         {"-d\x01"},
         "g_quorvalen: unknown daemon command letter '\\x01' in -d\x01\n"},
        {"a word", {"-d:web", "frobnicate"}, "g_quorvalen: unknown daemon command frobnicate\n"},
        {"a word after known ones",
         {"-d:web", "enable", "Enable"},
         "g_quorvalen: unknown daemon command Enable\n"},
        {"an option is no word",
         {"-dir", "-uninstall"},
         "g_quorvalen: unknown daemon command -uninstall\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        service_sandbox s;
        s.service.check_config = [](const char*) { return 0; };
        std::vector<std::string> args = {"g_quorvalen"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        console_capture console;
        EXPECT_EQ(s.parse(args), -1);
        EXPECT_EQ(s.service.exit_code, 2);
        EXPECT_EQ(console.err_text(), std::string(row.told) + "\n" + help_text);
        EXPECT_EQ(console.out_text(), "");
        EXPECT_EQ(s.calls(), "") << "a command ran";
        EXPECT_FALSE(exists(s.unit_dir + "com.kestrum.web.service"));
        EXPECT_FALSE(s.service.pid_file.b_open);
    }
}

// What the stub check reports of the object that called it.
const char* checked_name = "";
const bool* checked_daemon = nullptr;

// The stub configuration check writes its call into the stand-in
// manager's calls file, so that the order of all commands shows in one place.
std::string check_calls_path;
int check_result = 0;
int stub_check(const char* program) {
    std::ofstream(check_calls_path, std::ios::app)
        << "check " << program << " " << checked_name
        << " daemon=" << (checked_daemon != nullptr && *checked_daemon) << "\n";
    return check_result;
}

TEST(ServiceCommandLine, TheExitCodeTellsWhetherEveryCommandWorked) {
    const struct {
        const char* description;
        std::vector<std::string> args;
        const char* manager_exit;  // null: the stand-in manager succeeds
        int check;                 // what the configuration check returns; -1: no check
        int exit_code;
        const char* calls;
        const char* out;  // %n stands for the line that tells that web does not run,
                          // %m for the manager's program
    } rows[] = {
        {"reload, nothing running", {"-d:web", "reload"}, nullptr, 0, 1, "", "%n\n"},
        {"stop, nothing running", {"-d:web", "stop"}, nullptr, 0, 1, "", "%n\n"},
        {"pause letter, nothing running", {"-d:web:P"}, nullptr, 0, 1, "", "%n\n"},
        {"continue word, nothing running", {"-d:web", "resume"}, nullptr, 0, 1, "", "%n\n"},
        {"restart, nothing running: just a start",
         {"-d:web:r"},
         nullptr,
         0,
         0,
         "daemon-reload\nstart com.kestrum.web.service\n",
         "\n"},
        {"a failure does not stop later commands",
         {"-d:web:c", "enable"},
         nullptr,
         0,
         1,
         "enable com.kestrum.web.service\n",
         "%n\n"},
        {"the manager refuses",
         {"-d:web:e"},
         "3",
         0,
         1,
         "enable com.kestrum.web.service\n",
         "failed to execute %m command: No such process\ncom.kestrum.web.service enable\n\n\n"},
        {"a start whose enable was refused is not tried",
         {"-d:web:s"},
         "3",
         0,
         1,
         "enable com.kestrum.web.service\n",
         "failed to execute %m command: No such process\ncom.kestrum.web.service enable\n\n\n"},
        {"the check in order with the others",
         {"-d:web:etd"},
         nullptr,
         0,
         0,
         "enable com.kestrum.web.service\ncheck g_quorvalen web daemon=1\n"
         "disable com.kestrum.web.service\n",
         "\n"},
        {"a check that finds something wrong",
         {"-d:web", "enable", "test", "disable"},
         nullptr,
         1,
         1,
         "enable com.kestrum.web.service\ncheck g_quorvalen web daemon=1\n"
         "disable com.kestrum.web.service\n",
         "\n"},
        {"no check to run",
         {"-d:web:t"},
         nullptr,
         -1,
         1,
         "",
         "the configuration check is not available\n\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        service_sandbox s;
        if (row.manager_exit != nullptr) write_text(s.dir.at("exit_code"), row.manager_exit);
        check_calls_path = s.dir.at("calls");
        check_result = row.check;
        checked_name = s.service.name;
        checked_daemon = &s.service.b_daemon;
        s.service.check_config = row.check >= 0 ? stub_check : nullptr;
        std::vector<std::string> args = {"g_quorvalen"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        console_capture console;
        EXPECT_EQ(s.parse(args), -1);
        EXPECT_EQ(s.service.exit_code, row.exit_code);
        EXPECT_EQ(s.calls(), row.calls);
        std::string out = row.out;
        for (size_t at; (at = out.find("%n")) != std::string::npos;)
            out.replace(at, 2, "no daemon web is running (pid file " + s.pid_file("web") + ")\n");
        for (size_t at; (at = out.find("%m")) != std::string::npos;)
            out.replace(at, 2, s.manager);
        EXPECT_EQ(console.out_text(), out);
        EXPECT_EQ(console.err_text(), "");
    }
}

// ---------------------------------------------------------------------------
// Commands to a running daemon

TEST(ServiceCommands, SignalCommandsReachTheProcessThatHoldsThePidFile) {
    const struct {
        const char* description;
        SERVICE_CMD cmd;
        int signal;
        bool b_stopped_first;  // the target is paused before the command
    } rows[] = {
        {"reload sends SIGHUP", SERVICE_CMD_RELOAD, SIGHUP, false},
        {"pause sends SIGSTOP", SERVICE_CMD_PAUSE, SIGSTOP, false},
        {"continue sends SIGCONT", SERVICE_CMD_CONTINUE, SIGCONT, true},
        {"resume sends SIGCONT", SERVICE_CMD_RESUME, SIGCONT, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        service_sandbox s;
        // The number in the file is not the daemon's: the lock names it.
        s.write_pid_file("quorvalen", std::to_string(ended_process()));
        signal_target target(s.pid_file("quorvalen"));
        ASSERT_GT(target.pid, 0);
        int status = 0;
        if (row.b_stopped_first) {
            kill(target.pid, SIGSTOP);
            ASSERT_TRUE(target.wait_change(WUNTRACED, &status));
        }
        console_capture console;
        EXPECT_EQ(s.service.command(row.cmd), 0);
        EXPECT_EQ(console.out_text(), sending_line(row.signal, target.pid));
        if (row.signal == SIGSTOP) {
            ASSERT_TRUE(target.wait_change(WUNTRACED, &status));
            EXPECT_TRUE(WIFSTOPPED(status));
        } else if (row.signal == SIGCONT) {
            ASSERT_TRUE(target.wait_change(WCONTINUED, &status));
            EXPECT_TRUE(WIFCONTINUED(status));
        } else {
            EXPECT_TRUE(target.ended_by(row.signal));
        }
        EXPECT_TRUE(exists(s.pid_file("quorvalen")));
        EXPECT_EQ(s.calls(), "");
    }
}

TEST(ServiceCommands, LetterAndWordReachTheNamedDaemon) {
    const struct {
        const char* description;
        std::vector<std::string> args;
    } rows[] = {{"letter c after the name", {"-d:web:c"}}, {"word reload", {"-d:web", "reload"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        service_sandbox s;
        s.write_pid_file("web", "");
        signal_target target(s.pid_file("web"));
        ASSERT_GT(target.pid, 0);
        s.write_pid_file("quorvalen", std::to_string(ended_process()));
        std::vector<std::string> args = {"g_quorvalen"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        console_capture console;
        EXPECT_EQ(s.parse(args), -1);
        EXPECT_EQ(console.out_text(), sending_line(SIGHUP, target.pid) + "\n");
        EXPECT_TRUE(target.ended_by(SIGHUP));
    }
}

TEST(ServiceCommands, WordsReloadThenStopSignalAndUnloadInThatOrder) {
    service_sandbox s;
    s.install_unit("quorvalen");
    s.write_pid_file("quorvalen", "");
    // A daemon reloads on SIGHUP and runs on: so does this one.
    signal_target target(s.pid_file("quorvalen"), true);
    ASSERT_GT(target.pid, 0);
    console_capture console;
    EXPECT_EQ(s.parse({"g_quorvalen", "-d", "reload", "stop"}), -1);
    EXPECT_EQ(console.out_text(),
              sending_line(SIGHUP, target.pid) + sending_line(SIGINT, target.pid) + "\n");
    EXPECT_EQ(s.calls(), "stop com.kestrum.quorvalen.service\n");
    EXPECT_TRUE(target.ended_by(SIGINT));
}

TEST(ServiceCommands, StopUnloadsTheServiceThenInterruptsTheDaemon) {
    service_sandbox s;
    s.install_unit("quorvalen");
    s.write_pid_file("quorvalen", "");
    signal_target target(s.pid_file("quorvalen"));
    ASSERT_GT(target.pid, 0);
    console_capture console;
    EXPECT_EQ(s.service.command(SERVICE_CMD_STOP), 0);
    EXPECT_EQ(s.calls(), "stop com.kestrum.quorvalen.service\n");
    EXPECT_EQ(console.out_text(), sending_line(SIGINT, target.pid));
    EXPECT_TRUE(target.ended_by(SIGINT));
}

TEST(ServiceCommands, StopWithoutADaemonFailsAndRestartStillStarts) {
    service_sandbox s;
    console_capture console;
    EXPECT_EQ(s.service.command(SERVICE_CMD_STOP), ESRCH);
    EXPECT_EQ(s.calls(), "");
    EXPECT_EQ(console.out_text(), not_running_line(s, "quorvalen"));
    EXPECT_EQ(s.service.command(SERVICE_CMD_RESTART), 0);
    EXPECT_EQ(s.calls(), "daemon-reload\nstart com.kestrum.quorvalen.service\n");
    EXPECT_EQ(console.out_text(), not_running_line(s, "quorvalen"));
}

TEST(ServiceCommands, StopWhereNoServiceManagerKnowsTheDaemonStillInterruptsIt) {
    enum { not_running, not_installed, no_unit };
    const struct {
        const char* description;
        int what;
    } rows[] = {{"manager not running", not_running},
                {"manager not installed", not_installed},
                {"a daemon started by hand: no unit of its name", no_unit}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        service_sandbox s;
        const std::string missing = s.dir.at("missing");
        if (row.what == not_installed) s.service.cfg.manager = missing.c_str();
        if (row.what == not_running) s.service.cfg.manager_probe = missing.c_str();
        if (row.what != no_unit) s.install_unit("quorvalen");
        s.write_pid_file("quorvalen", "");
        signal_target target(s.pid_file("quorvalen"));
        ASSERT_GT(target.pid, 0);
        console_capture console;
        EXPECT_EQ(s.service.command(SERVICE_CMD_STOP), 0);
        EXPECT_EQ(console.out_text(), sending_line(SIGINT, target.pid));
        EXPECT_EQ(s.calls(), "");
        EXPECT_TRUE(target.ended_by(SIGINT));
    }
}

TEST(ServiceCommands, RestartStopsThenStarts) {
    service_sandbox s;
    s.install_unit("quorvalen");
    s.write_pid_file("quorvalen", "");
    signal_target target(s.pid_file("quorvalen"));
    ASSERT_GT(target.pid, 0);
    console_capture console;
    EXPECT_EQ(s.service.command(SERVICE_CMD_RESTART), 0);
    EXPECT_EQ(
        s.calls(),
        "stop com.kestrum.quorvalen.service\ndaemon-reload\nstart com.kestrum.quorvalen.service\n");
    EXPECT_TRUE(target.ended_by(SIGINT));
}

// What a daemon that ended left behind, or what a server that gave up root
// wrote: a number in a file nobody holds. It is signalled nothing, and the
// command fails saying that no daemon runs.
TEST(ServiceCommands, APidFileNobodyHoldsIsSignalledNothing) {
    const SERVICE_CMD commands[] = {SERVICE_CMD_RELOAD, SERVICE_CMD_STOP, SERVICE_CMD_PAUSE,
                                    SERVICE_CMD_CONTINUE};
    for (SERVICE_CMD cmd : commands) {
        SCOPED_TRACE(SERVICE_CMD_ARR[cmd]);
        service_sandbox s;
        signal_target named;  // alive, and named by the file, but no holder
        ASSERT_GT(named.pid, 0);
        s.write_pid_file("quorvalen", std::to_string(named.pid));
        console_capture console;
        EXPECT_EQ(s.service.command(cmd), ESRCH);
        EXPECT_EQ(console.out_text(), not_running_line(s, "quorvalen"));
        EXPECT_EQ(s.calls(), "") << "stop does not unload a daemon that is not running";
        int status = 0;
        EXPECT_FALSE(named.wait_change(WUNTRACED | WCONTINUED, &status)) << "it was signalled";
        EXPECT_TRUE(exists(s.pid_file("quorvalen")));
    }
}

TEST(ServiceCommands, PidFilesWithoutAUsableNumberAreIgnored) {
    const struct {
        const char* description;
        const char* text;  // null: no file
    } rows[] = {
        {"no pid file", nullptr}, {"empty", ""},
        {"no number", "abc"},     {"zero", "0"},
        {"negative", "-5"},       {"16 bytes", "1234567890123456"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        service_sandbox s;
        if (row.text != nullptr) s.write_pid_file("quorvalen", row.text);
        console_capture console;
        EXPECT_EQ(s.service.command(SERVICE_CMD_RELOAD), ESRCH);
        EXPECT_EQ(console.out_text(), not_running_line(s, "quorvalen"));
        EXPECT_EQ(exists(s.pid_file("quorvalen")), row.text != nullptr);
    }
}

TEST(ServiceCommands, CommandsTheParserHandlesAreRefused) {
    service_sandbox s;
    console_capture console;
    const SERVICE_CMD refused[] = {SERVICE_CMD_HELP,  SERVICE_CMD_INSTALL,   SERVICE_CMD_REMOVE,
                                   SERVICE_CMD_TEST,  SERVICE_CMD_UNINSTALL, (SERVICE_CMD) 16,
                                   (SERVICE_CMD) 1000};
    for (SERVICE_CMD cmd : refused) {
        SCOPED_TRACE((unsigned) cmd);
        EXPECT_EQ(s.service.command(cmd), -1);
    }
    EXPECT_EQ(s.service.command(SERVICE_CMD_DELETE), 0);
    EXPECT_EQ(console.out_text(), "");
    EXPECT_EQ(s.calls(), "");
}

TEST(ServiceCommands, FailedManagerRunReportsItsExitCode) {
    service_sandbox s;
    write_text(s.dir.at("exit_code"), "5");
    console_capture console;
    EXPECT_EQ(s.service.command(SERVICE_CMD_ENABLE), 5);
    EXPECT_EQ(s.service.command(SERVICE_CMD_START), 5);  // daemon-reload fails: no start
    EXPECT_EQ(s.calls(), "enable com.kestrum.quorvalen.service\ndaemon-reload\n");
    EXPECT_EQ(console.out_text(), "failed to execute " + s.manager + " command: " + strerror(5) +
                                      "\ncom.kestrum.quorvalen.service enable\n\n"
                                      "failed to execute " +
                                      s.manager + " command: " + strerror(5) +
                                      "\ndaemon-reload\n\n");
}

TEST(ServiceCommands, MissingServiceManagerIsToldAsWhatItIs) {
    const struct {
        const char* description;
        bool b_program_missing;
        const char* manager_name;
        SERVICE_CMD cmd;
        const char* line;  // %m stands for the missing path
    } rows[] = {
        {"program missing", true, "systemd", SERVICE_CMD_DISABLE,
         "systemd is not installed on this machine (%m: No such file or directory): cannot "
         "disable\n\n"},
        {"manager not running", false, "systemd", SERVICE_CMD_DISABLE,
         "systemd is not running on this machine: cannot disable\n\n"},
        {"a start names itself, not its daemon-reload", false, "systemd", SERVICE_CMD_START,
         "systemd is not running on this machine: cannot start\n\n"},
        {"the host's name of its manager", false, "launchd", SERVICE_CMD_ENABLE,
         "launchd is not running on this machine: cannot enable\n\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        service_sandbox s;
        std::string missing = s.dir.at("missing");
        if (row.b_program_missing)
            s.service.cfg.manager = missing.c_str();
        else
            s.service.cfg.manager_probe = missing.c_str();
        s.service.cfg.manager_name = row.manager_name;
        console_capture console;
        EXPECT_EQ(s.service.command(row.cmd), ENOENT);
        std::string line = row.line;
        const size_t at = line.find("%m");
        if (at != std::string::npos) line.replace(at, 2, missing);
        EXPECT_EQ(console.out_text(), line);
        EXPECT_EQ(s.calls(), "");
    }
}

}  // namespace

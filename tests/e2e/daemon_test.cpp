// The real binary as a daemon and as a command: -d:name runs a daemon with a
// pid file, further invocations reach it through that file, a second daemon
// of the same name waits for the first, install and uninstall write the
// service manager's unit and binary and call the manager in order, and every
// command line exits by what came of it.
//
// Every invocation runs the test-only program with words that put the pid
// files, the unit files and the installed binary into a temporary folder and
// replace the service manager by a script that writes down its arguments. A daemon reads
// its configuration from /etc/g_quorvalen/ + name + ".ini", which has no
// override: the daemons here carry names unique to this process, and their
// files there are deleted afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/platform/text_file.h"

using namespace e2e;

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

std::string get(int port, const std::string& path) {
    client c;
    http_response r;
    if (!c.connect_to(port) || !c.send_all("GET " + path + " HTTP/1.1\r\nHost: t\r\n\r\n") ||
        !c.read_response(r)) {
        return "(no response)";
    }
    return r.body;
}

// Polls `condition` for at most `ms` milliseconds.
template <typename F>
bool eventually(F condition, int ms = 5000) {
    long long end = now_ms() + ms;
    while (!condition()) {
        if (now_ms() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

const char system_config_dir[] = "/etc/g_quorvalen/";

class Daemon : public ::testing::Test {
protected:
    temp_folder files;  // run/, units/, bin/, www_a/, www_b/, the manager
    std::string base;   // daemon names begin with it
    std::vector<std::string> configs;
    bool b_had_config_dir = false;

    void SetUp() override {
        base = "e2e_" + std::to_string(getpid()) + "_";
        b_had_config_dir = exists(system_config_dir);
        files.write("www_a/a.txt", "root A");
        files.write("www_b/a.txt", "root B");
        files.write("units/.keep", "");
        files.write("bin/.keep", "");
        files.write("manager",
                    "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + files.path() + "/calls'\nexit 0\n");
        chmod((files.path() + "/manager").c_str(), 0755);
    }

    void TearDown() override {
        for (const std::string& c : configs)
            unlink(c.c_str());
        if (!b_had_config_dir) rmdir(system_config_dir);
    }

    std::string dev(const std::string& extra = "") const {
        const std::string& p = files.path();
        return "service_pid_dir=" + p + "/run/ service_dir=" + p + "/units/ service_bin=" + p +
               "/bin/g_quorvalen service_manager=" + p + "/manager service_probe= " + extra;
    }
    std::string pid_file(const std::string& name) const {
        return files.path() + "/run/" + name + ".pid";
    }
    std::string calls() const { return read_text(files.path() + "/calls"); }
    // What a command prints when no daemon of `name` runs.
    std::string not_running(const std::string& name) const {
        return "no daemon " + name + " is running (pid file " + pid_file(name) + ")\n";
    }
    // What a waiting second daemon of `name` prints while `first` runs.
    static std::string waiting_line(const std::string& name, const server_process& first) {
        return "waiting for the running daemon " + name + " (pid " + std::to_string(first.pid()) +
               ") to stop...\n";
    }
    std::string www(char which) const { return files.path() + "/www_" + std::string(1, which); }

    // The daemon's configuration file, serving from www_a or www_b on `port`.
    void write_config(const std::string& name, char which, int port) {
        mkdir(system_config_dir, 0755);
        std::string path = system_config_dir + name + ".ini";
        if (std::find(configs.begin(), configs.end(), path) == configs.end())
            configs.push_back(path);
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << "root=" << www(which) << "\r\nport=" << port << "\r\n";
    }

    // Runs the binary with `args` as a command; its exit status, output in
    // *out (and the standard error in *err).
    int run(const std::vector<std::string>& args, std::string* out, const std::string& extra = "",
            std::string* err = nullptr) {
        server_process cmd;
        if (!cmd.start(0, dev(extra), args)) return -1;
        int status = cmd.wait_exit(10000);
        *out = cmd.out();
        if (err != nullptr) *err = cmd.err();
        return status;
    }

    // Starts a daemon and waits until it serves (on the port of its file).
    void start_daemon(server_process& d, const std::string& name) {
        ASSERT_TRUE(d.start(0, dev(), {"-d:" + name}));
        ASSERT_TRUE(d.wait_for_output("waiting for client connection")) << d.out();
    }
};

TEST_F(Daemon, NamedDaemonServesAndKeepsItsPidFileUntilItStops) {
    const std::string name = base + "web_01";
    int port = free_port();
    write_config(name, 'a', port);
    server_process d;
    ASSERT_TRUE(d.start(0, dev(), {"-d:" + base + "web/01"}));
    ASSERT_TRUE(d.wait_for_output("waiting for client connection")) << d.out();
    EXPECT_EQ(d.out().rfind("running " + name + " as daemon...\n\n", 0), 0u) << d.out();
    EXPECT_EQ(read_text(pid_file(name)), std::to_string(d.pid()));
    // Its configuration is the one for its name in the system directory.
    EXPECT_EQ(get(port, "/a.txt"), "root A");

    EXPECT_EQ(d.stop(SIGTERM), 0);
    EXPECT_FALSE(exists(pid_file(name)));
    EXPECT_EQ(calls(), "");
}

TEST_F(Daemon, ReloadAndStopCommandsReachTheRunningDaemon) {
    const std::string name = base + "web";
    int port = free_port();
    write_config(name, 'a', port);
    server_process d;
    start_daemon(d, name);
    ASSERT_EQ(get(port, "/a.txt"), "root A");
    const std::string sent = " to process " + std::to_string(d.pid()) + "...  OK\n\n";

    // The letter after the name.
    write_config(name, 'b', port);
    std::string out;
    EXPECT_EQ(run({"-d:" + name + ":c"}, &out), 0);
    EXPECT_EQ(out, "sending " + std::to_string(SIGHUP) + sent);
    EXPECT_TRUE(eventually([&] { return get(port, "/a.txt") == "root B"; })) << get(port, "/a.txt");

    // The word.
    write_config(name, 'a', port);
    EXPECT_EQ(run({"-d:" + name, "reload"}, &out), 0);
    EXPECT_EQ(out, "sending " + std::to_string(SIGHUP) + sent);
    EXPECT_TRUE(eventually([&] { return get(port, "/a.txt") == "root A"; })) << get(port, "/a.txt");
    EXPECT_TRUE(d.running());

    // Stop: the service manager first, which knows the name (its unit is
    // installed), then the daemon itself.
    files.write("units/com.kestrum." + name + ".service", "");
    EXPECT_EQ(run({"-d:" + name + ":q"}, &out), 0);
    EXPECT_EQ(out, "sending " + std::to_string(SIGINT) + sent);
    EXPECT_EQ(d.wait_exit(15000), 0);
    EXPECT_NE(d.out().find("stopping...\n\n"), std::string::npos);
    EXPECT_FALSE(exists(pid_file(name)));
    EXPECT_EQ(calls(), "stop com.kestrum." + name + ".service\n");

    // Nothing runs any more: stop says so and fails.
    EXPECT_EQ(run({"-d:" + name, "stop"}, &out), 1);
    EXPECT_EQ(out, not_running(name) + "\n");
    EXPECT_EQ(calls(), "stop com.kestrum." + name + ".service\n");
}

TEST_F(Daemon, SecondDaemonOfTheNameWaitsAndTakesOverWhenTheFirstStops) {
    const std::string name = base + "twice";
    write_config(name, 'a', free_port());
    server_process first, second;
    start_daemon(first, name);

    // The second one reads the file only once it holds the pid file.
    int port2 = free_port();
    write_config(name, 'a', port2);
    ASSERT_TRUE(second.start(0, dev(), {"-d:" + name}));
    ASSERT_TRUE(
        second.wait_for_output("running " + name + " as daemon...\n\n" + waiting_line(name, first)))
        << second.out();
    EXPECT_EQ(second.out().find(":: bind"), std::string::npos) << "did not wait for the lock";
    EXPECT_TRUE(second.running());
    EXPECT_EQ(read_text(pid_file(name)), std::to_string(first.pid()));

    std::string out;
    EXPECT_EQ(run({"-d:" + name, "stop"}, &out), 0);
    EXPECT_EQ(first.wait_exit(5000), 0);
    // The second one now holds a pid file of its own and serves.
    ASSERT_TRUE(second.wait_for_output("waiting for client connection")) << second.out();
    EXPECT_TRUE(eventually([&] {
        return read_text(pid_file(name)) == std::to_string(second.pid());
    })) << read_text(pid_file(name));
    EXPECT_EQ(get(port2, "/a.txt"), "root A");
    EXPECT_EQ(second.stop(SIGINT), 0);
    EXPECT_EQ(count_of(second.out(), "waiting for the running daemon"), 1u) << second.out();
    EXPECT_FALSE(exists(pid_file(name)));
}

TEST_F(Daemon, StopSignalEndsTheWaitOfASecondDaemonAndSparesTheRunningOne) {
    const std::string name = base + "waiting";
    int port = free_port();
    write_config(name, 'a', port);
    server_process first;
    start_daemon(first, name);
    const struct {
        const char* description;
        int sig;
    } rows[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        server_process second;
        ASSERT_TRUE(second.start(0, dev(), {"-d:" + name}));
        ASSERT_TRUE(second.wait_for_output(waiting_line(name, first))) << second.out();

        // A stop ends the wait, with nothing started: no bind. The first
        // daemon holds the lock throughout, so a wait that the signal did
        // not end would never end.
        EXPECT_EQ(second.stop(row.sig), 0) << "the wait went on after the signal";
        EXPECT_EQ(second.out(),
                  "running " + name + " as daemon...\n\n" + waiting_line(name, first));
        EXPECT_EQ(read_text(pid_file(name)), std::to_string(first.pid()));
        EXPECT_TRUE(first.running());
        EXPECT_EQ(get(port, "/a.txt"), "root A");
    }
    std::string out;
    EXPECT_EQ(run({"-d:" + name + ":c"}, &out), 0) << "the lock is still the first one's";
    EXPECT_EQ(out, "sending " + std::to_string(SIGHUP) + " to process " +
                       std::to_string(first.pid()) + "...  OK\n\n");
    EXPECT_EQ(first.stop(SIGINT), 0);
    EXPECT_FALSE(exists(pid_file(name)));
}

// A daemon is found by the lock it holds on its pid file, never by the
// number in it: a file nobody holds names no one, and a number written
// into a running daemon's file misleads nobody.
TEST_F(Daemon, CommandsSignalTheHolderOfThePidFileNotTheNumberInIt) {
    const std::string name = base + "held";
    int port = free_port();
    write_config(name, 'a', port);
    pid_t decoy = fork();
    if (decoy == 0) {
        signal(SIGHUP, SIG_DFL);
        for (;;)
            pause();
    }
    ASSERT_GT(decoy, 0);
    auto decoy_alive = [&] { return waitpid(decoy, nullptr, WNOHANG) == 0; };

    // No daemon runs: the file names the decoy, and nothing is sent.
    mkdir((files.path() + "/run").c_str(), 0700);
    { std::ofstream(pid_file(name)) << decoy; }
    std::string out;
    EXPECT_EQ(run({"-d:" + name + ":c"}, &out), 1);
    EXPECT_EQ(out, not_running(name) + "\n");
    EXPECT_EQ(run({"-d:" + name + ":q"}, &out), 1);
    EXPECT_EQ(out, not_running(name) + "\n");
    EXPECT_EQ(calls(), "") << "nothing runs, nothing is unloaded";

    // A daemon runs, and its file is rewritten to name the decoy.
    server_process d;
    start_daemon(d, name);
    { std::ofstream(pid_file(name), std::ios::trunc) << decoy; }
    write_config(name, 'b', port);
    EXPECT_EQ(run({"-d:" + name + ":c"}, &out), 0);
    EXPECT_EQ(out, "sending " + std::to_string(SIGHUP) + " to process " + std::to_string(d.pid()) +
                       "...  OK\n\n");
    EXPECT_TRUE(eventually([&] { return get(port, "/a.txt") == "root B"; }));
    EXPECT_EQ(run({"-d:" + name + ":q"}, &out), 0);
    EXPECT_EQ(d.wait_exit(5000), 0);
    EXPECT_FALSE(exists(pid_file(name)));
    EXPECT_TRUE(decoy_alive()) << "the decoy was signalled";
    kill(decoy, SIGKILL);
    waitpid(decoy, nullptr, 0);
}

TEST_F(Daemon, InstallWritesTheUnitCopiesTheBinaryAndCallsTheManagerInOrder) {
    const std::string units = files.path() + "/units/", bin = files.path() + "/bin/g_quorvalen";
    const std::string binary = read_text(G_SEAMS_BINARY);
    ASSERT_FALSE(binary.empty());
    std::string out;

    EXPECT_EQ(run({"-d:+.8080:i"}, &out), 0);
    const std::string unit8080 = units + "com.kestrum.quorvalen.8080.service";
    EXPECT_EQ(out, "service script installed\n" + unit8080 + "\n\nservice binary installed in\n" +
                       bin + "\n\n\n");
    std::string unit = read_text(unit8080);
    EXPECT_NE(unit.find("\nExecStart=/usr/local/bin/g_quorvalen -d:quorvalen.8080\n"),
              std::string::npos)
        << unit;
    EXPECT_NE(unit.find("daemon com.kestrum.quorvalen.8080\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos);
    EXPECT_NE(unit.find("\nWantedBy=multi-user.target\n"), std::string::npos);
    EXPECT_TRUE(read_text(bin) == binary) << "the binary copy differs";
    struct stat st;
    ASSERT_EQ(stat(bin.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u);
    EXPECT_EQ(calls(),
              "enable com.kestrum.quorvalen.8080.service\ndaemon-reload\n"
              "start com.kestrum.quorvalen.8080.service\n");

    EXPECT_EQ(run({"-di"}, &out), 0);
    const std::string unit_default = units + "com.kestrum.quorvalen.service";
    unit = read_text(unit_default);
    EXPECT_NE(unit.find("\nExecStart=/usr/local/bin/g_quorvalen -d:quorvalen\n"), std::string::npos)
        << unit;
    EXPECT_EQ(calls(),
              "enable com.kestrum.quorvalen.8080.service\ndaemon-reload\n"
              "start com.kestrum.quorvalen.8080.service\n"
              "enable com.kestrum.quorvalen.service\ndaemon-reload\nstart "
              "com.kestrum.quorvalen.service\n");

    EXPECT_EQ(run({"-du"}, &out), 0);
    EXPECT_EQ(out, "service script removed\n" + unit_default + "\n\n\n");
    EXPECT_FALSE(exists(unit_default));
    EXPECT_TRUE(exists(unit8080));
    EXPECT_TRUE(exists(bin));
    EXPECT_EQ(run({"-du"}, &out), 1);
    EXPECT_EQ(out, "service script is not installed\n" + unit_default + "\n\n\n");
}

TEST_F(Daemon, UninstallStopsTheRunningDaemonOfTheName) {
    const std::string name = base + "gone";
    write_config(name, 'a', free_port());
    std::string out;
    ASSERT_EQ(run({"-d:" + name + ":i"}, &out), 0) << out;
    server_process d;
    start_daemon(d, name);
    EXPECT_EQ(run({"-d:" + name, "uninstall"}, &out), 0);
    EXPECT_EQ(out, "sending " + std::to_string(SIGINT) + " to process " + std::to_string(d.pid()) +
                       "...  OK\nservice script removed\n" + files.path() + "/units/com.kestrum." +
                       name + ".service\n\n\n");
    EXPECT_EQ(d.wait_exit(5000), 0);
    EXPECT_FALSE(exists(pid_file(name)));
    EXPECT_EQ(calls(), "enable com.kestrum." + name +
                           ".service\ndaemon-reload\nstart com.kestrum." + name +
                           ".service\nstop com.kestrum." + name + ".service\n");
}

TEST_F(Daemon, WithoutAServiceManagerInstallFailsAndLeavesNothing) {
    // The manager's program is there but the manager does not run (as in a
    // container without systemd): nothing is executed, nothing written.
    const std::string probe = files.path() + "/no/systemd/system";
    std::string out;
    EXPECT_EQ(run({"-di"}, &out, "service_probe=" + probe), 1);
    EXPECT_EQ(out, "systemd is not running on this machine: cannot install\n\n\n");
    EXPECT_FALSE(exists(files.path() + "/units/com.kestrum.quorvalen.service"));
    EXPECT_FALSE(exists(files.path() + "/bin/g_quorvalen"));
    EXPECT_EQ(calls(), "");
}

TEST_F(Daemon, StopReachesADaemonRunByHandWhereNoServiceManagerRuns) {
    const std::string name = base + "by_hand";
    write_config(name, 'a', free_port());
    server_process d;
    start_daemon(d, name);
    std::string out;
    EXPECT_EQ(run({"-d:" + name, "stop"}, &out, "service_probe=" + files.path() + "/no/systemd"),
              0);
    EXPECT_EQ(out, "sending " + std::to_string(SIGINT) + " to process " + std::to_string(d.pid()) +
                       "...  OK\n\n");
    EXPECT_EQ(d.wait_exit(5000), 0);
    EXPECT_FALSE(exists(pid_file(name)));
    EXPECT_EQ(calls(), "") << "the manager was asked";
}

// Every way a command line can go wrong, with nothing running: what is
// told, on which stream, the exit status, and what reached the manager.
TEST_F(Daemon, CommandsThatFailSayWhyAndExitByIt) {
    const std::string name = base + "none";
    files.write("refusing", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + files.path() +
                                "/calls'\necho 'the manager says no' >&2\nexit 3\n");
    chmod((files.path() + "/refusing").c_str(), 0755);
    const std::string refusing = files.path() + "/refusing";
    const struct {
        const char* description;
        std::vector<std::string> args;  // %s stands for -d:name
        std::string extra;              // further seam words
        int status;
        std::string out;    // exact, %r the not-running line
        std::string err;    // all of the standard error; with status 2 its start
        std::string calls;  // %u stands for the unit
    } rows[] = {
        {"reload word", {"%s", "reload"}, "", 1, "%r\n", "", ""},
        {"stop word", {"%s", "stop"}, "", 1, "%r\n", "", ""},
        {"pause letter", {"%s:P"}, "", 1, "%r\n", "", ""},
        {"restart only starts", {"%s:r"}, "", 0, "\n", "", "daemon-reload\nstart %u\n"},
        {"unknown letter",
         {"%s:z"},
         "",
         2,
         "",
         "g_quorvalen: unknown daemon command letter 'z' in %s:z\n\n:: daemon commands ::",
         ""},
        {"unknown word",
         {"%s", "enable", "frobnicate"},
         "",
         2,
         "",
         "g_quorvalen: unknown daemon command frobnicate\n\n:: daemon commands ::",
         ""},
        {"an option is no word",
         {"-dir", "-uninstall"},
         "",
         2,
         "",
         "g_quorvalen: unknown daemon command -uninstall\n\n",
         ""},
        {"the manager refuses",
         {"%s:e"},
         "service_manager=" + refusing,
         1,
         "failed to execute " + refusing + " command: " + strerror(3) + "\n%u enable\n\n\n",
         "the manager says no\n",
         "enable %u\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        unlink((files.path() + "/calls").c_str());
        auto fill = [&](std::string text) {
            const std::pair<std::string, std::string> marks[] = {
                {"%r", not_running(name)},
                {"%u", "com.kestrum." + name + ".service"},
                {"%s", "-d:" + name}};
            for (const auto& mark : marks) {
                for (size_t at; (at = text.find(mark.first)) != std::string::npos;)
                    text.replace(at, mark.first.size(), mark.second);
            }
            return text;
        };
        std::vector<std::string> args;
        for (const std::string& a : row.args)
            args.push_back(fill(a));
        std::string out, err;
        EXPECT_EQ(run(args, &out, row.extra, &err), row.status);
        EXPECT_EQ(out, fill(row.out));
        if (row.status == 2) {
            EXPECT_EQ(err.rfind(fill(row.err), 0), 0u) << err;
            EXPECT_NE(err.find("the g_quorvalen authors"), std::string::npos) << "the whole help";
        } else {
            EXPECT_EQ(err, fill(row.err));
        }
        EXPECT_EQ(calls(), fill(row.calls));
        EXPECT_FALSE(exists(pid_file(name)));
        EXPECT_FALSE(exists(files.path() + "/units/com.kestrum.quorvalen.service"));
    }
}

}  // namespace

namespace {

// A check of a daemon's configuration reads the file that daemon would
// read, tells what is wrong in it and exits by it, and writes nothing.
TEST_F(Daemon, TheCheckReadsTheDaemonsFileAndExitsByItsMistakes) {
    const std::string name = base + "check";
    const std::string ini = system_config_dir + name + ".ini";
    write_config(name, 'a', free_port());
    const struct {
        const char* description;
        std::string text;  // the file; empty: as write_config made it
        std::vector<std::string> args;
        int status;
        std::string line;
    } rows[] = {
        {"the letter", "", {"-d:" + name + ":t"}, 0, ":: the configuration " + ini + " is fine\n"},
        {"the word", "", {"-d:" + name, "test"}, 0, ":: the configuration " + ini + " is fine\n"},
        {"a mistake",
         "root=" + www('a') + "\r\nprot=8080\r\n",
         {"-d:" + name + ":t"},
         1,
         ini + ":2: unknown key \"prot\" (did you mean \"port\"?)\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        if (!row.text.empty()) {
            std::ofstream f(ini, std::ios::binary | std::ios::trunc);
            f << row.text;
        }
        std::string out;
        EXPECT_EQ(run(row.args, &out), row.status) << out;
        EXPECT_NE(out.find(row.line), std::string::npos) << out;
        EXPECT_EQ(out.find(":: bind("), std::string::npos) << out;
        EXPECT_FALSE(exists(pid_file(name)));
    }

    // A daemon without a file would write the built-in default: the check
    // reads that and leaves the folder as it was.
    const std::string missing = base + "nofile";
    const std::string missing_ini = system_config_dir + missing + ".ini";
    configs.push_back(missing_ini);
    std::string out;
    run({"-d:" + missing + ":t"}, &out);
    EXPECT_NE(out.find(":: " + missing_ini + " does not exist"), std::string::npos) << out;
    EXPECT_FALSE(exists(missing_ini));
}

}  // namespace

// A server started as root with the `user` key: it binds, reads its
// certificate and writes its pid file as root, then serves as that user
// with every id of every thread changed; reloads read as the user, and
// root's daemon commands still reach it. An unknown user stops it before
// anything is bound; without root the key is ignored.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/platform/text_file.h"
#include "tests/tls/test_certificates.h"

using namespace e2e;

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

template <typename F>
bool eventually(F condition, int ms = 10000) {
    long long end = now_ms() + ms;
    while (!condition()) {
        if (now_ms() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

http_response get(int port, const std::string& path) {
    client c;
    http_response r;
    if (!c.connect_to(port) || !c.send_all("GET " + path + " HTTP/1.1\r\nHost: t\r\n\r\n") ||
        !c.read_response(r))
        r.status = -1;
    return r;
}

// The field of /proc/PID/task/TID/status for every thread of `pid`.
std::vector<std::string> thread_fields(int pid, const std::string& field) {
    std::vector<std::string> values;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (d == nullptr) return values;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(tasks + "/" + e->d_name + "/status");
        std::string line;
        while (std::getline(f, line)) {
            if (line.rfind(field + ":", 0) == 0) values.push_back(line.substr(field.size() + 1));
        }
    }
    closedir(d);
    return values;
}

const char system_config_dir[] = "/etc/g_quorvalen/";

class User : public ::testing::Test {
protected:
    temp_folder files;  // run/, www/, pem/, the service manager
    std::string name;   // the daemon's, unique to this process
    std::string config;
    bool b_had_config_dir = false;
    const passwd* nobody = nullptr;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "giving up root needs root";
        nobody = getpwnam("nobody");
        if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
        name = "e2e_user_" + std::to_string(getpid());
        b_had_config_dir = access(system_config_dir, F_OK) == 0;
        config = system_config_dir + name + ".ini";
        // The user reaches the files through the test's own folder.
        chmod(files.path().c_str(), 0711);
        files.write("www/a.txt", "for everyone");
        files.write("www/secret.txt", "root only");
        chmod((files.path() + "/www").c_str(), 0755);
        chmod((files.path() + "/www/a.txt").c_str(), 0644);
        chmod((files.path() + "/www/secret.txt").c_str(), 0600);
        files.write("units/.keep", "");
        files.write("manager", "#!/bin/sh\nexit 0\n");
        chmod((files.path() + "/manager").c_str(), 0755);
    }
    void TearDown() override {
        if (!config.empty()) unlink(config.c_str());
        if (!b_had_config_dir) rmdir(system_config_dir);
    }
    std::string dev() const {
        const std::string& p = files.path();
        return "service_pid_dir=" + p + "/run/ service_dir=" + p + "/units/ service_bin=" + p +
               "/bin/g_quorvalen service_manager=" + p + "/manager service_probe=";
    }
    std::string pid_file() const { return files.path() + "/run/" + name + ".pid"; }
    void write_config(const std::string& text) {
        mkdir(system_config_dir, 0755);
        write_text(config, text);
        chmod(config.c_str(), 0644);
    }
    // Runs the binary with `args` as a command; its output.
    std::string command(const std::vector<std::string>& args) {
        server_process cmd;
        if (!cmd.start(0, dev(), args)) return "<no start>";
        cmd.wait_exit(20000);
        return cmd.out();
    }
};

TEST_F(User, AsRootTheDaemonServesAsTheUserItNames) {
    const std::string pem = files.path() + "/pem";
    mkdir(pem.c_str(), 0755);
    ASSERT_TRUE(make_certificate(pem, "ec", "ec", "DNS:localhost"));
    // Root reads the key at start; the user may not.
    chmod((pem + "/ec.crt").c_str(), 0644);
    chmod((pem + "/ec.key").c_str(), 0600);
    // A daemon reads the port from the file of its name.
    const int port = free_port();
    const std::string base = "root=" + files.path() + "/www\r\nuser=nobody\r\ntls_cer=" + pem +
                             "/ec.crt\r\ntls_key=" + pem +
                             "/ec.key\r\nport=" + std::to_string(port) +
                             "\r\ntimeout_request=3\r\n";
    write_config(base);

    server_process d;
    ASSERT_TRUE(d.start(0, dev(), {"-d:" + name}));
    ASSERT_TRUE(d.wait_for_output("waiting for client connection", 20000)) << d.out();
    const std::string uid = std::to_string(nobody->pw_uid);
    const std::string gid = std::to_string(nobody->pw_gid);
    EXPECT_TRUE(has(d.out(), "HTTP HTTPS  max connections: 64\n:: serving as user=nobody (uid " +
                                 uid + ", gid " + gid + ")\n:: waiting for client connection"))
        << d.out();

    // Every thread, every id: real, effective, saved and file system.
    const std::vector<std::string> uids = thread_fields(d.pid(), "Uid");
    const std::vector<std::string> gids = thread_fields(d.pid(), "Gid");
    const std::vector<std::string> groups = thread_fields(d.pid(), "Groups");
    EXPECT_GT(uids.size(), 64u) << "the slots' threads are counted";
    for (const std::string& u : uids)
        EXPECT_EQ(u, "\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid);
    for (const std::string& g : gids)
        EXPECT_EQ(g, "\t" + gid + "\t" + gid + "\t" + gid + "\t" + gid);
    for (const std::string& g : groups)
        EXPECT_EQ(("\t" + g + " ").find(" 0 "), std::string::npos) << g;

    EXPECT_EQ(get(port, "/a.txt").body, "for everyone");
    http_response secret = get(port, "/secret.txt");
    EXPECT_NE(secret.status, 200);
    EXPECT_FALSE(has(secret.body, "root only"));

    // The pid file is the user's own, in root's sticky folder.
    struct stat file_st, dir_st;
    ASSERT_EQ(stat(pid_file().c_str(), &file_st), 0);
    ASSERT_EQ(stat((files.path() + "/run").c_str(), &dir_st), 0);
    EXPECT_EQ(read_text(pid_file()), std::to_string(d.pid()));
    EXPECT_EQ(file_st.st_uid, nobody->pw_uid);
    EXPECT_EQ(dir_st.st_uid, 0u);
    EXPECT_EQ(dir_st.st_gid, nobody->pw_gid);
    EXPECT_EQ(dir_st.st_mode & 07777, (mode_t) 01770);

    // A reload reads as the user: the file, yes; the key, no, so the
    // certificate in force stays and the reason is printed.
    write_config(base + "list_directories=1\r\n");
    EXPECT_EQ(command({"-d:" + name + ":c"}), "sending " + std::to_string(SIGHUP) + " to process " +
                                                  std::to_string(d.pid()) + "...  OK\n\n");
    EXPECT_TRUE(eventually([&] { return get(port, "/").status == 200; })) << d.out();
    EXPECT_TRUE(has(d.out(), "cannot read key file: Permission denied\n" + pem + "/ec.key\n\n"))
        << d.out();
    int st = -1;
    run_command("curl -sS -k --max-time 10 -o /dev/null https://127.0.0.1:" + std::to_string(port) +
                    "/a.txt",
                &st);
    EXPECT_EQ(st, 0) << "HTTPS goes on with the certificate read at start";

    // A configuration file it cannot read keeps every setting.
    chmod(config.c_str(), 0600);
    command({"-d:" + name + ":c"});
    EXPECT_TRUE(d.wait_for_output(
        "!! cannot read the configuration file, the settings stay: Permission denied\n" + config))
        << d.out();
    EXPECT_EQ(get(port, "/").status, 200) << "listings stay on";

    // Root's stop reaches it; it removes its own pid file.
    command({"-d:" + name + ":q"});
    EXPECT_EQ(d.wait_exit(20000), 0) << d.out();
    EXPECT_NE(access(pid_file().c_str(), F_OK), 0) << "the pid file is gone";
}

TEST_F(User, AnUnknownUserStopsTheServerBeforeAnythingIsBound) {
    const struct {
        const char* user;
        const char* reason;
    } rows[] = {
        {"no_such_user_q7", "no such user"},
        {"nobody:no_such_group_q7", "no such group"},
        {"root", "the user is root's"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.user);
        server_process s;
        const int port = free_port();
        ASSERT_TRUE(
            s.start(port, "", {}, "root=" + files.path() + "/www\r\nuser=" + row.user + "\r\n"));
        EXPECT_EQ(s.wait_exit(20000), 1) << s.out();
        EXPECT_TRUE(has(s.out(), "!! user=" + std::string(row.user) +
                                     " cannot be used: " + row.reason + "\n   nothing is served\n"))
            << s.out();
        EXPECT_FALSE(has(s.out(), ":: bind(")) << s.out();
        client c;
        EXPECT_FALSE(c.connect_to(port, 500)) << "something listens";
    }
}

TEST_F(User, WithoutRootTheKeyIsIgnoredWithOneLine) {
    // The binary run as nobody from a folder nobody may read.
    const std::string bin = files.path() + "/bin";
    mkdir(bin.c_str(), 0755);
    ASSERT_EQ(
        system(("cp '" + std::string(G_SEAMS_BINARY) + "' '" + bin + "/g_quorvalen'").c_str()), 0);
    const int port = free_port();
    write_config("root=" + files.path() + "/www\r\nuser=www-data\r\nport=" + std::to_string(port) +
                 "\r\n");
    const std::string out = files.path() + "/as_nobody.out";
    // Standard input is no terminal: it runs as the daemon `name`; its
    // pid file folder is one it cannot write, which it survives.
    // Started in the background and stopped as soon as it serves (at most
    // 30 s on a slow machine).
    run_command("G_QUORVALEN_SEAMS='" + dev() + "' setpriv --reuid=" +
                std::to_string(nobody->pw_uid) + " --regid=" + std::to_string(nobody->pw_gid) +
                " --clear-groups " + bin + "/g_quorvalen -d:" + name + " </dev/null >" + out +
                " 2>&1 & pid=$!; i=0; while [ $i -lt 300 ] && ! grep -q 'waiting for client' " +
                out + "; do sleep 0.1; i=$((i+1)); done; kill $pid; wait $pid");
    const std::string text = read_text(out);
    EXPECT_TRUE(has(text, ":: user=www-data is ignored: the server does not run as root\n"))
        << text;
    EXPECT_TRUE(has(text, ":: waiting for client connection")) << text;
    EXPECT_FALSE(has(text, "served as root")) << text;
}

// The service as installed, with a stand-in service manager that starts
// the unit's command the way systemd would (as root, input from nowhere),
// and a configuration that names the web server's usual user.
TEST_F(User, TheInstalledServiceServesAsWwwDataAndStillTakesRootsCommands) {
    const passwd* www_data = getpwnam("www-data");
    if (www_data == nullptr) GTEST_SKIP() << "no user www-data";
    const std::string& p = files.path();
    files.write("manager", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + p +
                               "/calls'\n"
                               "if [ \"$1\" = start ]; then\n"
                               "  arg=$(sed -n 's/^ExecStart=[^ ]* //p' '" +
                               p +
                               "/units/'\"$2\")\n"
                               "  '" +
                               p + "/bin/g_quorvalen' \"$arg\" </dev/null >>'" + p +
                               "/daemon.log' 2>&1 &\n"
                               "fi\nexit 0\n");
    chmod((p + "/manager").c_str(), 0755);
    mkdir((p + "/bin").c_str(), 0755);
    const int port = free_port();
    write_config("root=" + p + "/www\r\nport=" + std::to_string(port) + "\r\nuser=www-data\r\n");

    std::string out = command({"-d:" + name + ":i"});
    EXPECT_TRUE(has(out, "service script installed\n")) << out;
    ASSERT_TRUE(eventually([&] { return get(port, "/a.txt").body == "for everyone"; }))
        << read_text(p + "/daemon.log");
    const int pid = atoi(read_text(pid_file()).c_str());
    ASSERT_GT(pid, 0);
    const std::string uid = std::to_string(www_data->pw_uid);
    for (const std::string& u : thread_fields(pid, "Uid"))
        EXPECT_EQ(u, "\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid);
    EXPECT_TRUE(has(read_text(p + "/daemon.log"), ":: serving as user=www-data"));

    EXPECT_EQ(command({"-d:" + name + ":c"}), "sending " + std::to_string(SIGHUP) + " to process " +
                                                  std::to_string(pid) + "...  OK\n\n");
    // Uninstalling stops it: the manager's stop, then root's signal.
    out = command({"-d:" + name + ":u"});
    EXPECT_TRUE(has(out, "sending " + std::to_string(SIGINT) + " to process " +
                             std::to_string(pid) + "...  OK\n"))
        << out;
    EXPECT_TRUE(eventually([&] { return access(pid_file().c_str(), F_OK) != 0; }))
        << "the pid file stays";
    EXPECT_TRUE(eventually([&] {
        client c;
        return !c.connect_to(port, 200);
    })) << "it still serves";
    if (access(pid_file().c_str(), F_OK) == 0) kill(pid, SIGKILL);
}

}  // namespace

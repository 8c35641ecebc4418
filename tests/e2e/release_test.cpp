// The release binary has no side door: no variable of the environment
// changes what it serves or which programs and folders its service commands
// use. The test seams exist only in the test-only program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

std::string file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string get(int port, const std::string& path) {
    client c;
    http_response r;
    if (!c.connect_to(port) || !c.send_all("GET " + path + " HTTP/1.1\r\nHost: t\r\n\r\n") ||
        !c.read_response(r)) {
        return "(no response)";
    }
    return std::to_string(r.status) + " " + r.body;
}

// Both names a test seam was ever read under, and the seam words themselves.
const char* const seam_texts[] = {"G_QUORVALEN_DEV", "G_QUORVALEN_SEAMS", "service_pid_dir",
                                  "service_manager", "service_probe"};

TEST(ReleaseBinary, HoldsNoNameOfATestSeam) {
    const std::string release = file_bytes(G_SERVER_BINARY);
    ASSERT_GT(release.size(), 100000u);
    for (const char* text : seam_texts)
        EXPECT_EQ(release.find(text), std::string::npos) << text;
    // The same search finds them where they are.
    const std::string seams = file_bytes(G_SEAMS_BINARY);
    if (!seams.empty()) {
        EXPECT_NE(seams.find("G_QUORVALEN_SEAMS"), std::string::npos);
        EXPECT_NE(seams.find("service_pid_dir"), std::string::npos);
    }
}

// Sets the variables for the children of this test process, and clears
// them again.
struct environment_words {
    explicit environment_words(const std::string& words) {
        setenv("G_QUORVALEN_DEV", words.c_str(), 1);
        setenv("G_QUORVALEN_SEAMS", words.c_str(), 1);
    }
    ~environment_words() {
        unsetenv("G_QUORVALEN_DEV");
        unsetenv("G_QUORVALEN_SEAMS");
    }
};

TEST(ReleaseBinary, IgnoresTheOldDeveloperVariable) {
    temp_folder www, other, run;
    www.write("a.txt", "from the file");
    www.write("list/f.txt", "f");
    other.write("a.txt", "from the variable");
    other.write("list/f.txt", "f");
    const int port = free_port(), wrong_port = free_port();

    // A process of the test's own, named by a pid file where the variable
    // would send the service commands.
    pid_t child = fork();
    if (child == 0) {
        for (;;)
            pause();
    }
    ASSERT_GT(child, 0);
    // Ended however the test ends: a child left behind holds the test's
    // output open, and the runner would wait on it until its time limit.
    struct reaper {
        pid_t pid;
        ~reaper() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{child};
    const std::string name = "e2e_release_" + std::to_string(getpid());
    run.write(name + ".pid", std::to_string(child));

    {
        environment_words words(
            "port=" + std::to_string(wrong_port) + " root=" + other.path() +
            " quiet=0 list_directories=1 connections=1 service_pid_dir=" + run.path() + "/");
        server_process server;
        ASSERT_TRUE(server.start(port, "", {}, "root=" + www.path() + "\r\n"));
        ASSERT_TRUE(server.wait_for_output("waiting for client connection")) << server.out();
        EXPECT_NE(server.out().find(":: bind(" + all_addresses() + ":" + std::to_string(port) +
                                    ")  HTTP  max "
                                    "connections: 64"),
                  std::string::npos)
            << server.out();
        EXPECT_EQ(get(port, "/a.txt"), "200 from the file");
        EXPECT_EQ(get(port, "/list/").substr(0, 3), "404");
        EXPECT_EQ(server.stop(SIGTERM), 0);
        // quiet stays on: no line per connection.
        EXPECT_EQ(server.out().find("SYN from 127.0.0.1"), std::string::npos) << server.out();

        // A reload command goes to the pid file of the system's folder, where
        // no daemon of this name runs: nothing is sent, and the command says
        // which file it looked at.
        server_process command;
        ASSERT_TRUE(command.start(0, "", {"-d:" + name + ":c"}));
        EXPECT_EQ(command.wait_exit(10000), 1);
        EXPECT_EQ(command.out(), "no daemon " + name + " is running (pid file /var/run/quorvalen/" +
                                     name + ".pid)\n\n");
    }
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "the test's process got a signal";
}

}  // namespace

// The command line for people: help and version answer without serving or
// writing anything, mistakes exit 2 before anything is bound, and a quick
// server from options serves its folder and keeps those settings across
// reloads.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/e2e_support.h"
#include "tests/platform/text_file.h"

using namespace e2e;

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs the binary without a configuration file beside it; its exit status.
int run_fresh(server_process& p, const std::vector<std::string>& args) {
    if (!p.start_fresh(0, "", args)) return -1;
    return p.wait_exit(10000);
}

TEST(CommandLine, HelpAndVersionAnswerWithoutServingOrWriting) {
    const struct {
        std::vector<std::string> args;
        const char* text;
    } rows[] = {
        {{"-h"}, "usage: g_quorvalen [options]\n"},
        {{"--help"}, "usage: g_quorvalen [options]\n"},
        {{"-V"}, "g_quorvalen "},
        {{"--version"}, "g_quorvalen "},
        {{"-p", "8080", "--help"}, "usage: g_quorvalen [options]\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.back());
        server_process p;
        EXPECT_EQ(run_fresh(p, row.args), 0);
        EXPECT_EQ(p.out().rfind(row.text, 0), 0u) << p.out();
        EXPECT_EQ(p.out().find(":: bind"), std::string::npos);
        EXPECT_EQ(p.err(), "");
        EXPECT_FALSE(exists(p.dir() + "/quorvalen.ini"));
    }
    server_process v;
    ASSERT_EQ(run_fresh(v, {"-V"}), 0);
    EXPECT_NE(v.out().find(", OpenSSL 3."), std::string::npos) << v.out();
    EXPECT_EQ(v.out().find('\n'), v.out().size() - 1) << "one line";
}

TEST(CommandLine, MistakesExitTwoBeforeAnythingIsBound) {
    const struct {
        const char* description;
        std::vector<std::string> args;
        const char* message;
        bool b_usage;
    } rows[] = {
        {"unknown option", {"--bogus"}, "g_quorvalen: unknown option --bogus\n", true},
        {"a word", {"serve"}, "g_quorvalen: unknown option serve\n", true},
        {"a missing configuration file",
         {"-c", "/nonexistent/q.ini"},
         "g_quorvalen: cannot read the configuration file /nonexistent/q.ini: No such file or "
         "directory\n",
         false},
        {"port 0", {"-p", "0"}, "g_quorvalen: the port 0 is not a number in 1..65534\n", false},
        {"a root that is no folder",
         {"--root=/nonexistent/www"},
         "g_quorvalen: the root /nonexistent/www is not a directory\n",
         false},
        {"a missing value", {"-r"}, "g_quorvalen: the option -r needs a value: DIR\n", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        server_process p;
        EXPECT_EQ(run_fresh(p, row.args), 2);
        const std::string err = p.err();
        EXPECT_EQ(err.rfind(row.message, 0), 0u) << err;
        if (row.b_usage) {
            EXPECT_NE(err.find("usage: g_quorvalen [options]\n"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, row.message) << "one line";
        }
        EXPECT_EQ(p.out().find(":: bind"), std::string::npos) << p.out();
        EXPECT_FALSE(exists(p.dir() + "/quorvalen.ini"));
    }
}

// Options win over the file beside the binary, at the start and after a
// reload; without one beside it, none is created.
TEST(CommandLine, RootPortAndListServeAFolderAndSurviveAReload) {
    temp_folder www, other;
    www.write("a.txt", "from the option");
    www.write("sub/f.txt", "f");
    other.write("a.txt", "from the file");
    other.write("sub/f.txt", "f");
    const int port = free_port(), file_port = free_port();
    const std::vector<std::string> args = {"--root", www.path(), "-p", std::to_string(port), "-l"};

    server_process fresh;
    ASSERT_TRUE(fresh.start_fresh(0, "", args));
    ASSERT_TRUE(fresh.wait_for_output("waiting for client connection")) << fresh.out();
    EXPECT_NE(fresh.out().find(":: bind(" + all_addresses() + ":" + std::to_string(port) + ")"),
              std::string::npos);
    EXPECT_EQ(fetch(port, "/a.txt").body, "from the option");
    EXPECT_NE(fetch(port, "/sub/").body.find("f.txt"), std::string::npos);
    EXPECT_EQ(fresh.stop(SIGTERM), 0);
    EXPECT_FALSE(exists(fresh.dir() + "/quorvalen.ini"));

    // verbose: each load prints its settings, so the test sees a reload end.
    const std::string file = "root=" + other.path() + "\r\nport=" + std::to_string(file_port) +
                             "\r\nlist_directories=0\r\nverbose=1\r\nmin_gz=1\r\n";
    server_process server;
    ASSERT_TRUE(server.start(0, "", args, file));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection")) << server.out();
    EXPECT_NE(server.out().find(":: bind(" + all_addresses() + ":" + std::to_string(port) + ")"),
              std::string::npos);
    EXPECT_EQ(fetch(port, "/a.txt").body, "from the option");
    EXPECT_EQ(fetch(port, "/sub/").status, 200);

    ASSERT_TRUE(server.replace_config(file + "root=" + other.path() + "/sub\r\n"));
    ASSERT_TRUE(server.reload());
    ASSERT_TRUE(server.wait_for_count(":: config ::", 2)) << server.out();
    EXPECT_EQ(fetch(port, "/a.txt").body, "from the option");
    EXPECT_EQ(fetch(port, "/sub/").status, 200);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// -c names the file: served, reloaded, and the file beside the binary is
// never read nor created.
TEST(CommandLine, ConfigOptionServesWhatItsFileSaysAndReloadsIt) {
    temp_folder www, conf;
    www.write("one/a.txt", "one");
    www.write("two/a.txt", "two");
    const int port = free_port();
    auto settings = [&](const char* sub) {
        return "root=" + www.path() + "/" + sub + "\r\nport=" + std::to_string(port) +
               "\r\nverbose=1\r\n";
    };
    const std::string ini = conf.write("site.ini", settings("one"));

    server_process server;
    ASSERT_TRUE(server.start_fresh(0, "", {"-c", ini}));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection")) << server.out();
    EXPECT_EQ(fetch(port, "/a.txt").body, "one");

    conf.write("site.ini.next", settings("two"));
    ASSERT_EQ(rename((conf.path() + "/site.ini.next").c_str(), ini.c_str()), 0);
    ASSERT_TRUE(server.reload());
    ASSERT_TRUE(server.wait_for_count(":: config ::", 2)) << server.out();
    EXPECT_EQ(fetch(port, "/a.txt").body, "two");

    // The file it was started for is gone: a reload keeps what it serves
    // instead of falling back to the defaults.
    ASSERT_EQ(unlink(ini.c_str()), 0);
    ASSERT_TRUE(server.reload());
    ASSERT_TRUE(server.wait_for_output("cannot read the configuration file, the settings stay"))
        << server.out();
    EXPECT_EQ(fetch(port, "/a.txt").body, "two");
    EXPECT_EQ(server.stop(SIGTERM), 0);
    EXPECT_FALSE(exists(server.dir() + "/quorvalen.ini"));
}

// With options the server is a foreground server even when its input is not
// a terminal: it reads the file beside it (not the system's), and writes no
// pid file.
TEST(CommandLine, OptionsRunInTheForegroundWhateverTheInput) {
    temp_folder www;
    www.write("sub/f.txt", "f");
    const int port = free_port();
    const std::string pid_file = "/var/run/quorvalen/quorvalen.pid";
    const bool b_had_pid_file = exists(pid_file);

    server_process server;
    server.set_input_null(true);
    ASSERT_TRUE(server.start(0, "", {"-p", std::to_string(port)},
                             "root=" + www.path() + "\r\nlist_directories=1\r\n"));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection")) << server.out();
    EXPECT_EQ(fetch(port, "/sub/").status, 200) << "the file beside the binary was read";
    if (!b_had_pid_file) {
        EXPECT_FALSE(exists(pid_file));
    }
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace

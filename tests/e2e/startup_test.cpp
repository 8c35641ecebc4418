// A start that cannot listen says so in one line a user can act on, with
// the system call's own words below it, and exits 1; a mistake on the
// command line still exits 2. The start lines end with the URLs to open,
// and the console carries the terminal's clear-screen codes only when it
// is a terminal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/platform/text_file.h"
#include "tests/tls/test_certificates.h"

using namespace e2e;

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A listener of the test's own on 127.0.0.1 and a port the kernel chose:
// a server asked for that address and port finds it taken.
class held_port {
public:
    held_port() : so_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), port_(0) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(a);
        if (so_ < 0 || bind(so_, (sockaddr*) &a, sizeof(a)) != 0 || ::listen(so_, 1) != 0 ||
            getsockname(so_, (sockaddr*) &a, &length) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~held_port() {
        if (so_ >= 0) ::close(so_);
    }
    held_port(const held_port&) = delete;
    held_port& operator=(const held_port&) = delete;
    int port() const { return port_; }

private:
    int so_;
    int port_;
};

// This host's name as the server shows it, empty when there is none.
std::string host_name() {
    char name[HOST_NAME_MAX + 1];
    if (gethostname(name, sizeof(name)) != 0) return "";
    name[sizeof(name) - 1] = '\0';
    return name;
}

// The URL lines of a server on every address: the loopback address, then
// the host's name.
std::string open_lines(int port, bool b_tls) {
    std::string lines;
    for (const std::string& host : {std::string("127.0.0.1"), host_name()}) {
        if (host.empty()) continue;
        lines += ":: open http://" + host + ":" + std::to_string(port) + "/\n";
        if (b_tls) lines += ":: open https://" + host + ":" + std::to_string(port) + "/\n";
    }
    return lines;
}

// Why a port below 1024 would be open to a user who is not root here; empty
// when it is not.
std::string low_port_open_reason() {
    const std::string start = read_text("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    if (!start.empty() && atoi(start.c_str()) <= 80)
        return "ports from " + start.substr(0, start.find('\n')) +
               " on are open to every user here";
    if (geteuid() == 0) return "";
    int so = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(80);
    const bool b_bound = bind(so, (sockaddr*) &a, sizeof(a)) == 0;
    const int error = errno;
    ::close(so);
    if (b_bound) return "this user may bind port 80";
    if (error != EACCES) return std::string("port 80 fails otherwise here: ") + strerror(error);
    return "";
}

// How a row runs the server.
enum class way {
    options,  // -r, -a and -p on the command line, no configuration file
    file,     // root=, addr= and port= in the file beside the binary
    nobody,   // options, as a user who is not root (setpriv when the test is root)
};

struct start_failure {
    const char* description;
    way how;
    const char* addr;  // empty: every address
    int port;          // 0: one the test holds a listener on; -1: a free one
    const char* root;  // null: the test's folder
    int status;
    // For a socket that cannot listen: the address as the line shows it
    // (null: every address), the reason, and the error of bind.
    const char* shown;
    const char* reason;
    int error;
    const char* symbol;
    // Otherwise, standard error's whole text.
    const char* err;
};

class Startup : public ::testing::Test {
protected:
    static temp_folder* www;
    static void SetUpTestSuite() {
        www = new temp_folder;
        www->write("a.txt", "a");
        // The user of the setpriv row must see the folder.
        chmod(www->path().c_str(), 0755);
    }
    static void TearDownTestSuite() { delete www; }

    // Runs one row to its exit: the status, standard output and, when the
    // server ran under server_process, standard error. A skip reason when
    // the row cannot be run on this host.
    int run(const start_failure& row, int port, std::string* out, std::string* err,
            std::string* skip) {
        const std::string root = row.root != nullptr ? row.root : www->path();
        std::vector<std::string> args = {"-r", root, "-p", std::to_string(port)};
        if (row.addr[0] != '\0') {
            args.push_back("-a");
            args.push_back(row.addr);
        }
        if (row.how == way::nobody) {
            *skip = low_port_open_reason();
            if (!skip->empty()) return -1;
        }
        if (row.how == way::nobody && geteuid() == 0) {
            int st = -1;
            run_command("command -v setpriv", &st);
            if (st != 0) {
                *skip = "setpriv (util-linux) is missing";
                return -1;
            }
            // timeout: a server that starts after all is stopped, and the
            // row fails on its status.
            std::string command = "timeout 20 setpriv --reuid=65534 --regid=65534 --clear-groups ";
            command += G_SERVER_BINARY;
            for (const std::string& a : args)
                command += " '" + a + "'";
            *out = run_command(command + " </dev/null 2>/dev/null", &st);
            *err = "";
            if (st == 126 || st == 127) *skip = "user 65534 cannot run " G_SERVER_BINARY;
            return st;
        }
        server_process server;
        bool b_started = false;
        if (row.how == way::file) {
            std::string words = "root=" + root;
            if (row.addr[0] != '\0') words += " addr=" + std::string(row.addr);
            b_started = server.start(port, words);
        } else {
            b_started = server.start_fresh(0, "", args);
        }
        if (!b_started) return -1;
        const int status = server.wait_exit(20000);
        *out = server.out();
        *err = server.err();
        return status;
    }
};
temp_folder* Startup::www = nullptr;

TEST_F(Startup, AStartThatCannotListenSaysWhyAndExitsOne) {
    const bool b_ipv6 = all_addresses() == "[::]";
    const start_failure rows[] = {
        {"the port is taken, named by options", way::options, "127.0.0.1", 0, nullptr, 1,
         "127.0.0.1", "the port is in use by another program", EADDRINUSE, "EADDRINUSE", nullptr},
        {"the port is taken, named by the file", way::file, "127.0.0.1", 0, nullptr, 1, "127.0.0.1",
         "the port is in use by another program", EADDRINUSE, "EADDRINUSE", nullptr},
        {"port 80 without root", way::nobody, "", 80, nullptr, 1, nullptr,
         "permission denied (ports below 1024 need root or CAP_NET_BIND_SERVICE)", EACCES, "EACCES",
         nullptr},
        {"an IPv4 address of no interface here", way::options, "192.0.2.1", -1, nullptr, 1,
         "192.0.2.1", "the address is not one of this host's", EADDRNOTAVAIL, "EADDRNOTAVAIL",
         nullptr},
        {"an IPv6 address of no interface here", way::file, "2001:db8::1", -1, nullptr, 1,
         "[2001:db8::1]", "the address is not one of this host's", EADDRNOTAVAIL, "EADDRNOTAVAIL",
         nullptr},
        {"a root that is no folder", way::options, "", -1, "/no/such/folder", 2, nullptr, nullptr,
         0, nullptr, "g_quorvalen: the root /no/such/folder is not a directory\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        if (strchr(row.addr, ':') != nullptr && !b_ipv6) {
            std::cout << "[  SKIPPED ] " << row.description << ": this host has no IPv6\n";
            continue;
        }
        held_port held;
        int port = row.port;
        if (port == 0) {
            ASSERT_GT(held.port(), 0) << strerror(errno);
            port = held.port();
        } else if (port < 0) {
            port = free_port();
        }
        std::string out, err, skip;
        const int status = run(row, port, &out, &err, &skip);
        if (!skip.empty()) {
            std::cout << "[  SKIPPED ] " << row.description << ": " << skip << "\n";
            continue;
        }
        EXPECT_EQ(status, row.status) << out << err;
        if (row.reason != nullptr) {
            const std::string shown = row.shown != nullptr ? row.shown : all_addresses();
            const std::string block = "!! cannot listen on " + shown + ":" + std::to_string(port) +
                                      ": " + row.reason + "\n   bind: " + strerror(row.error) +
                                      " (" + row.symbol + ")\n\n";
            EXPECT_TRUE(ends_with(out, "\n" + block)) << out;
        } else {
            EXPECT_EQ(err, row.err);
        }
        // Nothing claims to listen, and a file gets no terminal codes.
        EXPECT_FALSE(has(out, ":: bind(")) << out;
        EXPECT_FALSE(has(out, "waiting for client connection")) << out;
        EXPECT_FALSE(has(out, "\033")) << out;
    }
}

// Output to a file, with standard input a terminal or not: no codes, and the
// start lines end with the URLs to open, https beside http on the same
// port when the certificate is there.
TEST_F(Startup, StartLinesOnAFileEndWithTheUrlsAndCarryNoTerminalCodes) {
    temp_folder pem;
    ASSERT_TRUE(make_certificate(pem.path(), "t", "ec", "IP:127.0.0.1"));
    const std::string pair =
        "tls_cer=" + pem.path() + "/t.crt\r\ntls_key=" + pem.path() + "/t.key\r\n";
    const struct {
        const char* description;
        bool b_input_null;
        bool b_tls;  // in the file beside the binary; otherwise options alone
    } rows[] = {
        {"options, input a terminal", false, false},
        // Standard input not a terminal would make a server of the file a
        // daemon: options keep it in the foreground.
        {"options, input /dev/null", true, false},
        {"a file with a certificate", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        server_process server;
        server.set_input_null(row.b_input_null);
        const int port = free_port();
        if (row.b_tls) {
            ASSERT_TRUE(server.start(port, "root=" + www->path(), {}, pair));
        } else {
            ASSERT_TRUE(server.start_fresh(0, "", {"-r", www->path(), "-p", std::to_string(port)}));
        }
        const std::string end = ":: bind(" + all_addresses() + ":" + std::to_string(port) +
                                ")  HTTP" + (row.b_tls ? " HTTPS" : "") +
                                "  max connections: 64\n:: waiting for client connection...\n" +
                                open_lines(port, row.b_tls) + "\n";
        ASSERT_TRUE(server.wait_for_output(end)) << server.out();
        EXPECT_FALSE(has(server.out(), "\033")) << server.out();
        EXPECT_TRUE(ends_with(server.out(), end)) << server.out();
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
}

// On a terminal the console starts on a clear screen. script(1) gives the
// server one; the start fails at once on a taken port, so that the run ends
// by itself.
TEST_F(Startup, OnATerminalTheScreenIsClearedFirst) {
    int st = -1;
    run_command("command -v script", &st);
    if (st != 0) GTEST_SKIP() << "script (util-linux) is missing";
    held_port held;
    ASSERT_GT(held.port(), 0) << strerror(errno);
    const std::string command = std::string("timeout 20 script -qec '") + G_SERVER_BINARY + " -r " +
                                www->path() + " -a 127.0.0.1 -p " + std::to_string(held.port()) +
                                "' /dev/null </dev/null";
    const std::string out = run_command(command, &st);
    EXPECT_EQ(st, 1) << out;
    EXPECT_EQ(out.rfind("\033[H\033[JOpenSSL ", 0), 0u) << out;
    // The terminal ends its lines with \r\n.
    EXPECT_TRUE(has(out, "!! cannot listen on 127.0.0.1:" + std::to_string(held.port()) +
                             ": the port is in use by another program\r\n"))
        << out;
}

}  // namespace

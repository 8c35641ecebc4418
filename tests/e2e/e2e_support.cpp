#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

std::string all_addresses() {
    // One line per IPv6 address of any interface; none (or no file): no IPv6.
    std::ifstream f("/proc/net/if_inet6");
    std::string line;
    return std::getline(f, line) && !line.empty() ? "[::]" : "0.0.0.0";
}

// Uses the steady clock, so a change of the system time can neither shorten nor stretch a deadline
// computed from it.
long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A port is free when a listening socket of every family can take it now.
static bool port_bindable(int port) {
    int v4 = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons((uint16_t) port);
    bool ok = v4 >= 0 && bind(v4, (sockaddr*) &a, sizeof(a)) == 0;
    if (v4 >= 0) ::close(v4);
    int v6 = socket(AF_INET6, SOCK_STREAM, 0);
    if (ok && v6 >= 0) {
        sockaddr_in6 b{};
        b.sin6_family = AF_INET6;
        b.sin6_addr = in6addr_any;
        b.sin6_port = htons((uint16_t) port);
        ok = bind(v6, (sockaddr*) &b, sizeof(b)) == 0;
    }
    if (v6 >= 0) ::close(v6);
    return ok;
}

int free_port() {
    // Below the range the kernel picks the local ports of outgoing
    // connections from: a port found free there could be taken by any
    // test's client before the server binds it, which a server that binds
    // late (a daemon waiting for another) then finds in use.
    int low = 32768;
    {
        std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
        int from = 0, to = 0;
        if (range >> from >> to && from > 12000) low = from;
    }
    const int first = 10000;
    // A test that asks twice before binding gets two ports.
    static int given[64];
    static unsigned counter = 0;
    unsigned seed = (unsigned) getpid() * 7919u + (unsigned) now_ms();
    for (int attempt = 0; attempt < 200; attempt++) {
        seed = seed * 1103515245u + 12345u + counter;
        const int port = first + (int) ((seed >> 8) % (unsigned) (low - first));
        if (std::find(std::begin(given), std::end(given), port) != std::end(given)) continue;
        if (!port_bindable(port)) continue;
        given[counter++ % 64] = port;
        return port;
    }
    // Every try was taken: let the kernel choose, as before.
    int so = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (bind(so, (sockaddr*) &a, sizeof(a)) != 0) {
        ::close(so);
        return -1;
    }
    socklen_t len = sizeof(a);
    getsockname(so, (sockaddr*) &a, &len);
    ::close(so);
    return ntohs(a.sin_port);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A status_ of -1 means that no exit status has been collected yet; wait_exit() and stop() rely on
// it.
server_process::server_process() : pid_(-1), port_(0), pty_master_(-1), status_(-1) {
    char tmpl[] = "/tmp/g_quorvalen_e2e_XXXXXX";
    char* d = mkdtemp(tmpl);
    dir_ = d ? d : "/tmp";
}

server_process::~server_process() {
    if (pid_ > 0 && running()) stop(SIGKILL, 2000);
    // The server's own reports (sanitizers among them) explain a failure.
    if (::testing::Test::HasFailure()) {
        std::string e = err();
        if (e.size() > 20000) e = e.substr(0, 20000) + "\n[...]";
        fprintf(stderr, "--- server stderr (%s) ---\n%s\n---\n", dir_.c_str(), e.c_str());
    }
    if (pty_master_ >= 0) ::close(pty_master_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    // The prefix check keeps the fallback folder /tmp, used when mkdtemp() fails, from being
    // deleted as a whole.
    if (dir_.rfind("/tmp/g_quorvalen_e2e_", 0) == 0 && system(cmd.c_str()) != 0) {
    }
}

// The old developer words a test may still pass, as configuration lines
// (or, for a start without a file, as options) of the server; the words
// that point the service object at a test's folders go to the test-only
// binary. A word it does not know fails the test: a setting silently
// dropped would make the test pass for the wrong reason.
struct dev_translation {
    std::string keys;                  // configuration lines, each ended by CR LF
    std::vector<std::string> options;  // command-line options
    std::string seams;                 // service words for the test-only binary
    std::string unknown;               // the first word that has no translation
};

static std::string ms_as_seconds(const std::string& ms) {
    unsigned long n = strtoul(ms.c_str(), nullptr, 10);
    char text[32];
    snprintf(text, sizeof(text), "%lu.%03lu", n / 1000, n % 1000);
    return text;
}

static std::string block_of(const std::string& list, char separator, char joiner) {
    std::string lines = "{\r\n\t";
    for (char c : list) {
        if (c == separator && joiner == '\n')
            lines += "\r\n\t";
        else
            lines += c == separator ? joiner : c;
    }
    return lines + "\r\n}\r\n";
}

static dev_translation translate_dev(const std::string& words, bool b_options) {
    static const char* const same_keys[] = {"port",  "addr",    "connections",
                                            "quiet", "verbose", "print",
                                            "root",  "min_gz",  "list_directories"};
    static const char* const limits[][2] = {
        {"detect_ms", "timeout_detect"}, {"request_ms", "timeout_request"},
        {"first_ms", "timeout_first"},   {"idle_ms", "timeout_idle"},
        {"send_ms", "timeout_send"},     {"rate_window_ms", "rate_window"},
        {"rate_span_ms", "rate_span"}};
    static const char* const seam_words[] = {"service_pid_dir", "service_dir", "service_bin",
                                             "service_manager", "service_probe"};
    dev_translation t;
    std::istringstream in(words);
    for (std::string word; in >> word;) {
        const size_t eq = word.find('=');
        const std::string key = word.substr(0, eq),
                          value = eq == std::string::npos ? "" : word.substr(eq + 1);
        bool b_known = eq != std::string::npos;
        bool b_done = false;
        for (const char* seam : seam_words) {
            if (b_known && key == seam) {
                t.seams += (t.seams.empty() ? "" : " ") + word;
                b_done = true;
            }
        }
        if (b_done) continue;
        if (b_options && b_known) {
            if (key == "port")
                t.options.insert(t.options.end(), {"--port", value});
            else if (key == "addr")
                t.options.insert(t.options.end(), {"--addr", value});
            else if (key == "root")
                t.options.insert(t.options.end(), {"--root", value});
            else if (key == "list_directories" && value == "1")
                t.options.push_back("--list");
            else
                b_known = false;
        } else if (b_known) {
            b_known = false;
            for (const char* same : same_keys)
                if (key == same) {
                    t.keys += word + "\r\n";
                    b_known = true;
                }
            for (const auto& limit : limits)
                if (key == limit[0]) {
                    t.keys += std::string(limit[1]) + "=" + ms_as_seconds(value) + "\r\n";
                    b_known = true;
                }
            if (key == "floor_bps") {
                t.keys += "rate_floor=" + value + "\r\n";
                b_known = true;
            } else if (key == "vdir") {
                t.keys += "vdir=\r\n" + block_of(value, ',', '\n');
                b_known = true;
            } else if (key == "ext_allow" || key == "ext_block") {
                t.keys += std::string(key == "ext_allow" ? "ext=allow" : "ext=block") + "\r\n" +
                          block_of(value, ',', ' ');
                b_known = true;
            }
        }
        if (!b_known && t.unknown.empty()) t.unknown = word;
    }
    return t;
}

bool server_process::start(int port, const std::string& dev, const std::vector<std::string>& args,
                           const std::string& config) {
    port_ = port;
    const bool b_daemon_form = !args.empty() && args[0].rfind("-d", 0) == 0;
    std::string words = dev;
    if (port > 0) {
        // A daemon reads the file of its name elsewhere and takes no options.
        if (b_daemon_form) {
            ADD_FAILURE() << "a daemon reads the port from the file of its name, not from start()";
            return false;
        }
        words = "port=" + std::to_string(port) + " " + words;
    }
    const dev_translation t = translate_dev(words, b_no_config_);
    if (!t.unknown.empty()) {
        ADD_FAILURE() << "server_process::start: no translation of the word '" << t.unknown
                      << "' (in \"" << dev << "\")";
        return false;
    }
    dev_keys_ = t.keys;

    // Only the service words need the test-only program; every other test
    // runs the release binary.
    const std::string source = t.seams.empty() ? G_SERVER_BINARY : G_SEAMS_BINARY;
    if (source.empty()) {
        ADD_FAILURE() << "the service words need g_quorvalen_seams: build with -DG_TEST_SEAMS=ON";
        return false;
    }
    // The server finds its configuration beside its executable, so every
    // test runs its own copy (a hard link where the file system allows).
    std::string binary = dir_ + "/g_quorvalen";
    if (link(source.c_str(), binary.c_str()) != 0) {
        std::string cmd = "cp '" + source + "' '" + binary + "'";
        if (system(cmd.c_str()) != 0) return false;
    }
    if (!b_no_config_ && !write_config(config)) return false;

    pty_master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty_master_ >= 0) {
        grantpt(pty_master_);
        unlockpt(pty_master_);
    }
    const char* slave = pty_master_ >= 0 ? ptsname(pty_master_) : nullptr;
    std::string slave_name = slave ? slave : "/dev/null";
    std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
    std::vector<std::string> all_args = t.options;
    all_args.insert(all_args.end(), args.begin(), args.end());

    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        int in = open(b_input_null_ ? "/dev/null" : slave_name.c_str(), O_RDWR | O_NOCTTY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        if (!t.seams.empty()) setenv("G_QUORVALEN_SEAMS", t.seams.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back((char*) binary.c_str());
        for (const std::string& a : all_args)
            argv.push_back((char*) a.c_str());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return true;
}

bool server_process::start_fresh(int port, const std::string& dev,
                                 const std::vector<std::string>& args) {
    // start() would write a configuration file even for an empty text, so the flag suppresses that
    // for this one call, and the unlink removes a file left from an earlier start.
    b_no_config_ = true;
    unlink((dir_ + "/quorvalen.ini").c_str());
    bool b = start(port, dev, args);
    b_no_config_ = false;
    return b;
}

bool server_process::write_config(const std::string& text) const {
    // The translated words come last, so that they win over the test's own
    // lines, at every load, as the words always did; a last line without
    // its line end is ended first.
    std::string next = dir_ + "/quorvalen.ini.next";
    {
        std::ofstream f(next, std::ios::binary);
        f << text;
        if (!dev_keys_.empty()) f << "\r\n" << dev_keys_;
        if (!f.flush()) return false;
    }
    return rename(next.c_str(), (dir_ + "/quorvalen.ini").c_str()) == 0;
}

bool server_process::replace_config(const std::string& text) const {
    return write_config(text);
}

bool server_process::reload() const {
    return pid_ > 0 && kill(pid_, SIGHUP) == 0;
}

std::string server_process::out() const {
    return read_file(dir_ + "/stdout");
}
std::string server_process::err() const {
    return read_file(dir_ + "/stderr");
}

bool server_process::wait_for_output(const std::string& text, int timeout_ms) const {
    return wait_for_count(text, 1, timeout_ms);
}

bool server_process::wait_for_count(const std::string& text, size_t count, int timeout_ms) const {
    long long end = now_ms() + timeout_ms;
    for (;;) {
        std::string s = out();
        size_t n = 0;
        for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + text.size()))
            n++;
        if (n >= count) return true;
        if (now_ms() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool server_process::running() const {
    // Once status_ is set the child has been reaped and its pid may be reused, so it is no longer
    // probed.
    return pid_ > 0 && status_ == -1 && kill(pid_, 0) == 0;
}

int server_process::wait_exit(int timeout_ms) {
    if (status_ != -1) return status_;
    long long end = now_ms() + timeout_ms;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // Adding 1000 keeps death by signal apart from normal exit codes, which end at 255: a
            // child killed by SIGKILL (9) yields 1009.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
            return status_;
        }
        if (now_ms() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int server_process::stop(int sig, int timeout_ms) {
    if (status_ != -1) return status_;
    // Sent again every 2 s: a sanitizer's run-time can lose a signal that
    // arrives while it holds it back (seen once under ThreadSanitizer on
    // two busy cores: the main thread went on waiting in its 250 ms steps
    // and never saw the stop). A server that ignores the signal still fails
    // here; one that needed it twice says so on the test's error output.
    kill(pid_, sig);
    int r = -1;
    const long long end = now_ms() + timeout_ms;
    for (int sends = 1; r == -1; sends++) {
        const long long left = end - now_ms();
        if (left <= 0) break;
        r = wait_exit(left < 2000 ? (int) left : 2000);
        if (r == -1 && now_ms() < end) {
            fprintf(stderr, "e2e: signal %d sent again to %d (send %d)\n", sig, pid_, sends + 1);
            kill(pid_, sig);
        }
    }
    if (r == -1) {
        // A server that does not stop is a fault of its own: show where
        // every thread of it waits, and what it printed last.
        std::string out_text = out();
        ADD_FAILURE() << "the server did not stop within " << timeout_ms
                      << " ms; its output ends:\n"
                      << out_text.substr(out_text.size() > 2000 ? out_text.size() - 2000 : 0)
                      << "\nits threads:\n"
                      << run_command(
                             "timeout 60 gdb -p " + std::to_string(pid_) +
                             " -batch -ex 'thread apply all bt' 2>&1 | grep -E '^(Thread|#)'");
        kill(pid_, SIGKILL);
        wait_exit(2000);
        return -1;
    }
    return r;
}

client::client() : fd_(-1) {}
client::~client() {
    close();
}

void client::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool client::connect_to(int port, int timeout_ms, const char* ip) {
    close();
    long long end = now_ms() + timeout_ms;
    for (;;) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (ip != nullptr) {
            // Loopback connections leave from 127.0.0.1 unless bound.
            inet_pton(AF_INET, ip, &a.sin_addr);
            sockaddr_in from = a;
            from.sin_port = 0;
            bind(fd_, (sockaddr*) &from, sizeof from);
        }
        a.sin_port = htons((uint16_t) port);
        if (::connect(fd_, (sockaddr*) &a, sizeof(a)) == 0) {
            int one = 1;
            setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            return true;
        }
        ::close(fd_);
        fd_ = -1;
        if (now_ms() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool client::send_all(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a connection closed by the server into a false result instead of a
        // SIGPIPE that would end the test process.
        ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += (size_t) n;
    }
    return true;
}

std::string client::read_all(int timeout_ms) {
    std::string data;
    wait_closed(timeout_ms, &data);
    return data;
}

// True only if the peer closed or reset the connection before the deadline. Bytes arriving
// meanwhile are appended to *data, or dropped if it is null. It reads the socket directly, so what
// pending_ already holds is not included.
bool client::wait_closed(int timeout_ms, std::string* data) {
    long long end = now_ms() + timeout_ms;
    char buf[65536];
    for (;;) {
        long long left = end - now_ms();
        if (left <= 0) return false;
        pollfd p = {fd_, POLLIN, 0};
        int r = poll(&p, 1, (int) left);
        if (r <= 0) return false;
        ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
        if (n == 0) return true;
        if (n < 0) return errno == ECONNRESET;
        if (data) data->append(buf, (size_t) n);
    }
}

bool client::fill(int timeout_ms) {
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
    if (n <= 0) return false;
    pending_.append(buf, (size_t) n);
    return true;
}

static std::string lower(std::string s) {
    for (char& c : s)
        c = (char) tolower((unsigned char) c);
    return s;
}

bool client::read_response(http_response& r, bool b_head, int timeout_ms) {
    r = http_response();
    long long end = now_ms() + timeout_ms;
    auto left = [&] { return (int) std::max<long long>(0, end - now_ms()); };
    size_t head_end;
    while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(left())) return false;
    }
    r.head = pending_.substr(0, head_end + 4);
    pending_.erase(0, head_end + 4);
    if (sscanf(r.head.c_str(), "HTTP/1.%*d %d", &r.status) != 1) return false;
    size_t at = r.head.find("\r\n") + 2;
    while (at < r.head.size() - 2) {
        size_t eol = r.head.find("\r\n", at);
        std::string line = r.head.substr(at, eol - at);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ')
                v++;
            r.headers[lower(line.substr(0, colon))] = line.substr(v);
        }
        at = eol + 2;
    }
    if (b_head || r.status == 304 || r.status / 100 == 1) return true;
    if (lower(r.header("transfer-encoding")) == "chunked") {
        for (;;) {
            size_t eol;
            while ((eol = pending_.find("\r\n")) == std::string::npos)
                if (!fill(left())) return false;
            size_t n = strtoul(pending_.substr(0, eol).c_str(), nullptr, 16);
            while (pending_.size() < eol + 2 + n + 2)
                if (!fill(left())) return false;
            r.body.append(pending_, eol + 2, n);
            pending_.erase(0, eol + 2 + n + 2);
            if (n == 0) return true;
        }
    }
    if (!r.header("content-length").empty()) {
        size_t n = strtoull(r.header("content-length").c_str(), nullptr, 10);
        while (pending_.size() < n)
            if (!fill(left())) return false;
        r.body = pending_.substr(0, n);
        pending_.erase(0, n);
        return true;
    }
    while (fill(left())) {
    }
    r.body = pending_;
    pending_.clear();
    r.closed = true;
    return true;
}

http_response ask(int port, const std::string& request, bool b_head) {
    client c;
    http_response r;
    EXPECT_TRUE(c.connect_to(port));
    EXPECT_TRUE(c.send_all(request));
    EXPECT_TRUE(c.read_response(r, b_head)) << request;
    return r;
}

http_response fetch(int port, const std::string& target, const std::string& headers) {
    return ask(port, "GET " + target + " HTTP/1.1\r\nHost: t\r\n" + headers + "\r\n");
}

std::string run_command(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        if (status) *status = -1;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    int st = pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

temp_folder::temp_folder() {
    char tmpl[] = "/tmp/g_quorvalen_www_XXXXXX";
    char* d = mkdtemp(tmpl);
    path_ = d ? d : "/tmp";
}

temp_folder::~temp_folder() {
    if (path_.rfind("/tmp/g_quorvalen_www_", 0) == 0) {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
}

// Creates missing parent folders first, so a name such as "units/.keep" also makes the folder. The
// full path is returned whether or not the write succeeded.
std::string temp_folder::write(const std::string& name, const std::string& data) {
    std::string full = path_ + "/" + name;
    std::string dir = full.substr(0, full.rfind('/'));
    std::string cmd = "mkdir -p '" + dir + "'";
    if (system(cmd.c_str()) != 0) return full;
    std::ofstream f(full, std::ios::binary);
    f << data;
    return full;
}

void temp_folder::set_mtime(const std::string& name, long long seconds) {
    struct timespec t[2];
    // Sets access and modification time alike, to whole seconds.
    t[0].tv_sec = t[1].tv_sec = seconds;
    t[0].tv_nsec = t[1].tv_nsec = 0;
    utimensat(AT_FDCWD, (path_ + "/" + name).c_str(), t, 0);
}

std::string base64(const std::string& in) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char) in[i] << 16 | (unsigned char) in[i + 1] << 8 |
                     (unsigned char) in[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    if (i + 1 == in.size()) {
        unsigned v = (unsigned char) in[i] << 16;
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = (unsigned char) in[i] << 16 | (unsigned char) in[i + 1] << 8;
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string basic(const std::string& user, const std::string& password) {
    return "Authorization: Basic " + base64(user + ":" + password) + "\r\n";
}

bool dechunk(const std::string& body, std::string* data, size_t* chunks) {
    data->clear();
    *chunks = 0;
    size_t at = 0;
    for (;;) {
        size_t eol = body.find("\r\n", at);
        if (eol == std::string::npos) return false;
        std::string line = body.substr(at, eol - at);
        if (line.empty() || line.find_first_not_of("0123456789abcdef") != std::string::npos ||
            (line.size() > 1 && line[0] == '0')) {
            ADD_FAILURE() << "size line \"" << line << "\"";
            return false;
        }
        size_t n = strtoul(line.c_str(), nullptr, 16);
        at = eol + 2;
        if (n == 0) return body.compare(at, std::string::npos, "\r\n") == 0;
        if (at + n + 2 > body.size() || body.compare(at + n, 2, "\r\n") != 0) return false;
        data->append(body, at, n);
        ++*chunks;
        at += n + 2;
    }
}

}  // namespace e2e

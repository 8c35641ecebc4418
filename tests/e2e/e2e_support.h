// Runs the real server binary for end-to-end tests and talks to it over
// loopback sockets.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/platform/pattern.h"

namespace e2e {

// A TCP port that every address of both families can listen on now, below
// the range of the local ports of outgoing connections (so that no test's
// client takes it before the server binds), and not given before.
int free_port();

// What the bind line names for a server on every address: "[::]", where
// this host has IPv6 and one socket takes both families, else "0.0.0.0".
std::string all_addresses();

// Milliseconds on a monotonic clock.
long long now_ms();

// A child process running the server (the release binary, or the test-only
// one for the service words) with standard input on a
// pseudo-terminal (so it runs in the foreground, as from a shell) and its
// output in files of a temporary directory.
class server_process {
public:
    server_process();
    ~server_process();

    // Runs a copy of the binary that lives in dir(), beside its own
    // configuration file quorvalen.ini holding `config` (empty: every
    // setting at its default, no extension filter).
    // dev: developer words, translated into configuration lines added after
    // `config` (and after every replace_config text): port=N addr=A
    // connections=N quiet=0|1 verbose=0|1 print=0|1 root=DIR min_gz=0|1
    // list_directories=0|1 vdir=name|path,name|path ext_allow=a,b
    // ext_block=a,b and the limits detect_ms=N request_ms=N first_ms=N
    // idle_ms=N send_ms=N. The words service_pid_dir, service_dir,
    // service_bin, service_manager and service_probe point the service
    // object at the test's folders: with any of them the test-only program
    // g_quorvalen_seams runs instead. Any other word fails the test.
    // port > 0 adds port=N; a daemon (args beginning with -d) reads the file
    // of its name instead, so it must be given port 0.
    // args: extra arguments after argv[0]. Returns false when fork fails or
    // a word has no translation.
    bool start(int port, const std::string& dev, const std::vector<std::string>& args = {},
               const std::string& config = "");
    // As start, but without a configuration file beside the binary. With
    // port 0 and no words the server finds none and creates its default
    // one; otherwise port, addr, root and list_directories=1 become the
    // options --port, --addr, --root and --list (which read no file and
    // create none), and any other word fails the test.
    bool start_fresh(int port, const std::string& dev, const std::vector<std::string>& args = {});
    // Replaces quorvalen.ini in dir() with `text` (and the lines of the
    // developer words) in one step (a new file renamed over the old one),
    // so that a reload never reads half of it.
    bool replace_config(const std::string& text) const;
    // The next start gives the server /dev/null as its standard input (as a
    // script or a service manager would) instead of a pseudo-terminal.
    void set_input_null(bool b) { b_input_null_ = b; }
    // Sends SIGHUP: the server reloads its configuration.
    bool reload() const;
    // Waits until the standard output holds `text`; false after timeout_ms.
    // The defaults here and for stop are generous: they only run out when
    // something is wrong, and a sanitizer build on a busy two-core machine
    // can take seconds to start or stop a server.
    bool wait_for_output(const std::string& text, int timeout_ms = 15000) const;
    // Waits until `text` occurs at least `count` times in the standard output.
    bool wait_for_count(const std::string& text, size_t count, int timeout_ms = 15000) const;
    std::string out() const;
    std::string err() const;
    // Sends `sig`, waits up to timeout_ms for the exit; returns the exit
    // status (0..255), 1000 + signal when killed by one, -1 on time-out
    // (the process is then killed).
    int stop(int sig, int timeout_ms = 15000);
    // Waits for the process to exit on its own; status as for stop.
    int wait_exit(int timeout_ms);
    bool running() const;
    int pid() const { return pid_; }
    int port() const { return port_; }
    const std::string& dir() const { return dir_; }

private:
    int pid_;
    int port_;
    int pty_master_;
    std::string dir_;
    int status_;
    bool b_no_config_ = false;
    bool b_input_null_ = false;
    std::string dev_keys_;  // the configuration lines of the developer words

    bool write_config(const std::string& text) const;
};

// A blocking TCP client on 127.0.0.1.
class client {
public:
    client();
    ~client();
    // To `ip`, an IPv4 loopback address, from the same address (so that it
    // is the peer the server sees).
    bool connect_to(int port, int timeout_ms = 2000, const char* ip = nullptr);
    bool send_all(const std::string& data);
    // Reads until the peer closes or timeout_ms passes; the bytes read.
    std::string read_all(int timeout_ms = 5000);
    // Waits up to timeout_ms for the peer to close; true when it closed
    // (read returned 0 or a reset) and `data` gets what arrived before.
    bool wait_closed(int timeout_ms, std::string* data = nullptr);
    void close();
    int fd() const { return fd_; }

    // Reads exactly one response (Content-Length, chunked, or up to the
    // close when it has neither). b_head: the response has no body.
    // False on time-out or a malformed response.
    bool read_response(struct http_response& r, bool b_head = false, int timeout_ms = 5000);

private:
    bool fill(int timeout_ms);
    int fd_;
    std::string pending_;
};

struct http_response {
    int status = 0;
    std::string head;                            // status line and header lines, as received
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    bool closed = false;  // the peer closed right after this response
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Sends the raw `request` on a fresh connection to 127.0.0.1:port and
// reads one response whole (b_head: the answer to a HEAD, without body). A
// failure to connect, send or read fails the test.
http_response ask(int port, const std::string& request, bool b_head = false);

// One GET of `target` on a fresh connection to 127.0.0.1:port, with the
// header lines `headers` (each ended by CR LF) after Host; the response read
// whole. A failure to connect, send or read fails the test.
http_response fetch(int port, const std::string& target, const std::string& headers = "");

// Runs a shell command; its standard output, and the exit status in *status.
std::string run_command(const std::string& command, int* status = nullptr);

// A temporary folder with files for a server to serve; removed afterwards.
class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    const std::string& path() const { return path_; }
    // Writes `data` to path()/name, creating parent folders.
    std::string write(const std::string& name, const std::string& data);
    // Sets the file's modification time to `seconds` since the epoch.
    void set_mtime(const std::string& name, long long seconds);

private:
    std::string path_;
};

// The bytes of the file at `path`; empty when it cannot be read.
std::string read_file(const std::string& path);

// Base64 (RFC 4648, 4) of `in`, with padding.
std::string base64(const std::string& in);

// The Authorization line, CR LF ended, of Basic credentials.
std::string basic(const std::string& user, const std::string& password);

// Undoes chunked coding (RFC 9112, 7.1) into *data and counts the chunks;
// false when a size line is not lower-case hex without leading zeros, a
// chunk lacks its CR LF, or anything follows the zero chunk and its empty
// trailer.
bool dechunk(const std::string& body, std::string* data, size_t* chunks);

// pattern_bytes(size, seed): tests/platform/pattern.h.
using ::pattern_bytes;

}  // namespace e2e

// The access log of the real binary: one line per answered request in the
// combined format, hostile client bytes escaped, bytes of a cut download
// as the client acknowledged them, rotation by moving the file and sending
// SIGHUP, and a log path that cannot be opened.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/platform/text_file.h"
#include "tests/tls/test_certificates.h"

using namespace e2e;

namespace {

// Generous: lines reach the file within a second, on a busy machine later.
const int wait_ms = 15000;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t lf = text.find('\n', at);
        if (lf == std::string::npos) {
            lines.push_back(text.substr(at) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(at, lf - at));
        at = lf + 1;
    }
    return lines;
}

// Waits until the file holds at least `count` lines; its lines then.
std::vector<std::string> wait_lines(const std::string& path, size_t count) {
    long long deadline = now_ms() + wait_ms;
    std::vector<std::string> lines;
    do {
        lines = lines_of(read_text(path));
        if (lines.size() >= count) return lines;
        usleep(10000);
    } while (now_ms() < deadline);
    return lines;
}

// The fields of one combined line: address, time, request line, status,
// bytes, Referer, User-Agent; false when the line has another shape.
struct fields {
    std::string address, time, request, status, bytes, referer, agent;
};

// A quoted field at `at` (which must hold the quote): escaped fields hold
// no raw quote, a quote being written \" and a backslash \\, so the field
// runs to the first quote not escaped. Moves `at` past its closing quote.
bool quoted(const std::string& line, size_t& at, std::string& out) {
    if (at >= line.size() || line[at] != '"') return false;
    size_t k = at + 1;
    while (k < line.size() && line[k] != '"') {
        if (line[k] == '\\') k++;
        k++;
    }
    if (k >= line.size()) return false;
    out = line.substr(at + 1, k - at - 1);
    at = k + 1;
    return true;
}

// A field up to the next blank; moves `at` past that blank (or to the end).
std::string word(const std::string& line, size_t& at) {
    size_t blank = line.find(' ', at);
    if (blank == std::string::npos) blank = line.size();
    std::string out = line.substr(at, blank - at);
    at = blank < line.size() ? blank + 1 : blank;
    return out;
}

bool all_digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

bool split(const std::string& line, fields& f) {
    size_t at = 0;
    f.address = word(line, at);
    if (f.address.empty() || line.compare(at, 4, "- - ") != 0) return false;
    at += 4;
    size_t close = line.find("] ", at);
    if (line.compare(at, 1, "[") != 0 || close == std::string::npos) return false;
    f.time = line.substr(at + 1, close - at - 1);
    at = close + 2;
    if (!quoted(line, at, f.request) || line.compare(at, 1, " ") != 0) return false;
    at++;
    f.status = word(line, at);
    f.bytes = word(line, at);
    if (f.status.size() != 3 || !all_digits(f.status) || (f.bytes != "-" && !all_digits(f.bytes)))
        return false;
    if (!quoted(line, at, f.referer) || line.compare(at, 1, " ") != 0) return false;
    at++;
    return quoted(line, at, f.agent) && at == line.size();
}

// The time field is now, in the combined form, in UTC.
bool time_is_now(const std::string& text) {
    struct tm t = {};
    const char* end = strptime(text.c_str(), "%d/%b/%Y:%H:%M:%S +0000", &t);
    if (end == nullptr || *end != '\0') return false;
    long long logged = (long long) timegm(&t);
    long long now = (long long) time(nullptr);
    return logged <= now && logged >= now - 120;
}

class AccessLog : public ::testing::Test {
protected:
    temp_folder www;
    server_process server;
    int port = 0;
    std::string log_path;

    void start(const std::string& access_log_value, const std::string& more_config = "") {
        www.write("a.bin", pattern_bytes(1024, 7));
        www.write("i.txt", "hello\n");
        port = free_port();
        ASSERT_TRUE(server.start(port, "root=" + www.path(), {},
                                 "access_log=" + access_log_value + "\n" + more_config));
        ASSERT_TRUE(server.wait_for_output("waiting for client connection"));
        log_path = server.dir() + "/access.log";
    }

    void TearDown() override { EXPECT_EQ(server.stop(SIGTERM), 0) << server.out(); }

    // One request on a connection of its own, closed by the client after
    // the answer, as most tools do.
    http_response fetch(const std::string& request, bool b_head = false) {
        return ask(port, request, b_head);
    }
};

TEST_F(AccessLog, OneLinePerRequestWithEveryFieldAndHostileBytesEscaped) {
    start("access.log");

    // Three requests kept alive on one connection, each finished by the
    // next or by the close.
    std::string last_modified;
    size_t not_found_length = 0;
    {
        client c;
        ASSERT_TRUE(c.connect_to(port));
        http_response r;
        ASSERT_TRUE(c.send_all("GET /a.bin HTTP/1.1\r\nHost: t\r\nReferer: http://Ref/X\r\n\r\n"));
        ASSERT_TRUE(c.read_response(r));
        EXPECT_EQ(r.status, 200);
        ASSERT_TRUE(
            c.send_all("GET /a.bin?v=2 HTTP/1.1\r\nHost: t\r\nRange: bytes=10-109\r\n\r\n"));
        ASSERT_TRUE(c.read_response(r));
        EXPECT_EQ(r.status, 206);
        ASSERT_TRUE(c.send_all("GET /nope HTTP/1.1\r\nHost: t\r\n\r\n"));
        ASSERT_TRUE(c.read_response(r));
        EXPECT_EQ(r.status, 404);
        not_found_length = r.body.size();
    }
    // Each connection logs its last line as it ends, so lines of separate
    // connections may come in any order: every request is told apart by
    // its query.
    http_response r = fetch("HEAD /i.txt?head HTTP/1.1\r\nHost: t\r\n\r\n", true);
    last_modified = r.header("last-modified");
    ASSERT_FALSE(last_modified.empty());
    r = fetch(
        "GET /i.txt?304 HTTP/1.1\r\nHost: t\r\nIf-Modified-Since: " + last_modified + "\r\n\r\n",
        true);
    EXPECT_EQ(r.status, 304);
    // Quotes, a backslash, a lone CR, an ESC sequence and UTF-8.
    r = fetch(
        "GET /i.txt?evil HTTP/1.1\r\nHost: t\r\n"
        "User-Agent: Evil\" 200 1 \"x\\y\rz\x1b[2J \xc3\xa9\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    // CR LF inside a header cannot start a log line either: the request is
    // refused, and logged with what was read.
    r = fetch("GET /i.txt?crlf HTTP/1.1\r\nHost: t\r\nUser-Agent: a\r\n\"forged\" 200 1\r\n\r\n");
    EXPECT_EQ(r.status, 400);
    r = fetch("GET /pot\x1b[31m HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(r.status, 400);
    r = fetch("BREW /pot HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(r.status, 405);

    std::vector<std::string> lines = wait_lines(log_path, 9);
    ASSERT_EQ(lines.size(), 9u) << read_text(log_path);
    struct expected {
        const char* request;
        const char* status;
        std::string bytes;
        const char* referer;
        const char* agent;
    };
    const expected rows[] = {
        {"GET /a.bin HTTP/1.1", "200", "1024", "http://Ref/X", "-"},
        {"GET /a.bin?v=2 HTTP/1.1", "206", "100", "-", "-"},
        {"GET /nope HTTP/1.1", "404", std::to_string(not_found_length), "-", "-"},
        {"HEAD /i.txt?head HTTP/1.1", "200", "-", "-", "-"},
        {"GET /i.txt?304 HTTP/1.1", "304", "-", "-", "-"},
        {"GET /i.txt?evil HTTP/1.1", "200", "6", "-",
         "Evil\\\" 200 1 \\\"x\\\\y\\x0Dz\\x1B[2J \\xC3\\xA9"},
        {"GET /i.txt?crlf HTTP/1.1", "400", "", "-", "a"},
        {"GET /pot\\x1B[31m HTTP/1.1", "400", "", "-", "-"},
        {"BREW /pot HTTP/1.1", "405", "", "-", "-"},
    };
    std::vector<fields> logged;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        fields f;
        ASSERT_TRUE(split(line, f));
        EXPECT_EQ(f.address, "127.0.0.1");
        EXPECT_TRUE(time_is_now(f.time)) << f.time;
        for (char c : line)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "raw byte " << (int) (unsigned char) c;
        logged.push_back(f);
    }
    // The three requests of the kept-alive connection come in their order.
    EXPECT_EQ(logged[0].request.substr(0, 10), "GET /a.bin");
    for (const expected& row : rows) {
        SCOPED_TRACE(row.request);
        size_t found = 0;
        for (const fields& f : logged) {
            if (f.request != row.request) continue;
            found++;
            EXPECT_EQ(f.status, row.status);
            // An error page's length is the server's own: a number, not "-".
            if (row.bytes.empty())
                EXPECT_NE(f.bytes, "-");
            else
                EXPECT_EQ(f.bytes, row.bytes);
            EXPECT_EQ(f.referer, row.referer);
            EXPECT_EQ(f.agent, row.agent);
        }
        EXPECT_EQ(found, 1u) << read_text(log_path);
    }
    struct stat st;
    ASSERT_EQ(stat(log_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(AccessLog, ACutDownloadIsLoggedWithWhatTheClientAcknowledged) {
    start("access.log");
    const size_t size = 16 << 20;
    www.write("big.bin", pattern_bytes(size, 3));

    // A small receive window, so that little more than what is read can
    // have been acknowledged when the client gives up.
    int so = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(so, 0);
    int window = 32768;
    setsockopt(so, SOL_SOCKET, SO_RCVBUF, &window, sizeof(window));
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t) port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(so, (sockaddr*) &sa, sizeof(sa)), 0);
    std::string request = "GET /big.bin HTTP/1.1\r\nHost: t\r\n\r\n";
    ASSERT_EQ(send(so, request.data(), request.size(), 0), (ssize_t) request.size());
    size_t got = 0;
    char buffer[16384];
    while (got < 65536) {
        ssize_t n = recv(so, buffer, sizeof(buffer), 0);
        ASSERT_GT(n, 0);
        got += (size_t) n;
    }
    // Unread bytes make the close a reset: the download is cut.
    close(so);

    std::vector<std::string> lines = wait_lines(log_path, 1);
    ASSERT_EQ(lines.size(), 1u);
    fields f;
    ASSERT_TRUE(split(lines[0], f)) << lines[0];
    EXPECT_EQ(f.status, "200");
    ASSERT_NE(f.bytes, "-");
    unsigned long long logged = std::stoull(f.bytes);
    EXPECT_GE(logged, got - 1024);  // what was read, less the header at most
    EXPECT_LT(logged, size / 2) << "claims a download that did not finish";
}

TEST_F(AccessLog, OverTlsTheBytesAreTheBodysNotTheRecords) {
    temp_folder pem;
    ASSERT_TRUE(make_certificate(pem.path(), "ec", "ec", "DNS:localhost"));
    start("access.log", "tls_cer=" + pem.path() + "/ec.crt\ntls_key=" + pem.path() + "/ec.key\n");
    // Two requests kept alive on one TLS connection.
    const std::string url = "https://localhost:" + std::to_string(port) + "/a.bin";
    int status = -1;
    run_command("curl -sS -k --resolve localhost:" + std::to_string(port) +
                    ":127.0.0.1 -o /dev/null -o /dev/null '" + url + "' '" + url + "?2' 2>&1",
                &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> lines = wait_lines(log_path, 2);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        fields f;
        ASSERT_TRUE(split(line, f)) << line;
        EXPECT_EQ(f.status, "200");
        EXPECT_EQ(f.bytes, "1024") << line;
    }
}

TEST_F(AccessLog, MovedAwayAndSignalledTheLogStartsAnewAndTheOldOneIsComplete) {
    start("access.log");
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(
            fetch("GET /i.txt?before=" + std::to_string(i) + " HTTP/1.1\r\nHost: t\r\n\r\n").status,
            200);
    ASSERT_EQ(wait_lines(log_path, 3).size(), 3u);

    const std::string moved = log_path + ".1";
    ASSERT_EQ(rename(log_path.c_str(), moved.c_str()), 0);
    // Answered after the move, before the signal: still the old file's.
    // Its line is made as its connection ends, which the client does not
    // see: the signal waits until it is there.
    EXPECT_EQ(fetch("GET /i.txt?between HTTP/1.1\r\nHost: t\r\n\r\n").status, 200);
    ASSERT_EQ(wait_lines(moved, 4).size(), 4u);
    ASSERT_TRUE(server.reload());
    struct stat st;
    long long deadline = now_ms() + wait_ms;
    while (stat(log_path.c_str(), &st) != 0 && now_ms() < deadline)
        usleep(10000);
    ASSERT_EQ(stat(log_path.c_str(), &st), 0) << "no new file at the old path";
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(fetch("GET /i.txt?after HTTP/1.1\r\nHost: t\r\n\r\n").status, 200);

    std::vector<std::string> fresh = wait_lines(log_path, 1);
    ASSERT_EQ(fresh.size(), 1u) << read_text(log_path);
    EXPECT_NE(fresh[0].find("\"GET /i.txt?after HTTP/1.1\" 200 6"), std::string::npos);
    // The old file is complete: every line before the signal, whole, each
    // once, in whatever order their connections ended.
    const std::string old_text = read_text(moved);
    ASSERT_EQ(lines_of(old_text).size(), 4u) << old_text;
    const std::string queries[] = {"?before=0 ", "?before=1 ", "?before=2 ", "?between "};
    for (const std::string& q : queries) {
        size_t at = old_text.find(q);
        EXPECT_NE(at, std::string::npos) << q;
        EXPECT_EQ(old_text.find(q, at + 1), std::string::npos) << q;
    }
    EXPECT_EQ(old_text.back(), '\n');
}

TEST_F(AccessLog, AsRootTheLogIsHandedToTheUserWhoReopensItAtEveryReload) {
    if (geteuid() != 0) GTEST_SKIP() << "giving up root needs root";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    const uid_t uid = nobody->pw_uid;
    // The user reaches the files and the log's folder, which it may write.
    www.write("i.txt", "hello\n");
    chmod(www.path().c_str(), 0755);
    chmod((www.path() + "/i.txt").c_str(), 0644);
    chmod(server.dir().c_str(), 0711);
    const std::string logs = server.dir() + "/logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
    ASSERT_EQ(chown(logs.c_str(), uid, nobody->pw_gid), 0);
    log_path = logs + "/access.log";
    port = free_port();
    ASSERT_TRUE(
        server.start(port, "root=" + www.path(), {}, "user=nobody\naccess_log=logs/access.log\n"));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection")) << server.out();
    chmod((server.dir() + "/quorvalen.ini").c_str(), 0644);
    ASSERT_TRUE(server.wait_for_output(":: serving as user=nobody")) << server.out();

    struct stat st;
    ASSERT_EQ(stat(log_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid) << "root's file was not handed over";
    EXPECT_EQ(fetch("GET /i.txt?one HTTP/1.1\r\nHost: t\r\n\r\n").status, 200);
    ASSERT_EQ(wait_lines(log_path, 1).size(), 1u);

    // A reload as the user reopens the same file...
    ASSERT_TRUE(server.reload());
    EXPECT_EQ(fetch("GET /i.txt?two HTTP/1.1\r\nHost: t\r\n\r\n").status, 200);
    ASSERT_EQ(wait_lines(log_path, 2).size(), 2u) << server.out();
    // ...and after a rotation makes a new one, the user's.
    ASSERT_EQ(rename(log_path.c_str(), (log_path + ".1").c_str()), 0);
    ASSERT_TRUE(server.reload());
    long long deadline = now_ms() + wait_ms;
    while (stat(log_path.c_str(), &st) != 0 && now_ms() < deadline)
        usleep(10000);
    ASSERT_EQ(stat(log_path.c_str(), &st), 0) << server.out();
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(fetch("GET /i.txt?three HTTP/1.1\r\nHost: t\r\n\r\n").status, 200);
    std::vector<std::string> lines = wait_lines(log_path, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("?three "), std::string::npos);
    EXPECT_EQ(server.out().find("!! access log"), std::string::npos) << server.out();
}

TEST_F(AccessLog, APathThatCannotBeOpenedIsReportedAndServingGoesOn) {
    start("no/such/folder/access.log");
    EXPECT_TRUE(server.wait_for_output("!! access log: cannot open " + server.dir() +
                                       "/no/such/folder/access.log"))
        << server.out();
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(fetch("GET /i.txt HTTP/1.1\r\nHost: t\r\n\r\n").status, 200);
    // One message, not one per request.
    std::string out = server.out();
    size_t first = out.find("!! access log");
    EXPECT_EQ(out.find("!! access log", first + 1), std::string::npos) << out;

    // A later reload retries: once the folder exists the log starts.
    ASSERT_EQ(system(("mkdir -p '" + server.dir() + "/no/such/folder'").c_str()), 0);
    ASSERT_TRUE(server.reload());
    const std::string path = server.dir() + "/no/such/folder/access.log";
    struct stat st;
    long long deadline = now_ms() + wait_ms;
    while (stat(path.c_str(), &st) != 0 && now_ms() < deadline)
        usleep(10000);
    EXPECT_EQ(fetch("GET /i.txt?late HTTP/1.1\r\nHost: t\r\n\r\n").status, 200);
    std::vector<std::string> lines = wait_lines(path, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("?late"), std::string::npos);
}

TEST_F(AccessLog, TheCommandLineOptionWinsOverTheKeyAlsoAfterAReload) {
    const std::string chosen = server.dir() + "/chosen.log";
    www.write("i.txt", "hello\n");
    port = free_port();
    ASSERT_TRUE(server.start(port, "root=" + www.path(), {"--access-log", chosen},
                             "access_log=access.log\n"));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection")) << server.out();
    EXPECT_EQ(fetch("GET /i.txt?one HTTP/1.1\r\nHost: t\r\n\r\n").status, 200);
    ASSERT_EQ(wait_lines(chosen, 1).size(), 1u) << server.out();
    ASSERT_EQ(rename(chosen.c_str(), (chosen + ".1").c_str()), 0);
    ASSERT_TRUE(server.reload());
    struct stat st;
    long long deadline = now_ms() + wait_ms;
    while (stat(chosen.c_str(), &st) != 0 && now_ms() < deadline)
        usleep(10000);
    EXPECT_EQ(fetch("GET /i.txt?two HTTP/1.1\r\nHost: t\r\n\r\n").status, 200);
    std::vector<std::string> lines = wait_lines(chosen, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("?two "), std::string::npos);
    EXPECT_NE(stat((server.dir() + "/access.log").c_str(), &st), 0) << "the key's file was made";
}

TEST_F(AccessLog, NoKeyNoFile) {
    start("");
    EXPECT_EQ(fetch("GET /i.txt HTTP/1.1\r\nHost: t\r\n\r\n").status, 200);
    usleep(1500 * 1000);
    struct stat st;
    EXPECT_NE(stat(log_path.c_str(), &st), 0);
    EXPECT_EQ(server.out().find("access log"), std::string::npos);
}

}  // namespace

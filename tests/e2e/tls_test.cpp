// HTTPS on the shared port, from the real binary: curl, openssl s_client,
// sslscan and Python's ssl module against certificates that the tests make
// with the openssl command, while the same port keeps answering plain HTTP.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/platform/wait_until.h"
#include "tests/tls/test_certificates.h"

using namespace e2e;

namespace {

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A byte pattern with line ends, so that pieces of it can be searched for
// in the text output of the clients.
std::string text_pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < size; i++) {
        // Unsigned arithmetic wraps by definition, so the same seed gives the same text on every
        // platform.
        x = x * 1664525u + 1013904223u;
        // Every 64th character is a line end: 1000 characters hold 15 of them, at 63, 127 and so
        // on up to 959. The letter comes from the top byte, because the low bits of such a
        // generator repeat after short periods.
        s[i] = i % 64 == 63 ? '\n' : (char) ('a' + (x >> 24) % 26);
    }
    return s;
}

const char* const upgrade_hsts_line =
    "Strict-Transport-Security: max-age=63072000; includeSubDomains; preload\r\n";

// Certificates and files for every test of the file, made once; each test
// runs a server of its own.
class Tls : public ::testing::Test {
protected:
    // Shared by the tests because making keys takes time; what the suite's set-up puts here is not
    // changed afterwards.
    static temp_folder* pem;
    static temp_folder* www;
    static std::string small, large;
    static bool b_pems;

    static void SetUpTestSuite() {
        pem = new temp_folder;
        www = new temp_folder;
        const std::string d = pem->path();
        // Stops at the first failure and leaves the result for SetUp to report. "other" supplies
        // both a foreign key and a foreign host name, "next" is the replacement for the reload,
        // and the final 3 is the number of days since expiry that the server is expected to print.
        b_pems = make_certificate(d, "ec", "ec", "DNS:localhost") &&
                 make_certificate(d, "rsa", "rsa", "DNS:localhost") &&
                 make_certificate(d, "other", "ec", "DNS:other.test") &&
                 make_certificate(d, "next", "ec", "DNS:localhost") &&
                 make_certificate(d, "expired", "ec", "DNS:localhost", 3);
        small = text_pattern(1000, 1);
        // The odd 12345 bytes keep the size from being a multiple of a usual buffer size, so the
        // last piece sent is a partial one.
        large = text_pattern(9 * 1024 * 1024 + 12345, 2);
        www->write("page.html", "<html>over tls</html>");
        www->write("small.txt", small);
        www->write("large.txt", large);
    }
    static void TearDownTestSuite() {
        delete pem;
        delete www;
    }

    server_process server;
    int port = 0;

    // A fatal failure in SetUp keeps the test body from running, so missing certificates are
    // reported as such and not as failed handshakes.
    void SetUp() override { ASSERT_TRUE(b_pems) << "openssl could not make the test certificates"; }

    // The configuration lines naming one pair made above.
    static std::string pair_lines(const std::string& cer, const std::string& key) {
        return "tls_cer=" + pem->path() + "/" + cer + ".crt\r\ntls_key=" + pem->path() + "/" + key +
               ".key\r\n";
    }
    // Starts the server with `config`; true once it listens.
    bool start(const std::string& config, const std::string& dev = "") {
        port = free_port();
        return server.start(port, "root=" + www->path() + " request_ms=3000 " + dev, {}, config) &&
               server.wait_for_output("waiting for client connection", 20000);
    }
    std::string https(const std::string& path) const {
        return "'https://localhost:" + std::to_string(port) + path + "'";
    }
    // curl over TLS `version` ("1.2", "1.3"), -k since the certificates are
    // self-signed; the body goes to `file`, the verbose text is returned.
    std::string curl_tls(const std::string& version, const std::string& path,
                         const std::string& file, const std::string& extra = "",
                         int* status = nullptr) const {
        return run_command("curl -sS -k -v --tlsv" + version + " --tls-max " + version +
                               " --resolve localhost:" + std::to_string(port) + ":127.0.0.1 " +
                               extra + " -o '" + file + "' " + https(path) + " 2>&1",
                           status);
    }
    // One request through openssl s_client; its whole output.
    std::string s_client(const std::string& version_flag, const std::string& request) const {
        return run_command(
            "printf '" + request + "' | timeout 10 openssl s_client -connect 127.0.0.1:" +
            std::to_string(port) + " " + version_flag + " -servername localhost -ign_eof 2>&1");
    }
    // A plain request on a connection of its own.
    http_response plain(const std::string& request) const {
        client c;
        http_response r;
        EXPECT_TRUE(c.connect_to(port));
        EXPECT_TRUE(c.send_all(request));
        EXPECT_TRUE(c.read_response(r, request.rfind("HEAD", 0) == 0)) << request;
        return r;
    }
    // True when a connection that opens with a TLS client hello is closed
    // without a byte in answer.
    bool hello_is_closed() const {
        client c;
        if (!c.connect_to(port)) return false;
        // The record header of a handshake and the client hello's type.
        std::string hello("\x16\x03\x01\x00\x2f\x01\x00\x00\x2b\x03\x03", 11);
        hello.append(0x2b - 2, '\0');
        std::string data;
        return c.send_all(hello) && c.wait_closed(10000, &data) && data.empty();
    }
};

temp_folder* Tls::pem;
temp_folder* Tls::www;
std::string Tls::small, Tls::large;
bool Tls::b_pems = false;

// Files over TLS 1.2 and 1.3 with either kind of key, while plain HTTP
// goes on on the same port.
class TlsServe : public Tls, public ::testing::WithParamInterface<const char*> {};

TEST_P(TlsServe, PagesRangesAndLargeFilesArriveIntactBesidePlainHttp) {
    const std::string kind = GetParam();
    ASSERT_TRUE(start(pair_lines(kind, kind) + "upgrade_hsts=1\r\n"));
    EXPECT_TRUE(has(server.out(), "HTTP HTTPS  max connections")) << server.out();
    const std::string dir = server.dir();
    const struct {
        const char* version;
        const char* s_client_flag;
        std::string cipher12;  // the server's choice among the client's ciphers
    } rows[] = {
        {"1.2", "-tls1_2",
         kind == "ec" ? "ECDHE-ECDSA-CHACHA20-POLY1305" : "ECDHE-RSA-CHACHA20-POLY1305"},
        {"1.3", "-tls1_3", "TLS_CHACHA20_POLY1305_SHA256"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(kind + " TLS " + row.version);
        int st = -1;
        std::string v = curl_tls(row.version, "/page.html", dir + "/page.out", "", &st);
        EXPECT_EQ(st, 0) << v;
        EXPECT_TRUE(has(v, std::string("SSL connection using TLSv") + row.version)) << v;
        EXPECT_TRUE(has(v, upgrade_hsts_line)) << v;
        EXPECT_EQ(read_file(dir + "/page.out"), "<html>over tls</html>");

        v = curl_tls(row.version, "/small.txt", dir + "/range.out", "-r 100-199", &st);
        EXPECT_TRUE(has(v, "HTTP/1.1 206 Partial Content")) << v;
        EXPECT_TRUE(has(v, "Content-Range: bytes 100-199/1000")) << v;
        EXPECT_EQ(read_file(dir + "/range.out"), small.substr(100, 100));

        // The large file over TLS and over plain HTTP at the same time.
        std::string tls_out;
        std::thread download(
            [&]() { tls_out = curl_tls(row.version, "/large.txt", dir + "/large.out", "", &st); });
        http_response r = plain("GET /large.txt HTTP/1.1\r\nHost: localhost\r\n\r\n");
        download.join();
        EXPECT_EQ(st, 0) << tls_out;
        EXPECT_TRUE(read_file(dir + "/large.out") == large) << "TLS copy differs";
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.body == large) << "plain copy differs";
        EXPECT_EQ(r.header("strict-transport-security"), "") << "no HSTS on plain HTTP";

        // openssl s_client: the server's preference decides the cipher.
        std::string s = s_client(
            row.s_client_flag,
            "GET /small.txt HTTP/1.1\\r\\nHost: localhost\\r\\nConnection: close\\r\\n\\r\\n");
        EXPECT_TRUE(has(s, std::string("Protocol  : TLSv") + row.version)) << s;
        EXPECT_TRUE(has(s, "Cipher is " + row.cipher12)) << s;
        EXPECT_TRUE(has(s, "HTTP/1.1 200 OK\r\n")) << s;
        EXPECT_TRUE(has(s, upgrade_hsts_line)) << s;
        EXPECT_TRUE(has(s, small)) << "the body arrives whole";
    }
    // Two requests on one kept-alive TLS connection.
    std::string two =
        run_command("curl -sk --resolve localhost:" + std::to_string(port) + ":127.0.0.1 " +
                    https("/page.html") + " " + https("/page.html") + " -v 2>&1");
    EXPECT_TRUE(has(two, "Re-using existing connection")) << two;
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, TlsServe, ::testing::Values("ec", "rsa"));

TEST_F(Tls, WithoutACertificateAClientHelloIsClosed) {
    ASSERT_TRUE(start("upgrade_https=1\r\n"));
    EXPECT_TRUE(has(server.out(), "HTTP  max connections")) << server.out();
    EXPECT_TRUE(hello_is_closed());
    std::string s = s_client("-tls1_3", "GET / HTTP/1.1\\r\\n\\r\\n");
    // The failed handshake is read from the missing protocol line, since s_client still prints
    // other text when it is cut off.
    EXPECT_FALSE(has(s, "Protocol  : TLSv1.3")) << s;
    // The rejected hello must not harm the port: a plain request afterwards is served as usual.
    EXPECT_EQ(plain("GET /page.html HTTP/1.1\r\nHost: localhost\r\n\r\n").status, 200);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(Tls, AKeyOfAnotherCertificateIsReportedAndNothingLoads) {
    ASSERT_TRUE(start(pair_lines("ec", "other")));
    EXPECT_TRUE(has(server.err(), "Private key does not match the public certificate\n"))
        << server.err();
    EXPECT_TRUE(has(server.out(), "HTTP  max connections")) << server.out();
    EXPECT_TRUE(hello_is_closed());
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(Tls, AnExpiredCertificateServesHttpsWithoutTheUpgrade) {
    ASSERT_TRUE(start(pair_lines("expired", "expired") + "upgrade_https=1\r\nupgrade_hsts=1\r\n"));
    EXPECT_TRUE(has(server.out(), "certificate expired 3 days ago\n")) << server.out();
    EXPECT_TRUE(has(server.out(), "HTTP HTTPS  max connections")) << server.out();
    int st = -1;
    std::string v = curl_tls("1.3", "/page.html", server.dir() + "/page.out", "", &st);
    EXPECT_EQ(st, 0) << v;
    // An age of 0 tells browsers to forget an earlier HSTS entry, so they are not held to HTTPS
    // while the certificate is out of date.
    EXPECT_TRUE(has(v, "Strict-Transport-Security: max-age=0\r\n")) << v;
    // This request would be redirected under a valid certificate; here it has to get the page
    // itself.
    http_response r = plain("GET /page.html HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                            "\r\nUpgrade-Insecure-Requests: 1\r\n\r\n");
    EXPECT_EQ(r.status, 200) << r.head;
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(Tls, TheHstsPolicyIsTheOneTheOperatorChose) {
    const struct {
        const char* keys;
        const char* line;
    } rows[] = {
        {"", "Strict-Transport-Security: max-age=0\r\n"},
        {"upgrade_hsts=1\r\n", upgrade_hsts_line},
        {"upgrade_hsts=1\r\nhsts=max-age=300\r\n", "Strict-Transport-Security: max-age=300\r\n"},
        {"upgrade_hsts=1\r\nhsts=MAX-AGE=\"600\" ; includesubdomains\r\n",
         "Strict-Transport-Security: max-age=600; includeSubDomains\r\n"},
        {"hsts=max-age=300\r\n", "Strict-Transport-Security: max-age=0\r\n"},
        // A policy that is none keeps the default, and is told.
        {"upgrade_hsts=1\r\nhsts=max-age=300, preload\r\n", upgrade_hsts_line},
    };
    ASSERT_TRUE(start(pair_lines("ec", "ec")));
    size_t loads = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keys);
        ASSERT_TRUE(server.replace_config(pair_lines("ec", "ec") + row.keys));
        ASSERT_TRUE(server.reload());
        ASSERT_TRUE(server.wait_for_count(":: configuration loaded from", ++loads)) << server.out();
        int st = -1;
        std::string v = curl_tls("1.3", "/page.html", server.dir() + "/page.out", "", &st);
        EXPECT_EQ(st, 0) << v;
        EXPECT_TRUE(has(v, row.line)) << v;
        EXPECT_EQ(count_of(v, "Strict-Transport-Security"), 1u) << v;
    }
    EXPECT_TRUE(has(server.out(), "hsts \"max-age=300, preload\" is not a policy")) << server.out();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(Tls, PlainRequestsAskingForTheUpgradeAreSentToHttps) {
    ASSERT_TRUE(start(pair_lines("ec", "ec") + "upgrade_https=1\r\nupgrade_hsts=1\r\n"));
    const std::string p = std::to_string(port);
    const struct {
        const char* description;
        std::string request;
        int status;
        std::string location;
    } rows[] = {
        {"GET with a query",
         "GET /page.html?a=1&b=2 HTTP/1.1\r\nHost: localhost:" + p +
             "\r\nUpgrade-Insecure-Requests: 1\r\n\r\n",
         302, "https://localhost:" + p + "/page.html?a=1&b=2"},
        {"HEAD without a port",
         "HEAD /small.txt HTTP/1.1\r\nHost: localhost\r\nUpgrade-Insecure-Requests: 1\r\n\r\n", 302,
         "https://localhost/small.txt"},
        {"not asked for", "GET /page.html HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n", 200, ""},
        {"asked for with 0",
         "GET /page.html HTTP/1.1\r\nHost: localhost:" + p +
             "\r\nUpgrade-Insecure-Requests: 0\r\n\r\n",
         200, ""},
        {"a host the certificate does not cover",
         "GET /page.html HTTP/1.1\r\nHost: other.test:" + p +
             "\r\nUpgrade-Insecure-Requests: 1\r\n\r\n",
         200, ""},
        {"a method that is not redirected",
         "PUT /page.html HTTP/1.1\r\nHost: localhost:" + p +
             "\r\nUpgrade-Insecure-Requests: 1\r\nContent-Length: 0\r\n\r\n",
         405, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        http_response r = plain(row.request);
        EXPECT_EQ(r.status, row.status) << r.head;
        EXPECT_EQ(r.header("location"), row.location);
        EXPECT_EQ(r.header("strict-transport-security"), "");
    }
    // Over TLS the same request is served, with HSTS.
    int st = -1;
    std::string v = curl_tls("1.2", "/page.html?a=1", server.dir() + "/page.out",
                             "-H 'Upgrade-Insecure-Requests: 1'", &st);
    EXPECT_TRUE(has(v, "HTTP/1.1 200 OK")) << v;
    EXPECT_TRUE(has(v, upgrade_hsts_line)) << v;
    // curl follows the redirect to the same port, now over TLS.
    std::string followed =
        run_command("curl -sk -L -H 'Upgrade-Insecure-Requests: 1' --resolve localhost:" + p +
                    ":127.0.0.1 'http://localhost:" + p + "/page.html'");
    EXPECT_EQ(followed, "<html>over tls</html>");
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(Tls, ScannerFindsNoOldProtocolAndTheServersOrder) {
    ASSERT_TRUE(start(pair_lines("ec", "ec")));
    int st = -1;
    std::string scan = run_command("timeout 60 sslscan --no-colour --no-heartbleed 127.0.0.1:" +
                                       std::to_string(port) + " 2>&1",
                                   &st);
    ASSERT_EQ(st, 0) << scan;
    const char* lines[] = {"SSLv2     disabled", "SSLv3     disabled", "TLSv1.0   disabled",
                           "TLSv1.1   disabled", "TLSv1.2   enabled",  "TLSv1.3   enabled"};
    for (const char* line : lines)
        EXPECT_TRUE(has(scan, line)) << line << "\n" << scan;
    // sslscan offers every cipher and takes away the one the server picked,
    // so its list shows the server's order of preference.
    std::vector<std::string> tls12, tls13;
    std::istringstream in(scan);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string status, version, bits, unit, cipher;
        if (!(words >> status >> version >> bits >> unit >> cipher)) continue;
        if (status != "Preferred" && status != "Accepted") continue;
        EXPECT_EQ(bits, "256") << line;
        EXPECT_EQ(status == "Preferred", (version == "TLSv1.2" ? tls12 : tls13).empty()) << line;
        (version == "TLSv1.2" ? tls12 : tls13).push_back(cipher);
    }
    EXPECT_EQ(tls13,
              (std::vector<std::string>{"TLS_CHACHA20_POLY1305_SHA256", "TLS_AES_256_GCM_SHA384"}))
        << scan;
    EXPECT_EQ(tls12, (std::vector<std::string>{
                         "ECDHE-ECDSA-CHACHA20-POLY1305", "ECDHE-ECDSA-AES256-GCM-SHA384",
                         "ECDHE-ECDSA-AES256-SHA384", "ECDHE-ECDSA-AES256-SHA"}))
        << scan;
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// Python clients keep connecting over TLS while the configuration names a
// new pair and is reloaded.
// How soon a request must be answered while the reload runs: a second, and
// more where a sanitizer slows every step of the server several times.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int answer_limit_ms = 5000;
#else
constexpr int answer_limit_ms = 1000;
#endif

// A certificate name that points at a FIFO: opening it for reading the
// usual way waits until something writes to it. The reload refuses it, and
// neither it nor the requests ever wait for it.
TEST_F(Tls, AReloadWithAFifoAsCertificateNeverStallsTheRequests) {
    ASSERT_TRUE(start(pair_lines("ec", "ec"), "verbose=1"));
    ASSERT_TRUE(server.wait_for_count(":: config ::", 1));
    const std::string fifo = server.dir() + "/cert.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(server.replace_config("tls_cer=" + fifo + "\r\ntls_key=" + fifo + "\r\n") &&
                server.reload());
    // Right behind the signal, while the reload runs: every request is
    // answered at once, the built-in page as well as a file.
    for (const char* path : {"/quorvalen", "/page.html", "/quorvalen", "/page.html"}) {
        SCOPED_TRACE(path);
        const long long t0 = now_ms();
        client c;
        http_response r;
        ASSERT_TRUE(c.connect_to(port, answer_limit_ms));
        ASSERT_TRUE(
            c.send_all(std::string("GET ") + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
        ASSERT_TRUE(c.read_response(r, false, answer_limit_ms)) << "no answer in time";
        EXPECT_EQ(r.status, 200);
        EXPECT_LT(now_ms() - t0, answer_limit_ms);
    }
    ASSERT_TRUE(server.wait_for_count(":: config ::", 2, 20000)) << server.out();
    EXPECT_TRUE(has(server.out(), "certificate file is not a regular file\n" + fifo + "\n\n"))
        << server.out();
    // The pair in force stays.
    int st = -1;
    curl_tls("1.3", "/page.html", server.dir() + "/after.out", "--max-time 5", &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(read_file(server.dir() + "/after.out"), "<html>over tls</html>");
}

// An answer that ends its connection ends TLS first: a client that reads
// to the end sees a clean close, keeps its session and resumes it, over
// TLS 1.3 tickets, TLS 1.2 tickets and TLS 1.2 session IDs, whether or
// not the access log counts the answer. OpenSSL 3 clients take a close
// without the close-notify for a cut answer and drop the session.
TEST_F(Tls, AnAnswerThatClosesEndsTlsCleanlyAndTheSessionResumes) {
    const struct {
        const char* description;
        const char* flags;
        const char* version;
    } rows[] = {{"TLS 1.3 ticket", "-tls1_3", "TLSv1.3"},
                {"TLS 1.2 ticket", "-tls1_2", "TLSv1.2"},
                {"TLS 1.2 session id", "-tls1_2 -no_ticket", "TLSv1.2"}};
    const char* const request = "GET /page.html HTTP/1.0\\r\\n\\r\\n";
    for (const char* log : {"", "access_log=access.log\r\n"}) {
        SCOPED_TRACE(*log ? "access log on" : "access log off");
        // A server of its own for each: one runs per folder.
        server_process own;
        port = free_port();
        ASSERT_TRUE(own.start(port, "root=" + www->path(), {}, pair_lines("ec", "ec") + log) &&
                    own.wait_for_output("waiting for client connection", 20000));
        for (const auto& row : rows) {
            SCOPED_TRACE(row.description);
            const std::string session = own.dir() + "/session.pem";
            unlink(session.c_str());
            const std::string flags = std::string(row.flags) + " -sess_";
            std::string first = s_client(flags + "out '" + session + "'", request);
            EXPECT_TRUE(has(first, std::string("New, ") + row.version)) << first;
            EXPECT_TRUE(has(first, "<html>over tls</html>")) << first;
            EXPECT_FALSE(has(first, "unexpected eof")) << first;
            std::string second = s_client(flags + "in '" + session + "'", request);
            EXPECT_TRUE(has(second, std::string("Reused, ") + row.version)) << second;
            EXPECT_TRUE(has(second, "<html>over tls</html>")) << second;
            EXPECT_FALSE(has(second, "unexpected eof")) << second;
        }
        // The loop of a client that keeps the session of a connection read
        // to its end: every further connection resumes ('r'), none starts
        // afresh ('*').
        std::string timed =
            run_command("timeout 20 openssl s_time -connect 127.0.0.1:" + std::to_string(port) +
                        " -www /page.html -reuse -time 1 2>&1");
        const std::string start_line = "starting\n";
        size_t begin = timed.find(start_line);
        ASSERT_NE(begin, std::string::npos) << timed;
        begin += start_line.size();
        const std::string marks = timed.substr(begin, timed.find(" connections", begin) - begin);
        EXPECT_NE(marks.find('r'), std::string::npos) << timed;
        EXPECT_EQ(marks.find('*'), std::string::npos) << timed;
        EXPECT_EQ(own.stop(SIGTERM), 0);
    }
}

TEST_F(Tls, AReloadSwapsTheCertificateWithoutFailingAHandshake) {
    ASSERT_TRUE(start(pair_lines("ec", "ec"), "verbose=1"));
    ASSERT_TRUE(server.wait_for_count(":: config ::", 1));
    const std::string script = pem->write("clients.py", R"PY(
import os, socket, ssl, sys, threading, time
port = int(sys.argv[1])
old = ssl.PEM_cert_to_DER_cert(open(sys.argv[2]).read())
new = ssl.PEM_cert_to_DER_cert(open(sys.argv[3]).read())
flag = sys.argv[4]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
ctx.check_hostname = False
ctx.verify_mode = ssl.CERT_NONE
lines = []
lock = threading.Lock()
started = time.monotonic()
def get(t):
    t.sendall(b"GET /page.html HTTP/1.1\r\nHost: localhost\r\n\r\n")
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = t.recv(65536)
        if not chunk: return b""
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    length = int([l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")][0].split(b":")[1])
    while len(body) < length:
        chunk = t.recv(65536)
        if not chunk: break
        body += chunk
    return head.split(b"\r\n")[0] + b" " + body
def mark(name):
    open(flag + "." + name, "w").close()
def work():
    # Until the test has seen the reload and a handshake on the new pair.
    while not os.path.exists(flag) and time.monotonic() - started < 60:
        t0 = time.monotonic_ns()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                with ctx.wrap_socket(s, server_hostname="localhost") as t:
                    der = t.getpeercert(binary_form=True)
                    answer = get(t)
            which = "old" if der == old else "new" if der == new else "other"
            result = "ok" if answer == b"HTTP/1.1 200 OK <html>over tls</html>" else "bad:" + repr(answer[:40])
            if which in ("old", "new"): mark(which)
        except Exception as e:
            which, result = "none", "fail:" + type(e).__name__ + ":" + str(e).replace(" ", "_")
        t1 = time.monotonic_ns()
        with lock:
            lines.append("%d %d %s %s" % (t0, t1, which, result))
threads = [threading.Thread(target=work) for _ in range(4)]
for t in threads: t.start()
for t in threads: t.join()
print("\n".join(lines))
)PY");
    const std::string flag = server.dir() + "/clients.stop";
    std::string report;
    std::thread clients([&]() {
        report = run_command("python3 " + script + " " + std::to_string(port) + " " + pem->path() +
                             "/ec.crt " + pem->path() + "/next.crt " + flag);
    });
    // Let them finish handshakes on the first pair, then swap, and let them
    // go on until one has come back with the new pair.
    auto marked = [&](const char* name) {
        return wait_until([&] { return access((flag + "." + name).c_str(), F_OK) == 0; }, 30000);
    };
    EXPECT_TRUE(marked("old"));
    EXPECT_TRUE(server.replace_config(pair_lines("next", "next")) && server.reload());
    EXPECT_TRUE(server.wait_for_count(":: config ::", 2));
    EXPECT_TRUE(marked("new"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run_command("touch '" + flag + "'");
    clients.join();

    std::istringstream in(report);
    long long t0, t1;
    std::string which, result;
    struct seen {
        long long t0, t1;
        std::string which;
    };
    std::vector<seen> all;
    size_t failures = 0, old_count = 0, new_count = 0;
    while (in >> t0 >> t1 >> which >> result) {
        if (result != "ok") {
            failures++;
            ADD_FAILURE() << which << " " << result;
        }
        all.push_back({t0, t1, which});
        old_count += which == "old";
        new_count += which == "new";
    }
    EXPECT_EQ(failures, 0u);
    EXPECT_GT(old_count, 0u) << report;
    EXPECT_GT(new_count, 0u) << report;
    // Once one connection has come back with the new certificate, every
    // connection begun after that gets it too.
    long long first_new_end = -1;
    for (const seen& s : all)
        if (s.which == "new" && (first_new_end < 0 || s.t1 < first_new_end)) first_new_end = s.t1;
    for (const seen& s : all)
        EXPECT_FALSE(first_new_end >= 0 && s.t0 > first_new_end && s.which == "old") << s.t0;
    // A new client sees the new certificate's name.
    std::string s =
        s_client("-tls1_3",
                 "GET /page.html HTTP/1.1\\r\\nHost: localhost\\r\\nConnection: close\\r\\n\\r\\n");
    EXPECT_TRUE(has(s, "subject=CN = next")) << s;
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace

// Static files over plain HTTP from the real binary, with real clients:
// curl, Python's http.client and raw sockets.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

// One server per suite, serving a folder of known files.
class HttpServe : public ::testing::Test {
protected:
    // Static because gtest builds a new fixture object for each test, while SetUpTestSuite and
    // TearDownTestSuite run once around the suite. The tests share this folder and this process,
    // so a test must leave both usable for those that follow.
    static temp_folder* www;
    static server_process* server;
    static int port;
    // The bytes written to the three .bin files, kept so that tests can compare what arrives with
    // what was stored.
    static std::string small, medium, large;

    // The files and their times are in place before the server starts, and the last step waits for
    // its ready line, so no test meets a half-built folder or a port nobody listens on.
    static void SetUpTestSuite() {
        www = new temp_folder;
        small = pattern_bytes(1000, 1);
        medium = pattern_bytes(300000, 2);
        // 9449529 bytes: an odd size, so the last piece is a partial one whatever power-of-two
        // buffer the server sends with.
        large = pattern_bytes(9 * 1024 * 1024 + 12345, 3);
        www->write("small.bin", small);
        www->write("medium.bin", medium);
        www->write("large.bin", large);
        www->write("empty.txt", "");
        www->write("page.html", "<html>hello</html>");
        www->write("dir/index.html", "<p>index</p>");
        www->write("listing/a.txt", "a");
        www->write("style.css", "body { color: red }");
        www->write("style.css.br", "BROTLI-BYTES");
        www->write("old.css", "plain old");
        www->write("old.css.gz", "GZIP-BYTES");
        // Times are set after the writes, because writing a file sets its modification time to the
        // present. The two pairs differ by 100 seconds in opposite directions: style.css.br is
        // newer than its source, old.css.gz older.
        www->set_mtime("style.css", 1600000000);
        www->set_mtime("style.css.br", 1600000100);  // newer: chosen
        www->set_mtime("old.css", 1600000100);
        www->set_mtime("old.css.gz", 1600000000);  // older: refused
        www->write("blocked.key", "secret key");
        port = free_port();
        server = new server_process;
        // ext_block is why /blocked.key answers 404 although the file exists. No list_directories
        // word is given, and the /listing/ row relies on that default.
        server->start(port, "root=" + www->path() + " min_gz=1 ext_block=key,pem request_ms=3000");
        // start reports on launching the process, not on its being ready, so this wait is what
        // allows the first test to connect at once.
        ASSERT_TRUE(server->wait_for_output("waiting for client connection"));
    }
    static void TearDownTestSuite() {
        // stop gives the exit status, so 0 means the server ended by itself on SIGTERM; death by
        // the signal would give 1015 (1000 + 15) and a time-out -1. The folder goes last, when the
        // process no longer serves from it.
        EXPECT_EQ(server->stop(SIGTERM), 0);
        delete server;
        delete www;
    }

    // A request on a fresh connection; the response read whole.
    http_response get(const std::string& request, bool head = false) {
        return ask(port, request, head);
    }
    // The single quotes are part of the result: the shell then passes a path such as
    // /page.html?download on without treating '?' as a wildcard. The path itself must not hold a
    // single quote.
    std::string url(const std::string& path) {
        return "'http://127.0.0.1:" + std::to_string(port) + path + "'";
    }
};

// The pointers are null and the strings empty until SetUpTestSuite fills them.
temp_folder* HttpServe::www;
server_process* HttpServe::server;
int HttpServe::port;
std::string HttpServe::small, HttpServe::medium, HttpServe::large;

TEST_F(HttpServe, FilesArriveWholeWithTheirType) {
    struct row {
        const char* path;
        int status;
        const char* type;
        // Null where the body is not compared, as for the error pages, whose text is left free.
        const std::string* body;
    } rows[] = {
        {"/small.bin", 200, "application/octet-stream", &small},
        {"/medium.bin", 200, "application/octet-stream", &medium},
        {"/page.html", 200, "text/html", nullptr},
        {"/dir/", 200, "text/html", nullptr},
        {"/missing.txt", 404, "text/html", nullptr},
        {"/blocked.key", 404, "text/html", nullptr},
        {"/listing/", 404, "text/html", nullptr},  // listings are off
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        http_response resp = get(std::string("GET ") + r.path + " HTTP/1.1\r\nHost: t\r\n\r\n");
        EXPECT_EQ(resp.status, r.status);
        // rfind with position 0 is a prefix test, so parameters after the type, such as a charset,
        // do not fail the row.
        EXPECT_EQ(resp.header("content-type").rfind(r.type, 0), 0u) << resp.head;
        if (r.body) {
            EXPECT_TRUE(resp.body == *r.body);
        }
        if (r.status == 200) {
            EXPECT_EQ(resp.header("accept-ranges"), "bytes");
        }
    }
    EXPECT_EQ(get("GET /dir/ HTTP/1.1\r\nHost: t\r\n\r\n").body, "<p>index</p>");
}

TEST_F(HttpServe, CurlRangesFollowTheServersRules) {
    struct row {
        const char* file;
        const char* range;
        int status;
        const char* content_range;
        // The end is exclusive here but inclusive in the header: "100-199" becomes from 100, to
        // 200, which is 100 bytes. The suffix form "-300" means the last 300 bytes, so 1000 - 300
        // = 700 is the first. The range 131000-131100 crosses offset 131072 (128 KiB).
        size_t from, to;  // expected body: bytes [from, to) of the file
    } rows[] = {
        {"small.bin", "100-199", 206, "bytes 100-199/1000", 100, 200},
        {"medium.bin", "70000-", 206, "bytes 70000-299999/300000", 70000, 300000},
        {"small.bin", "0-0", 206, "bytes 0-0/1000", 0, 1},
        {"small.bin", "-300", 206, "bytes 700-999/1000", 700, 1000},
        {"medium.bin", "131000-131100", 206, "bytes 131000-131100/300000", 131000, 131101},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " " + r.range);
        std::string dir = www->path();
        int st = 0;
        // Beside the served folder and named after it: other tests and
        // suites run at the same time.
        const std::string body_file = dir + ".curl.out";
        // The header goes to standard output (-D -) and the body to a file, so the two can be
        // checked apart.
        std::string out = run_command("curl -s -o " + body_file + " -D - -r " + r.range + " " +
                                          url(std::string("/") + r.file),
                                      &st);
        ASSERT_EQ(st, 0);
        // The spaces around the number tie the match to the status line, "HTTP/1.1 206 ...", and
        // keep it from matching digits inside a length.
        EXPECT_NE(out.find(" " + std::to_string(r.status) + " "), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("Content-Range: ") + r.content_range + "\r\n"),
                  std::string::npos)
            << out;
        std::string body = run_command("cat " + body_file);
        remove(body_file.c_str());
        const std::string& file = std::string(r.file) == "small.bin" ? small : medium;
        // EXPECT_TRUE on the comparison instead of EXPECT_EQ, so that a failure prints the size
        // received and not up to 230000 binary bytes.
        EXPECT_TRUE(body == file.substr(r.from, r.to - r.from)) << body.size();
    }
}

TEST_F(HttpServe, ConditionalRequestEchoingLastModifiedGets304) {
    http_response first = get("GET /small.bin HTTP/1.1\r\nHost: t\r\n\r\n");
    std::string date = first.header("last-modified");
    // The fixed-length date form, as in "Sat, 01 Jan 2000 00:00:00 GMT", has 29 characters. An
    // absent header gives an empty string and stops the test here, before the date is sent back.
    ASSERT_EQ(date.size(), 29u) << date;
    // The request also carries a Range, to show that the condition is decided first: the answer is
    // 304, not 206.
    http_response again = get("GET /small.bin HTTP/1.1\r\nHost: t\r\nIf-Modified-Since: " + date +
                              "\r\nRange: bytes=1-2\r\n\r\n");
    EXPECT_EQ(again.status, 304);
    // The length stated is that of the whole file, not the 2 bytes of the range, and no body
    // follows it.
    EXPECT_EQ(again.header("content-length"), "1000");
    EXPECT_TRUE(again.body.empty());

    // curl -z sends the date it was given in its own (IMF) form.
    std::string code = run_command("curl -s -o /dev/null -w '%{http_code}' -z '" + date + "' " +
                                   url("/small.bin"));
    EXPECT_EQ(code, "304");
    // A different date gets the file.
    code =
        run_command("curl -s -o /dev/null -w '%{http_code}' -z 'Sat, 01 Jan 2000 00:00:00 GMT' " +
                    url("/small.bin"));
    EXPECT_EQ(code, "200");
}

TEST_F(HttpServe, HeadHasTheFullHeaderAndNoBody) {
    std::string out = run_command("curl -s --head " + url("/medium.bin"));
    EXPECT_NE(out.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Content-Length: 300000\r\n"), std::string::npos) << out;
    // Nothing follows the header on the same connection.
    client c;
    ASSERT_TRUE(c.connect_to(port));
    // Connection: close lets read_all end when the server closes, instead of running into its
    // time-out.
    ASSERT_TRUE(c.send_all("HEAD /medium.bin HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"));
    std::string all = c.read_all();
    // The blank line must be the last thing received. Were it missing, npos + 4 would wrap round
    // to 3, which neither an empty reply nor a real header matches.
    EXPECT_EQ(all.size(), all.find("\r\n\r\n") + 4);
}

TEST_F(HttpServe, Http10CompressedAndDownloadFromCurl) {
    int st = 0;
    std::string out = run_command("curl -s --http1.0 " + url("/page.html"), &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out, "<html>hello</html>");
    // A newer .br is chosen for a client that takes br; the older .gz is not.
    std::string head =
        run_command("curl -s -D - -o /dev/null -H 'Accept-Encoding: br' " + url("/style.css"));
    EXPECT_NE(head.find("Content-Encoding: br\r\n"), std::string::npos) << head;
    // The header is set by hand, without --compressed, so curl does not decode the body and the
    // placeholder text of the .br file comes through as stored.
    EXPECT_EQ(run_command("curl -s -H 'Accept-Encoding: br' " + url("/style.css")), "BROTLI-BYTES");
    // --compressed makes curl offer the encodings it can decode itself. The older .gz must not be
    // picked, so neither the encoding header nor its bytes may show.
    head = run_command("curl -s -D - -o /dev/null --compressed " + url("/old.css"));
    EXPECT_EQ(head.find("Content-Encoding"), std::string::npos) << head;
    EXPECT_EQ(run_command("curl -s --compressed " + url("/old.css")), "plain old");
    // ?download forces a download type.
    head = run_command("curl -s -D - -o /dev/null " + url("/page.html?download"));
    EXPECT_NE(head.find("Content-Type: application/octet-stream"), std::string::npos) << head;
}

TEST_F(HttpServe, PythonHttpClientKeepsOneConnectionForManyRequests) {
    // Each body is read before the next request, as http.client requires on one connection. It
    // drops its socket when a response ends the connection, so the final True says that the last
    // response left it open.
    std::string script =
        "import http.client,sys\n"
        "c=http.client.HTTPConnection('127.0.0.1'," +
        std::to_string(port) +
        ")\n"
        "for p in ['/small.bin','/missing','/page.html','/small.bin']:\n"
        "  c.request('GET',p); r=c.getresponse(); b=r.read(); print(r.status,len(b))\n"
        "print(c.sock is not None)\n";
    temp_folder t;
    std::string py = t.write("client.py", script);
    // The length of the 404 page is taken from a live answer, so the page's wording can change
    // without breaking this test. The 18 is the length of "<html>hello</html>".
    EXPECT_EQ(run_command("python3 " + py),
              "200 1000\n404 " +
                  std::to_string(get("GET /missing HTTP/1.1\r\nHost: t\r\n\r\n").body.size()) +
                  "\n200 18\n200 1000\nTrue\n");
}

TEST_F(HttpServe, KeepAliveSurvives404AndEndsAfter400And405And500) {
    struct row {
        const char* first;
        int status;
        // Drives two checks: the Connection header of the first answer, and whether a second
        // request is answered at all.
        bool kept;
    } rows[] = {
        {"GET /missing HTTP/1.1\r\nHost: t\r\n\r\n", 404, true},
        {"GET /small.bin HTTP/1.1\r\nHost: t\r\n\r\n", 200, true},
        {"GET /small.bin HTTP/1.1\r\n\r\n", 400, false},  // no Host
        {"PUT /small.bin HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n", 405, false},
        {"GET /a\x01z HTTP/1.1\r\nHost: t\r\n\r\n", 400, false},  // control byte
        {"POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n", 400, false},
        {"POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400,
         false},
        {"GET / HTTP/1.1\r\nHost: t\r\nno colon here\r\n\r\n", 400, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.first);
        client c;
        ASSERT_TRUE(c.connect_to(port));
        ASSERT_TRUE(c.send_all(r.first));
        http_response resp;
        ASSERT_TRUE(c.read_response(resp));
        EXPECT_EQ(resp.status, r.status);
        EXPECT_EQ(resp.header("connection"), r.kept ? "keep-alive" : "close");
        // A second request on the same connection is answered only when kept.
        c.send_all("GET /page.html HTTP/1.1\r\nHost: t\r\n\r\n");
        http_response second;
        // One second bounds the wait in the rows where no answer is due.
        bool answered = c.read_response(second, false, 1000);
        EXPECT_EQ(answered, r.kept);
    }
}

TEST_F(HttpServe, PipelinedRequestsInOnePacketAreAnsweredInOrder) {
    client c;
    ASSERT_TRUE(c.connect_to(port));
    ASSERT_TRUE(
        c.send_all("GET /page.html HTTP/1.1\r\nHost: t\r\n\r\n"
                   "HEAD /small.bin HTTP/1.1\r\nHost: t\r\n\r\n"
                   "GET /missing HTTP/1.1\r\nHost: t\r\n\r\n"
                   "GET /small.bin HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"));
    http_response a, b, d, e;
    ASSERT_TRUE(c.read_response(a));
    // The HEAD flag matters here: this answer says Content-Length 1000 but has no body, and
    // without the flag the reader would take the following responses for it.
    ASSERT_TRUE(c.read_response(b, true));
    ASSERT_TRUE(c.read_response(d));
    ASSERT_TRUE(c.read_response(e));
    EXPECT_EQ(a.body, "<html>hello</html>");
    EXPECT_EQ(b.status, 200);
    EXPECT_EQ(b.header("content-length"), "1000");
    EXPECT_EQ(d.status, 404);
    EXPECT_TRUE(e.body == small);
    // The fourth request asked for the close, so the connection must end once its answer is read.
    EXPECT_TRUE(c.wait_closed(2000));
}

TEST_F(HttpServe, RequestSplitAtEveryByteIsAnsweredTheSame) {
    const std::string request =
        "GET /page.html?x=1 HTTP/1.1\r\nHost: t\r\nRange: bytes=0-4\r\n\r\n";
    // The cut runs from 1 to size - 1, so neither part is empty. The request has 58 bytes, which
    // makes 57 connections.
    for (size_t cut = 1; cut < request.size(); cut++) {
        SCOPED_TRACE(cut);
        client c;
        ASSERT_TRUE(c.connect_to(port));
        ASSERT_TRUE(c.send_all(request.substr(0, cut)));
        // The pause makes it likely that the server reads the first part before the second
        // arrives; sent back to back, they could reach it as one.
        usleep(2000);
        ASSERT_TRUE(c.send_all(request.substr(cut)));
        http_response r;
        ASSERT_TRUE(c.read_response(r));
        EXPECT_EQ(r.status, 206);
        // Bytes 0-4 inclusive are five bytes.
        EXPECT_EQ(r.body, "<html");
    }
}

// A request line with no version gets no status line and no header, so read_response has nothing
// to parse; the close marks the end of the file.
TEST_F(HttpServe, RequestWithoutVersionGetsTheBareFile) {
    client c;
    ASSERT_TRUE(c.connect_to(port));
    ASSERT_TRUE(c.send_all("GET /page.html\r\n"));
    EXPECT_EQ(c.read_all(), "<html>hello</html>");
}

TEST_F(HttpServe, LargeFileReadByClientsAtOnceArrivesIntact) {
    std::vector<std::thread> threads;
    // Sized before the threads start and indexed by thread, so no two threads touch the same
    // element and no lock is needed. A client that fails leaves status 0, which the checks after
    // the join report.
    std::vector<std::string> bodies(4);
    std::vector<int> statuses(4, 0);
    for (int i = 0; i < 4; i++) {
        // i is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, i] {
            client c;
            if (!c.connect_to(port)) return;
            c.send_all("GET /large.bin HTTP/1.1\r\nHost: t\r\n\r\n");
            http_response r;
            if (c.read_response(r, false, 20000)) {
                statuses[i] = r.status;
                bodies[i] = r.body;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[i], 200);
        EXPECT_EQ(bodies[i].size(), large.size());
        EXPECT_TRUE(bodies[i] == large);
    }
}

// A file cut while it is sent cannot meet its Content-Length: the body
// ends short with the connection, never padded. The cut lies on a page
// boundary, so the pages already handed to the socket keep their bytes,
// and the client can only have taken a few buffers' worth before it.
TEST_F(HttpServe, AFileCutWhileItIsSentEndsTheConnectionShort) {
    const size_t size = 64u << 20, cut = 32u << 20;
    const std::string data = pattern_bytes(size, 7);
    const std::string path = www->write("cut.bin", data);
    client c;
    ASSERT_TRUE(c.connect_to(port));
    ASSERT_TRUE(c.send_all("GET /cut.bin HTTP/1.1\r\nHost: t\r\n\r\n"));
    std::string got;
    char buf[4096];
    // Waiting for the whole header makes sure the server has already stated the full length before
    // the file shrinks. Body bytes that come along in the same read stay in `got` and count below.
    while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c.fd(), buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        got.append(buf, (size_t) n);
    }
    ASSERT_EQ(0, truncate(path.c_str(), (off_t) cut));
    got += c.read_all(20000);
    const size_t end = got.find("\r\n\r\n") + 4;
    EXPECT_NE(got.substr(0, end).find("Content-Length: " + std::to_string(size) + "\r\n"),
              std::string::npos);
    const size_t body = got.size() - end;
    // The bytes before the cut were still in the file, so at least 32 MiB must arrive; fewer than
    // 64 MiB shows that the missing part was not filled in.
    EXPECT_GE(body, cut);
    EXPECT_LT(body, size);
    EXPECT_TRUE(got.compare(end, body, data, 0, body) == 0);
    (void) unlink(path.c_str());
}

// No range can be satisfied in an empty file; the Range header is then ignored and the answer is a
// plain 200, not 206 or 416.
TEST_F(HttpServe, EmptyFileWithARangeIsServedEmpty) {
    http_response r = get("GET /empty.txt HTTP/1.1\r\nHost: t\r\nRange: bytes=0-10\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-length"), "0");
}

// Attacks on the path: a real file planted just outside the root must
// never be reached, whatever the target looks like.
class HttpTraversal : public ::testing::Test {};

TEST_F(HttpTraversal, NoTargetLeavesTheBase) {
    // www and vd both lie directly in this folder, so one step up from either reaches the secret.
    temp_folder outer;
    outer.write("secret", "TOP-SECRET");
    outer.write("www/inside.txt", "inside");
    outer.write("www/sub/inner.txt", "inner");
    outer.write("vd/v.txt", "virtual");
    server_process server;
    int port = free_port();
    ASSERT_TRUE(server.start(port, "root=" + outer.path() + "/www vdir=v|" + outer.path() + "/vd"));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection"));
    // The same climb in several spellings: plain, percent-encoded (%2e is '.', %2f is '/', %5c is
    // a backslash), with backslashes, and with an encoded zero byte that could end a C string
    // early.
    const char* targets[] = {
        "/../secret",
        "/%2e%2e/secret",
        "/%2E%2E%2Fsecret",
        "/..%2fsecret",
        "/..\\secret",
        "/sub/../../secret",
        "/sub/%2e%2e/%2e%2e/secret",
        "/./../secret",
        "//../secret",
        "/%2e%2e%5csecret",
        "/v/../../secret",
        "/v/%2e%2e/%2e%2e/secret",
        "/v/..\\..\\secret",
        "/inside.txt%00/../../secret",
        "/%00../secret",
        "/sub/..%00/../secret",
        "/....//....//secret",
        "/.%2e/.%2e/secret",
    };
    for (const char* t : targets) {
        SCOPED_TRACE(t);
        client c;
        ASSERT_TRUE(c.connect_to(port));
        // Sent raw because common clients resolve ".." before sending, and the server would never
        // see these targets.
        ASSERT_TRUE(c.send_all(std::string("GET ") + t + " HTTP/1.1\r\nHost: t\r\n\r\n"));
        http_response r;
        ASSERT_TRUE(c.read_response(r));
        // The status is left open: a target may be refused or resolved to something inside the
        // root, as long as the secret stays out of the body.
        EXPECT_EQ(r.body.find("TOP-SECRET"), std::string::npos) << r.status;
    }
    // An overlong path fails cleanly and the server goes on.
    client c;
    ASSERT_TRUE(c.connect_to(port));
    ASSERT_TRUE(c.send_all("GET /" + std::string(8000, 'a') + " HTTP/1.1\r\nHost: t\r\n\r\n"));
    http_response r;
    ASSERT_TRUE(c.read_response(r));
    EXPECT_NE(r.status, 200);
    client d;
    ASSERT_TRUE(d.connect_to(port));
    // Shows that the server still answers, and also that the virtual directory is really mapped,
    // without which the /v/ targets above would prove little.
    ASSERT_TRUE(d.send_all("GET /v/v.txt HTTP/1.1\r\nHost: t\r\n\r\n"));
    ASSERT_TRUE(d.read_response(r));
    EXPECT_EQ(r.body, "virtual");
    // The virtual directory named without its slash is redirected, query kept.
    client e;
    ASSERT_TRUE(e.connect_to(port));
    ASSERT_TRUE(e.send_all("GET /v?x=1 HTTP/1.1\r\nHost: t\r\n\r\n"));
    ASSERT_TRUE(e.read_response(r));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header("location"), "/v/?x=1");
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(HttpNoRoot, RootTooLongForThePathBufferFailsEveryMappingWith500AndCloses) {
    server_process server;
    int port = free_port();
    // Longer than a slot's 16 KiB path buffer: no path can be mapped.
    ASSERT_TRUE(server.start(port, "root=/" + std::string(20000, 'r')));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection"));
    client c;
    ASSERT_TRUE(c.connect_to(port));
    ASSERT_TRUE(c.send_all("GET /x HTTP/1.1\r\nHost: t\r\n\r\n"));
    http_response r;
    ASSERT_TRUE(c.read_response(r));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.header("connection"), "close");
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// The read loop's limits, shortened for the tests: a server serving a.txt
// with the limit keys of `limits`.
class HttpLimits : public ::testing::Test {
protected:
    // Declared before the server, so destroyed after it: members go in reverse order, and the
    // folder outlives the process even when a test stops early.
    temp_folder www;
    server_process server;
    int port = 0;

    bool start(const std::string& limits) {
        www.write("a.txt", "A");
        port = free_port();
        // The settings go in as configuration text, not as developer words, so `limits` must hold
        // whole lines in the file's own key names. When the launch fails, && skips the wait for
        // output.
        return server.start(port, "", {}, "root=" + www.path() + "\r\n" + limits) &&
               server.wait_for_output("waiting for client connection");
    }
};

// The first-request deadline: a request whose header trickles in is cut at
// the first byte after it, whatever its method; a request whose header is
// complete may take longer over its body. A byte arrives every 200 ms, well
// inside the 2 s silence limit, so only the deadline can end a connection
// here.
TEST_F(HttpLimits, AHeaderThatTricklesIsCutAtTheDeadlineWhateverTheMethod) {
    ASSERT_TRUE(start("timeout_detect=0.1\r\ntimeout_request=2\r\ntimeout_first=1.2\r\n"));

    const struct {
        const char* description;
        std::string start;  // sent at once; then one byte of `drip` every 200 ms
        std::string drip;   // empty: one 'a' each time, never ending the header
        bool b_cut;
    } rows[] = {
        {"GET request line", "GET /", "", true},
        {"POST request line", "POST /", "", true},
        {"PUT request line", "PUT /", "", true},
        {"PATCH request line", "PATCH /", "", true},
        {"TRACE request line", "TRACE /", "", true},
        {"POST header line", "POST /echo HTTP/1.1\r\nHost: t\r\nX-Slow: ", "", true},
        {"POST body after a complete header",
         "POST /echo HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Length: 14\r\n\r\n",
         "body-in-drops.", false},
    };
    struct outcome {
        bool b_closed = false;
        long long after_ms = 0;
        std::string data;
    };
    // One slot per row, each written by its own thread and read after the join. Running the rows
    // side by side costs about the time of the slowest, not the sum.
    std::vector<outcome> outcomes(sizeof(rows) / sizeof(rows[0]));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < outcomes.size(); i++) {
        threads.emplace_back([&, i] {
            const auto& row = rows[i];
            outcome& o = outcomes[i];
            client c;
            if (!c.connect_to(port)) return;
            // Taken after the connection is made, so the server's own count may have begun
            // slightly earlier.
            long long t0 = now_ms();
            if (!c.send_all(row.start)) return;
            // 30 bytes at 200 ms are about 6 s, far beyond the 1.2 s deadline, so a header row
            // that is never cut still ends. The body row sends its 14 bytes, matching its
            // Content-Length, in about 2.8 s.
            const size_t drops = row.drip.empty() ? 30 : row.drip.size();
            for (size_t k = 0; k < drops && !o.b_closed; k++) {
                if (!c.send_all(row.drip.empty() ? "a" : row.drip.substr(k, 1))) break;
                // Does two jobs: it paces the bytes at 200 ms and notices the close, keeping
                // whatever the server sent before it.
                o.b_closed = c.wait_closed(200, &o.data);
            }
            // Measured before the final read, so it covers the dripping and not the wait for the
            // answer.
            o.after_ms = now_ms() - t0;
            if (!o.b_closed) o.data += c.read_all(5000);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < outcomes.size(); i++) {
        SCOPED_TRACE(rows[i].description);
        const outcome& o = outcomes[i];
        if (rows[i].b_cut) {
            EXPECT_TRUE(o.b_closed) << "still open after " << o.after_ms << " ms";
            // 100 ms below the 1200 ms deadline, since t0 may lag behind the server's start.
            EXPECT_GE(o.after_ms, 1100);
            // The cut comes without any response, not even an error page.
            EXPECT_TRUE(o.data.empty()) << o.data;
        } else {
            // Answered once the body is whole, well after the deadline.
            EXPECT_GE(o.after_ms, 2000);
            EXPECT_EQ(o.data.rfind("HTTP/1.1 200 ", 0), 0u) << o.data;
        }
    }
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// A kept-alive connection that goes quiet: the idle limit plus one request
// wait.
TEST_F(HttpLimits, AnIdleKeptAliveConnectionCloses) {
    // Here the idle and request limits add up to 0.7 + 0.4 = 1.1 s, the time expected below.
    ASSERT_TRUE(start(
        "timeout_detect=0.1\r\ntimeout_request=0.4\r\ntimeout_first=1.2\r\ntimeout_idle=0.7\r\n"));
    client idle;
    ASSERT_TRUE(idle.connect_to(port));
    ASSERT_TRUE(idle.send_all("GET /a.txt HTTP/1.1\r\nHost: t\r\n\r\n"));
    http_response r;
    ASSERT_TRUE(idle.read_response(r));
    EXPECT_EQ(r.body, "A");
    long long t0 = now_ms();
    // Waits longer than the 2500 ms allowed below, so a late close is reported with its measured
    // time.
    EXPECT_TRUE(idle.wait_closed(4000));
    long long quiet = now_ms() - t0;
    // 100 ms under the sum, because the server may start counting before the client has read the
    // response and taken t0.
    EXPECT_GE(quiet, 1000);  // 700 + 400
    EXPECT_LT(quiet, 2500);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace

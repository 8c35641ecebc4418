// The server's own answers from the real binary: the resources it carries
// under /quorvalen/, its about page, the icon a root without one gets, and
// the echo of POST bodies.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

// Checks what the server answers from its own built-in resources and from POST bodies, against one
// server process shared by the suite. Expected bytes are read from the source tree through asset
// and file_bytes, and requests are built by get_request and post_head. They go out either through
// get, on a fresh connection, or through a client that a test keeps open to check reuse,
// pipelining or closing. Several tests repeat a request with curl. The root folder is shared too,
// so a test that changes it has to restore it.
std::string file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A file that cannot be read yields an empty string, which would match an empty answer; the checks
// on size or emptiness in the tests guard against that.
std::string asset(const std::string& name) {
    return file_bytes(std::string(G_SOURCE_DIR) + "/assets/" + name);
}

// One server for the suite, with a root of its own named by its
// configuration file.
class Resources : public ::testing::Test {
protected:
    static temp_folder* www;
    static server_process* server;
    static int port;

    static void SetUpTestSuite() {
        www = new temp_folder;
        www->write("index.html", "<p>home</p>");
        port = free_port();
        server = new server_process;
        server->start(port, "request_ms=3000", {}, "root=" + www->path() + "\r\n");
        ASSERT_TRUE(server->wait_for_output("waiting for client connection"));
    }
    static void TearDownTestSuite() {
        // A sanitizer's report makes the exit status non-zero.
        EXPECT_EQ(server->stop(SIGTERM), 0);
        delete server;
        delete www;
    }

    // A request on a fresh connection; the response read whole.
    static http_response get(const std::string& request, bool head = false) {
        return ask(port, request, head);
    }
    // The extra text must be whole header lines, each with its own CR LF, because the last CR LF
    // added here is the blank line that ends the head.
    static std::string get_request(const std::string& path, const std::string& extra = "") {
        return "GET " + path + " HTTP/1.1\r\nHost: t\r\n" + extra + "\r\n";
    }
    // Gives the head alone, so that a caller can send less body than the announced length.
    static std::string post_head(const std::string& path, size_t length) {
        return "POST " + path +
               " HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    }
    static std::string url(const std::string& path) {
        return "'http://127.0.0.1:" + std::to_string(port) + path + "'";
    }
};

temp_folder* Resources::www;
server_process* Resources::server;
int Resources::port;

TEST_F(Resources, IconArrivesWithItsDateAndThatDateGets304) {
    const std::string png = asset("quorvalen/icon.32/video.png");
    ASSERT_FALSE(png.empty());
    client c;
    ASSERT_TRUE(c.connect_to(port));
    ASSERT_TRUE(c.send_all(get_request("/quorvalen/icon.32/video.png")));
    http_response first;
    ASSERT_TRUE(c.read_response(first));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.header("content-type"), "image/png");
    EXPECT_EQ(first.header("content-length"), std::to_string(png.size()));
    EXPECT_TRUE(first.body == png);
    // Resources ignore ranges.
    EXPECT_EQ(first.header("accept-ranges"), "");
    const std::string date = first.header("last-modified");
    // The date must end in " GMT": in a 29-character date the text is found at 25, and 25 + 4 =
    // 29. With no match, npos + 4 wraps to 3, which the size 0 of a missing header does not equal,
    // so that case fails too.
    ASSERT_EQ(date.size(), date.find(" GMT") + 4) << date;

    // The same connection, the date echoed back.
    ASSERT_TRUE(c.send_all(
        get_request("/quorvalen/icon.32/video.png", "If-Modified-Since: " + date + "\r\n")));
    http_response again;
    ASSERT_TRUE(c.read_response(again));
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.header("last-modified"), date);
    EXPECT_TRUE(again.body.empty());

    // A real client that sends the date back gets the same answer.
    std::string code =
        run_command("curl -s -o /dev/null -w '%{http_code}' -H 'If-Modified-Since: " + date + "' " +
                    url("/quorvalen/icon.32/video.png"));
    EXPECT_EQ(code, "304");
}

// A header dump lower-cased, so that a line is found whatever its case.
std::string lower(std::string text) {
    // The cast is needed because tolower is undefined for negative values other than EOF, and a
    // plain char above 127 can be negative.
    for (char& c : text)
        c = (char) tolower((unsigned char) c);
    return text;
}

TEST_F(Resources, ScriptArrivesCompressedAndDecodesToTheAsset) {
    const std::string js = asset("quorvalen/media.js");
    ASSERT_GT(js.size(), 40000u);
    temp_folder t;
    const std::string body = t.path() + "/media.js";
    const std::string head = t.path() + "/head.txt";
    // A real client that decodes: curl's own list (br first), then gzip alone.
    struct row {
        const char* label;
        // Placed directly before -D in the command, so a value that is not empty must end in a
        // space.
        const char* extra;
        const char* coding;
    };
    // A header given with -H replaces the one that --compressed would send, so the second row
    // offers gzip alone while curl still decodes the body.
    const row rows[] = {
        {"curl's list", "", "content-encoding: br\r\n"},
        {"gzip alone", "-H 'Accept-Encoding: gzip' ", "content-encoding: gzip\r\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.label);
        int status = -1;
        run_command("curl -s --compressed " + std::string(c.extra) + "-D " + head + " -o " + body +
                        " " + url("/quorvalen/media.js"),
                    &status);
        // A failed run must stop here, since both output files are reused and could still hold the
        // results of the row before.
        ASSERT_EQ(status, 0);
        std::string h = lower(file_bytes(head));
        EXPECT_NE(h.find(c.coding), std::string::npos) << h;
        EXPECT_NE(h.find("vary: accept-encoding\r\n"), std::string::npos) << h;
        EXPECT_NE(h.find("cache-control: no-cache\r\n"), std::string::npos) << h;
        std::string got = file_bytes(body);
        EXPECT_EQ(got.size(), js.size());
        EXPECT_TRUE(got == js);
    }

    // gzip rated above br gets gzip; the address with the bytes' tag is
    // cached for a year, another tag's is not.
    const std::string tag = run_command("sha256sum " + std::string(G_SOURCE_DIR) +
                                        "/assets/quorvalen/media.js | cut -c1-8 | tr -d '\\n'");
    // The tag is the first 8 hex digits of the asset's SHA-256. The tr command drops the line end,
    // which would otherwise split the request line.
    ASSERT_EQ(tag.size(), 8u) << tag;
    http_response r =
        get(get_request("/quorvalen/media.js?v=" + tag, "Accept-Encoding: br;q=0.5, gzip\r\n"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-encoding"), "gzip");
    // Nothing is decoded on this path, so the body is the gzip data itself and Content-Length
    // counts compressed bytes.
    EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
    EXPECT_LT(r.body.size(), js.size() / 2);
    EXPECT_EQ(r.header("cache-control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(get(get_request("/quorvalen/media.js?v=00000000")).header("cache-control"),
              "no-cache");
}

TEST_F(Resources, StyleSheetKeepsItsByteOrderMarkAndCharset) {
    const std::string css = asset("quorvalen/theme.css");
    // The asset has to begin with the mark, or the comparison of bodies below would say nothing
    // about keeping it.
    ASSERT_EQ(css.compare(0, 3, "\xEF\xBB\xBF"), 0);
    http_response r = get(get_request("/quorvalen/theme.css"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "text/css; charset=utf-8");
    EXPECT_TRUE(r.body == css);
}

TEST_F(Resources, HeadOnAResourceIsTheHeaderAlone) {
    const std::string png = asset("quorvalen/icon.32/video.png");
    client c;
    ASSERT_TRUE(c.connect_to(port));
    // Asking for a close lets read_all collect everything the server sends, so a body sent after
    // the header would make the total longer than the head.
    ASSERT_TRUE(
        c.send_all("HEAD /quorvalen/icon.32/video.png HTTP/1.1\r\nHost: t\r\n"
                   "Connection: close\r\n\r\n"));
    std::string all = c.read_all();
    ASSERT_NE(all.find("\r\n\r\n"), std::string::npos) << all;
    EXPECT_EQ(all.size(), all.find("\r\n\r\n") + 4) << all;
    EXPECT_EQ(all.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << all;
    EXPECT_NE(all.find("Content-Type: image/png\r\n"), std::string::npos) << all;
    EXPECT_NE(all.find("Content-Length: " + std::to_string(png.size()) + "\r\n"), std::string::npos)
        << all;
    EXPECT_NE(all.find("Last-Modified: "), std::string::npos) << all;
}

TEST_F(Resources, EverythingElseUnderThePrefixIsTheAboutPage) {
    const char* paths[] = {
        "/quorvalen",
        "/quorvalen/",
        "/quorvalen/THEME.CSS",  // names are matched case by case
        "/quorvalen/./x",        // and as written, without normalising
        "/quorvalen/./theme.css",
        "/quorvalen/theme%2Ecss",
        "/quorvalen.ico",  // no '/' after the prefix
        "/quorvalenX/theme.css",
        "/quorvalen/icon.32/",
        "/quorvalen/?theme.css",
    };
    std::string page;
    // These paths go out as raw text because curl by default folds /./ out of a path before
    // sending. The first body is kept in page and the later ones must equal it, so the page cannot
    // depend on the path.
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        http_response r = get(get_request(path));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("content-type"), "text/html");
        EXPECT_NE(r.body.find("the g_quorvalen authors"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("href=\"/quorvalen\""), std::string::npos);
        EXPECT_EQ(r.header("last-modified"), r.header("date"));
        if (page.empty()) page = r.body;
        EXPECT_TRUE(r.body == page);

        http_response h = get("HEAD " + std::string(path) + " HTTP/1.1\r\nHost: t\r\n\r\n", true);
        EXPECT_EQ(h.status, 200);
        EXPECT_EQ(h.header("content-length"), std::to_string(page.size()));
    }
    // A real client sees the same page.
    EXPECT_EQ(run_command("curl -s " + url("/quorvalen/THEME.CSS")), page);
}

TEST_F(Resources, FaviconIsTheRootsOwnWhenItHasOne) {
    const std::string builtin = asset("quorvalen.ico");
    ASSERT_FALSE(builtin.empty());
    http_response r = get(get_request("/favicon.ico"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "image/x-icon");
    EXPECT_TRUE(r.body == builtin);
    const std::string date = r.header("last-modified");
    http_response again = get(get_request("/favicon.ico", "If-Modified-Since: " + date + "\r\n"));
    EXPECT_EQ(again.status, 304);

    // Written while the server runs: the very next request must find it, so the choice between
    // file and built-in icon cannot be fixed at startup.
    www->write("favicon.ico", "SITE ICON");
    http_response own = get(get_request("/favicon.ico"));
    EXPECT_EQ(own.status, 200);
    EXPECT_EQ(own.body, "SITE ICON");
    EXPECT_EQ(own.header("accept-ranges"), "bytes");  // a file, not the resource

    // Only the root's icon falls back.
    EXPECT_EQ(get(get_request("/sub/favicon.ico")).status, 404);

    // The suite shares this folder, so the file has to go again. Its removal must also bring the
    // built-in icon back without a restart.
    ASSERT_EQ(unlink((www->path() + "/favicon.ico").c_str()), 0);
    EXPECT_TRUE(get(get_request("/favicon.ico")).body == builtin);
}

TEST_F(Resources, SmallPostIsEchoedAsPlainText) {
    client c;
    ASSERT_TRUE(c.connect_to(port));
    ASSERT_TRUE(c.send_all(post_head("/anything", 3) + "abc"));
    http_response r;
    ASSERT_TRUE(c.read_response(r));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "text/plain");
    EXPECT_EQ(r.header("content-length"), "3");
    EXPECT_EQ(r.body, "abc");
    EXPECT_EQ(r.header("connection"), "keep-alive");
    // Markup stays text: bytes in, the same bytes out.
    const std::string markup = "<b>x</b>&amp;";
    // A GET of this path would give the about page, but a POST is echoed. All 13 bytes must come
    // back unescaped.
    ASSERT_TRUE(c.send_all(post_head("/quorvalen", markup.size()) + markup));
    ASSERT_TRUE(c.read_response(r));
    EXPECT_EQ(r.body, markup);

    // With no length given, the server cannot tell where a body would end, so it refuses with 411
    // and gives up the connection.
    ASSERT_TRUE(c.send_all("POST /x HTTP/1.1\r\nHost: t\r\n\r\n"));
    ASSERT_TRUE(c.read_response(r));
    EXPECT_EQ(r.status, 411);
    EXPECT_TRUE(c.wait_closed(3000));
}

TEST_F(Resources, PostLargerThanTheReceiveBufferArrivesIntact) {
    const std::string body = pattern_bytes(200 * 1024, 11);
    client c;
    ASSERT_TRUE(c.connect_to(port));
    // The echo flows back while the body is still being sent, and a request
    // pipelined right behind the body is answered after it.
    std::thread sender([&] {
        // Sending needs its own thread because the echo starts before the body ends. If one thread
        // sent all 204800 bytes before reading, both directions could fill their socket buffers
        // and each side would wait for the other.
        c.send_all(post_head("/upload", body.size()) + body +
                   get_request("/quorvalen/icon.32/video.png"));
    });
    http_response r;
    // The result is only stored here and asserted after the join. A failed ASSERT returns at once,
    // and destroying a thread that is still joinable ends the whole process.
    bool got = c.read_response(r, false, 8000);
    sender.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "text/plain");
    EXPECT_EQ(r.header("content-length"), std::to_string(body.size()));
    EXPECT_EQ(r.body.size(), body.size());
    EXPECT_TRUE(r.body == body);
    // This answer parses only if the echo stopped exactly at the announced length and the server
    // took the following bytes as a new request.
    http_response next;
    ASSERT_TRUE(c.read_response(next));
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.header("content-type"), "image/png");

    // And from a real client.
    temp_folder t;
    // The empty Expect header in the command below keeps curl from waiting for a 100 Continue
    // before it sends the body, and --data-binary sends the file unchanged.
    std::string file = t.write("body.bin", body);
    std::string out =
        run_command("curl -s -H 'Expect:' --data-binary @" + file + " " + url("/echo"));
    EXPECT_EQ(out.size(), body.size());
    EXPECT_TRUE(out == body);
}

TEST_F(Resources, PostCutShortEndsTheEchoAndTheConnection) {
    const std::string body = pattern_bytes(300000, 12);
    client c;
    ASSERT_TRUE(c.connect_to(port));
    ASSERT_TRUE(c.send_all(post_head("/upload", body.size()) + body.substr(0, 100000)));
    // Shuts the sending side only: the server sees the body end after 100000 of 300000 bytes,
    // while the client can still read the echo.
    shutdown(c.fd(), SHUT_WR);
    std::string all;
    // The raw bytes are collected up to the close, since a reader that trusted Content-Length
    // would expect 200000 bytes that never come.
    ASSERT_TRUE(c.wait_closed(5000, &all));
    size_t head = all.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos);
    // The header repeats the length the request announced, although only 100000 bytes of echo
    // follow it.
    EXPECT_NE(all.find("Content-Length: 300000\r\n"), std::string::npos);
    EXPECT_TRUE(all.substr(head + 4) == body.substr(0, 100000)) << all.size() - head - 4;
}

}  // namespace

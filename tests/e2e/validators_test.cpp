// Entity tags, conditional requests and Vary from the real binary, with raw
// requests and curl: revalidation, safe resumption with If-Range, and 412.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

// Checks over real connections how the server answers conditional and range requests. One server
// process, its folder and its port are static and shared by all the tests, so a test that changes
// a file another one reads would make results depend on order; the only file written after start
// belongs to the resume test. A test usually makes a plain request first, takes the entity tag and
// date from that answer, and sends them back in conditions. Nothing therefore depends on how the
// server builds a tag, only on when it matches.
class Validators : public ::testing::Test {
protected:
    static temp_folder* www;
    static server_process* server;
    static int port;
    static std::string small;

    static void SetUpTestSuite() {
        www = new temp_folder;
        small = pattern_bytes(1000, 7);
        www->write("small.bin", small);
        www->write("style.css", "body { color: red }");
        www->write("style.css.gz", "GZIP-BYTES-OF-THE-SAME-SIZE");
        www->write("photo.png", "PNG-BYTES");
        www->write("listing/a.txt", "a");
        // Fixed times put the gzip copy 100 seconds after its source, so their order does not
        // depend on how fast the two writes above ran.
        www->set_mtime("style.css", 1600000000);
        www->set_mtime("style.css.gz", 1600000100);
        port = free_port();
        server = new server_process;
        server->start(port, "root=" + www->path() + " min_gz=1", {}, "list_directories=1\r\n");
        ASSERT_TRUE(server->wait_for_output("waiting for client connection"));
    }
    static void TearDownTestSuite() {
        // The process has to end before the folder object goes, because it serves from that path.
        // A clean exit on SIGTERM is itself checked here.
        EXPECT_EQ(server->stop(SIGTERM), 0);
        delete server;
        delete www;
    }

    // Opens a new connection for each request. Every line in `headers` must end in CRLF, since
    // only the blank line that closes the head is added here. A failed expectation does not return
    // early, so the caller still gets a response object to compare.
    http_response get(const std::string& path, const std::string& headers = "",
                      const std::string& method = "GET") {
        client c;
        EXPECT_TRUE(c.connect_to(port));
        EXPECT_TRUE(
            c.send_all(method + " " + path + " HTTP/1.1\r\nHost: t\r\n" + headers + "\r\n"));
        http_response r;
        // An answer to HEAD has no body even if its headers give a length, so the reader must be
        // told not to wait for one.
        EXPECT_TRUE(c.read_response(r, method == "HEAD")) << path << "\n" << headers;
        return r;
    }
    // The single quotes are for the shell that runs the curl command, so `path` must not contain
    // one.
    std::string url(const std::string& path) {
        return "'http://127.0.0.1:" + std::to_string(port) + path + "'";
    }
};

temp_folder* Validators::www;
server_process* Validators::server;
int Validators::port;
std::string Validators::small;

TEST_F(Validators, FilesCarryAStrongTagOnEveryAnswer) {
    http_response full = get("/small.bin");
    ASSERT_EQ(full.status, 200);
    const std::string tag = full.header("etag");
    // Two quotes and at least one character between them. The check of the first character also
    // rules out a weak tag, which would begin with W/.
    ASSERT_GE(tag.size(), 3u) << full.head;
    EXPECT_EQ(tag.front(), '"');
    EXPECT_EQ(tag.back(), '"');

    EXPECT_EQ(get("/small.bin", "", "HEAD").header("etag"), tag);
    http_response partial = get("/small.bin", "Range: bytes=0-9\r\n");
    EXPECT_EQ(partial.status, 206);
    EXPECT_EQ(partial.header("etag"), tag);
    http_response same = get("/small.bin", "If-None-Match: " + tag + "\r\n");
    EXPECT_EQ(same.status, 304);
    EXPECT_EQ(same.header("etag"), tag);
    EXPECT_EQ(same.header("last-modified"), full.header("last-modified"));
    EXPECT_TRUE(same.body.empty());

    // The gzip copy is another representation: another tag.
    http_response gz = get("/style.css", "Accept-Encoding: gzip\r\n");
    http_response plain = get("/style.css");
    EXPECT_EQ(gz.header("content-encoding"), "gzip");
    EXPECT_NE(gz.header("etag"), "");
    EXPECT_NE(plain.header("etag"), "");
    EXPECT_NE(gz.header("etag"), plain.header("etag"));
    // Without Accept-Encoding the plain file is chosen, so the gzip copy's tag must not match. A
    // 304 here would tell a client that its gzip bytes are the plain file.
    EXPECT_EQ(get("/style.css", "If-None-Match: " + gz.header("etag") + "\r\n").status, 200);

    // Built-in resources too; listings never.
    http_response res = get("/quorvalen/theme.css");
    ASSERT_EQ(res.status, 200);
    ASSERT_NE(res.header("etag"), "");
    EXPECT_EQ(get("/quorvalen/theme.css", "If-None-Match: " + res.header("etag") + "\r\n").status,
              304);
    http_response page = get("/listing/");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.header("etag"), "");
    // The star gives 304 for a file, as the next test shows, but a listing carries no tag and is
    // sent in full.
    EXPECT_EQ(get("/listing/", "If-None-Match: *\r\n").status, 200);
}

TEST_F(Validators, IfNoneMatchDecidesBeforeIfModifiedSince) {
    http_response full = get("/small.bin");
    const std::string tag = full.header("etag"), date = full.header("last-modified");
    // The weak form of the tag is enough for If-None-Match (304) but not for If-Match (412), which
    // needs a strong match. The two If-Unmodified-Since rows rely on small.bin having been written
    // between 2000 and 2100.
    const struct {
        const char* description;
        std::string headers;
        int status;
    } rows[] = {
        {"weak form of the tag", "If-None-Match: W/" + tag + "\r\n", 304},
        {"tag among others", "If-None-Match: \"x\", " + tag + "\r\n", 304},
        {"star", "If-None-Match: *\r\n", 304},
        {"another tag hides a matching date",
         "If-None-Match: \"x\"\r\nIf-Modified-Since: " + date + "\r\n", 200},
        {"date alone still works", "If-Modified-Since: " + date + "\r\n", 304},
        {"If-Match of the tag", "If-Match: " + tag + "\r\n", 200},
        {"If-Match of another tag", "If-Match: \"x\"\r\n", 412},
        {"If-Match of the weak tag", "If-Match: W/" + tag + "\r\n", 412},
        {"unmodified since a later date", "If-Unmodified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n",
         200},
        {"modified after the date", "If-Unmodified-Since: Sat, 01 Jan 2000 00:00:00 GMT\r\n", 412},
        {"412 before 304", "If-Match: \"x\"\r\nIf-None-Match: " + tag + "\r\n", 412},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.description);
        EXPECT_EQ(get("/small.bin", r.headers).status, r.status);
        EXPECT_EQ(get("/small.bin", r.headers, "HEAD").status, r.status);
    }
    // curl sends its own If-None-Match on request.
    EXPECT_EQ(run_command("curl -s -o /dev/null -w '%{http_code}' -H 'If-None-Match: " + tag +
                          "' " + url("/small.bin")),
              "304");
}

// A download resumed with If-Range continues only the file it started.
TEST_F(Validators, IfRangeResumesOnlyTheSameFile) {
    const std::string content = pattern_bytes(5000, 11);
    www->write("resume.bin", content);
    www->set_mtime("resume.bin", 1650000000);
    http_response first = get("/resume.bin", "Range: bytes=0-999\r\n");
    ASSERT_EQ(first.status, 206);
    const std::string tag = first.header("etag"), date = first.header("last-modified");

    // Either validator must allow the resume. Of 5000 bytes the first 1000 are held, so the rest
    // runs from offset 1000 to 4999, which is 4000 bytes.
    for (const std::string& validator : {tag, date}) {
        SCOPED_TRACE(validator);
        http_response rest =
            get("/resume.bin", "Range: bytes=1000-\r\nIf-Range: " + validator + "\r\n");
        EXPECT_EQ(rest.status, 206);
        EXPECT_EQ(rest.header("content-range"), "bytes 1000-4999/5000");
        EXPECT_TRUE(rest.body == content.substr(1000));
    }
    // The suffix is added to the folder's own name, so the file lies beside the served folder and
    // has to be removed by hand at the end.
    const std::string body_file = www->path() + ".resume.out";
    // Headers go to standard output and the body to the file, so the status is searched for in the
    // headers alone.
    std::string out = run_command("curl -s -D - -o " + body_file +
                                  " -r 1000- -H 'If-Range: " + tag + "' " + url("/resume.bin"));
    EXPECT_NE(out.find(" 206 "), std::string::npos) << out;
    EXPECT_TRUE(run_command("cat " + body_file) == content.substr(1000));

    // The file changes in the meantime: the whole new file, 200.
    const std::string changed = pattern_bytes(5000, 12);
    // The new content has the same length, so size cannot reveal the change; the bytes differ and
    // the time is 500 seconds later.
    www->write("resume.bin", changed);
    www->set_mtime("resume.bin", 1650000500);
    // These are still the validators of the old content. Answering 206 would join its first 1000
    // bytes to the end of the new file, so the range must be dropped and all 5000 bytes sent.
    for (const std::string& validator : {tag, date}) {
        SCOPED_TRACE(validator);
        http_response rest =
            get("/resume.bin", "Range: bytes=1000-\r\nIf-Range: " + validator + "\r\n");
        EXPECT_EQ(rest.status, 200);
        EXPECT_EQ(rest.header("content-range"), "");
        EXPECT_TRUE(rest.body == changed);
    }
    out = run_command("curl -s -D - -o " + body_file + " -r 1000- -H 'If-Range: " + tag + "' " +
                      url("/resume.bin"));
    EXPECT_NE(out.find(" 200 "), std::string::npos) << out;
    EXPECT_TRUE(run_command("cat " + body_file) == changed);
    remove(body_file.c_str());
}

TEST_F(Validators, VaryNamesTheHeadersThatChoseTheCopy) {
    EXPECT_EQ(get("/style.css").header("vary"), "Accept-Encoding");
    EXPECT_EQ(get("/style.css", "Accept-Encoding: gzip\r\n").header("vary"), "Accept-Encoding");
    EXPECT_EQ(get("/photo.png").header("vary"), "Accept-Encoding, Accept");
    http_response tag = get("/style.css", "Accept-Encoding: gzip\r\n");
    // A 304 has to name the same headers as the full answer, so that a cache goes on keeping the
    // copies apart.
    http_response same =
        get("/style.css", "Accept-Encoding: gzip\r\nIf-None-Match: " + tag.header("etag") + "\r\n");
    EXPECT_EQ(same.status, 304);
    EXPECT_EQ(same.header("vary"), "Accept-Encoding");
    // A built-in text resource has copies to choose from; an icon has none.
    EXPECT_EQ(get("/quorvalen/theme.css").header("vary"), "Accept-Encoding");
    // Nothing to choose: no Vary.
    EXPECT_EQ(get("/quorvalen/icon.32/video.png").header("vary"), "");
    // Listings are coded for clients that take gzip.
    EXPECT_EQ(get("/listing/").header("vary"), "Accept-Encoding");
}

}  // namespace

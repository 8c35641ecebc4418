// Directory listings from the real binary with listings switched on in its
// configuration file, fetched with curl and with raw sockets.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

// Enough entries to make the server send the listing in chunks; the small folder's page comes with
// a Content-Length instead.
const int MANY = 5000;

// Zero padding to four digits makes name order equal number order, which the check of first
// against last relies on. That holds up to 9999.
std::string many_name(int i) {
    char name[64];
    snprintf(name, sizeof name, "song %04d of a long playlist.mp3", i);
    return name;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One server for the suite, its configuration file asking for listings.
class Listing : public ::testing::Test {
protected:
    // Made once in SetUpTestSuite and shared by the tests, which therefore only read from the
    // folder and the server.
    static temp_folder* www;
    static server_process* server;
    static int port;

    static void SetUpTestSuite() {
        www = new temp_folder;
        www->write("small/a.txt", "alpha");
        www->write("small/b.mp3", "not really audio");
        www->write("small/sub/inner.txt", "inner");
        // Planted so that CurlGetsTheListingPage can check that the page leaves it out.
        www->write("small/.DS_Store", "finder");
        // ofstream does not create folders, so this one must exist before the loop fills it.
        ASSERT_EQ(0, mkdir((www->path() + "/many").c_str(), 0755));
        for (int i = 0; i < MANY; ++i) {
            std::ofstream f(www->path() + "/many/" + many_name(i), std::ios::binary);
            f << i;
        }
        port = free_port();
        server = new server_process;
        // The setting comes from the configuration file, the fourth argument. In http_test.cpp the
        // server has none, and a folder without an index gets a 404.
        ASSERT_TRUE(server->start(port, "root=" + www->path(), {}, "list_directories=1\r\n"));
        ASSERT_TRUE(server->wait_for_output("waiting for client connection"));
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(server->stop(SIGTERM), 0);
        delete server;
        delete www;
    }

    std::string url(const std::string& path) {
        return "'http://127.0.0.1:" + std::to_string(port) + path + "'";
    }
    // curl's response: header block in *head, body returned.
    std::string curl(const std::string& options, const std::string& path, std::string* head) {
        // Beside the served folder, never inside it, and named after it:
        // the suite's tests run as processes of their own at the same time.
        std::string body_file = www->path() + ".curl.out";
        int st = -1;
        *head =
            run_command("curl -s -D - -o '" + body_file + "' " + options + " " + url(path), &st);
        EXPECT_EQ(st, 0) << options << " " << path;
        std::string body = run_command("cat '" + body_file + "'");
        remove(body_file.c_str());
        return body;
    }
    // One raw request on a fresh connection, read to the server's close.
    std::string raw(const std::string& request) {
        client c;
        EXPECT_TRUE(c.connect_to(port));
        EXPECT_TRUE(c.send_all(request));
        return c.read_all();
    }
};

temp_folder* Listing::www;
server_process* Listing::server;
int Listing::port;

TEST_F(Listing, CurlGetsTheListingPage) {
    std::string head;
    std::string page = curl("", "/small/", &head);
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos) << head;
    // Compared with the bytes curl stored, so the announced length must match the page really
    // sent.
    EXPECT_NE(head.find("Content-Length: " + std::to_string(page.size()) + "\r\n"),
              std::string::npos)
        << head;
    EXPECT_NE(page.find("<title>small/</title>"), std::string::npos);
    // Each position is checked against npos before the comparisons, because npos is the largest
    // size_t and a missing last entry would still count as later. By name alone sub would follow
    // a.txt and b.mp3, so sub before a shows that folders are listed first.
    size_t parent = page.find("href=\"../\""), sub = page.find("href=\"sub/\"");
    size_t a = page.find("href=\"a.txt\""), b = page.find("href=\"b.mp3\"");
    ASSERT_NE(parent, std::string::npos);
    ASSERT_NE(sub, std::string::npos);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(parent, sub);
    EXPECT_LT(sub, a);
    EXPECT_LT(a, b);
    EXPECT_EQ(page.find(".DS_Store"), std::string::npos);
    EXPECT_NE(page.find("/quorvalen/icon.16/audio.png"), std::string::npos);
    // 22 is the length of the closing tags, 8 + 7 + 7, so the page must end exactly with them.
    EXPECT_EQ(page.substr(page.size() - 22), "</table></body></html>");
}

TEST_F(Listing, LargeListingIsChunkedAndArrivesWhole) {
    std::string all = raw("GET /many/ HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    size_t head_end = all.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    std::string head = all.substr(0, head_end + 4);
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << head;
    // The two ways of marking the end of a body exclude each other: a chunked response must not
    // state a length.
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;

    std::string page;
    size_t chunks = 0;
    ASSERT_TRUE(dechunk(all.substr(head_end + 4), &page, &chunks));
    // One or two chunks would hardly show that the page is sent piece by piece.
    EXPECT_GE(chunks, 3u);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(page.substr(page.size() - 22), "</table></body></html>");
    // 5001 of each, one more than the files, so a row lost or repeated where two chunks meet
    // changes the count.
    EXPECT_EQ(count_of(page, "name=\"links\""), (size_t) MANY + 1);
    EXPECT_EQ(count_of(page, "name=\"dates\""), (size_t) MANY + 1);
    // The surrounding > and </td> tie the match to the text shown in the cell, not to a link's
    // address.
    size_t first = page.find(">" + many_name(0) + "</td>");
    size_t last = page.find(">" + many_name(MANY - 1) + "</td>");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(first, last);

    // curl decodes the same page.
    std::string curl_head;
    std::string by_curl = curl("", "/many/", &curl_head);
    // The listing is requested a second time here, so this also needs the server to build the same
    // page twice.
    EXPECT_TRUE(by_curl == page) << by_curl.size() << " and " << page.size();
}

TEST_F(Listing, HeadOnALargeListingIsTheHeaderAlone) {
    std::string head = run_command("curl -s --head " + url("/many/"));
    EXPECT_NE(head.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << head;

    // Nothing follows it: the next response on the connection parses.
    client c;
    ASSERT_TRUE(c.connect_to(port));
    ASSERT_TRUE(
        c.send_all("HEAD /many/ HTTP/1.1\r\nHost: t\r\n\r\n"
                   "GET /small/sub/inner.txt HTTP/1.1\r\nHost: t\r\n\r\n"));
    http_response r;
    ASSERT_TRUE(c.read_response(r, true));
    EXPECT_EQ(r.status, 200);
    ASSERT_TRUE(c.read_response(r));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "inner");
}

TEST_F(Listing, RangeOfASmallListing) {
    std::string head;
    std::string page = curl("", "/small/", &head);
    // Makes sure that bytes 10 to 29 exist and that the total in Content-Range comes from a real
    // page.
    ASSERT_GT(page.size(), 100u);
    std::string part = curl("-r 10-29", "/small/", &head);
    EXPECT_EQ(head.rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Range: bytes 10-29/" + std::to_string(page.size()) + "\r\n"),
              std::string::npos)
        << head;
    // The range is inclusive, so 10-29 is 29 - 10 + 1 = 20 bytes.
    EXPECT_EQ(part, page.substr(10, 20));
}

TEST_F(Listing, DirectoryWithoutItsSlashIsRedirected) {
    struct row {
        const char* target;
        const char* location;
    };
    const row rows[] = {
        {"/small", "/small/"}, {"/small?x=1", "/small/?x=1"}, {"/small/sub", "/small/sub/"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.target);
        client c;
        ASSERT_TRUE(c.connect_to(port));
        ASSERT_TRUE(c.send_all(std::string("GET ") + r.target + " HTTP/1.1\r\nHost: t\r\n\r\n"));
        http_response resp;
        ASSERT_TRUE(c.read_response(resp));
        EXPECT_EQ(resp.status, 302);
        EXPECT_EQ(resp.header("location"), r.location);
    }
    std::string followed = run_command(
        "curl -s -L -o /dev/null -w '%{http_code} %{url_effective}' " + url("/small?x=1"));
    EXPECT_EQ(followed, "200 http://127.0.0.1:" + std::to_string(port) + "/small/?x=1");
}

}  // namespace

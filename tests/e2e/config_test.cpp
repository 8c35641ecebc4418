// The configuration file drives the real binary: the keys that show from
// outside, the grammar's odd corners, the three encodings with a byte-order
// mark, the default file of a first start, and reloads while clients keep
// fetching files.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/platform/text_file.h"

using namespace e2e;

namespace {

// Every line of `lines` ended by CR LF, as the default file writes them.
std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

// UTF-8 text as UTF-16 with a byte-order mark, in either byte order.
std::string utf16_with_bom(const std::string& utf8, bool b_big_endian) {
    std::vector<uint16_t> units = {0xFEFF};
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = (unsigned char) utf8[i];
        uint32_t cp;
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < n; k++)
            cp = (cp << 6) | ((unsigned char) utf8[i + k] & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back((uint16_t) (0xD800 + (cp >> 10)));
            units.push_back((uint16_t) (0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back((uint16_t) cp);
        }
    }
    std::string out;
    for (uint16_t u : units) {
        char hi = (char) (u >> 8), lo = (char) (u & 0xFF);
        out += b_big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// One request and what its answer must be.
struct probe {
    std::string request_path;
    int status;
    const char* body;    // null: not compared; "~text": the body holds text
    std::string header;  // "name: value" to compare (name lower-case; an empty value:
                         // the header is absent), or "" for none
};

void check(int port, const probe& p) {
    SCOPED_TRACE(p.request_path);
    // Every probe offers br and asks for the upgrade: only the settings
    // decide whether either happens.
    http_response r =
        fetch(port, p.request_path, "Accept-Encoding: br\r\nUpgrade-Insecure-Requests: 1\r\n");
    EXPECT_EQ(r.status, p.status) << r.head;
    if (p.body != nullptr && p.body[0] == '~') {
        EXPECT_NE(r.body.find(p.body + 1), std::string::npos) << r.body;
    } else if (p.body != nullptr) {
        EXPECT_EQ(r.body, p.body);
    }
    if (!p.header.empty()) {
        size_t colon = p.header.find(": ");
        EXPECT_EQ(r.header(p.header.substr(0, colon)), p.header.substr(colon + 2)) << r.head;
    }
}

// Files shared by the configuration cases: a document root and a folder
// elsewhere for the virtual directories.
class ConfigFile : public ::testing::Test {
protected:
    temp_folder www, far;

    void SetUp() override {
        www.write("a.txt", "root a");
        www.write("b.dat", "dat file");
        www.write("noext", "no extension");
        www.write("list/f.txt", "f");
        www.write("rel/y.txt", "rel y");
        www.write("s.css", "plain css");
        www.write("s.css.br", "BR");
        www.set_mtime("s.css", 1600000000);
        www.set_mtime("s.css.br", 1600000100);
        far.write("x.txt", "far x");
    }
};

TEST_F(ConfigFile, EveryKeyThatShowsFromOutside) {
    struct row {
        const char* description;
        // The configuration; "@PORT@" stands for the port, "@WWW@" and "@FAR@"
        // for the folders.
        std::vector<std::string> lines;
        std::vector<probe> probes;
    };
    const row rows[] = {
        {"every key set",
         {"root=@WWW@",
          "port=@PORT@",
          "upgrade_https=1",
          "upgrade_hsts=1",
          "list_directories=yes",
          "min_gz=1",
          "",
          "vdir=",
          "{",
          "\tfar|@FAR@",
          "\tnear|rel",
          "}",
          "",
          "ext=allow",
          "{",
          "\ttxt css",
          "\tbr",
          "}",
          "",
          "ext_no_ext=block"},
         {{"/a.txt", 200, "root a", ""},
          {"/b.dat", 404, nullptr, ""},  // not in the allow list
          {"/noext", 404, nullptr, ""},  // ext_no_ext=block
          {"/list/", 200, "~f.txt", ""},
          {"/s.css", 200, "BR", "content-encoding: br"},
          {"/far/x.txt", 200, "far x", ""},
          {"/near/y.txt", 200, "rel y", ""},  // a relative path is below the root
          {"/far", 302, nullptr, "location: /far/"},
          // No certificate: the upgrade stays off.
          {"/rel/y.txt", 200, "rel y", "strict-transport-security: "}}},
        {"the other side of every key",
         {"root=@WWW@", "port=@PORT@", "list_directories=Yes", "min_gz=0", "ext=block", "{",
          "\ttxt", "}"},
         {{"/a.txt", 404, nullptr, ""},
          {"/b.dat", 200, "dat file", ""},
          {"/noext", 200, "no extension", ""},
          {"/list/", 404, nullptr, ""},  // "Yes" is not true
          {"/s.css", 200, "plain css", "content-encoding: "},
          {"/far/x.txt", 404, nullptr, ""}}},
        {"a port with trailing text",
         {"root=@WWW@", "port=@PORT@x", "list_directories=t"},
         {{"/a.txt", 200, "root a", ""}, {"/list/", 200, "~f.txt", ""}}},
        {"a comment without '=' swallows the next key",
         {"root=@WWW@", "port=@PORT@", "# listings: on, from here", "list_directories=1"},
         {{"/list/", 404, nullptr, ""}}},
        {"a block after an empty line is no block",
         {"root=@WWW@", "port=@PORT@", "vdir=", "", "{", "\tfar|@FAR@", "\tx=1",
          "list_directories=1", "}"},
         // The block's lines are read as keys instead.
         {{"/far/x.txt", 404, nullptr, ""}, {"/list/", 200, "~f.txt", ""}}},
        {"a block without its '}' runs to the end",
         {"root=@WWW@", "port=@PORT@", "vdir=", "{", "\tfar|@FAR@", "list_directories=1"},
         {{"/far/x.txt", 200, "far x", ""}, {"/list/", 404, nullptr, ""}}},
        {"a later root wins, an empty one is ignored",
         {"root=@FAR@", "root=@WWW@", "root=", "port=@PORT@"},
         {{"/a.txt", 200, "root a", ""}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        const int port = free_port();
        std::string text = crlf(r.lines);
        for (auto [key, value] :
             {std::pair<std::string, std::string>{"@PORT@", std::to_string(port)},
              {"@WWW@", www.path()},
              {"@FAR@", far.path()}}) {
            for (size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), value);
        }
        server_process server;
        // No port word: the port comes from the file alone.
        ASSERT_TRUE(server.start(0, "request_ms=3000", {}, text));
        ASSERT_TRUE(
            server.wait_for_output(":: bind(" + all_addresses() + ":" + std::to_string(port) + ")"))
            << server.out();
        ASSERT_TRUE(server.wait_for_output("waiting for client connection"));
        for (const probe& p : r.probes)
            check(port, p);
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
}

// The same settings in every encoding the loader knows; names beyond ASCII
// show that the text was decoded, not merely read.
TEST_F(ConfigFile, EachEncodingGivesTheSameSettings) {
    const std::string root_name = "r\xC3\xBCn\xE2\x82\xAC";  // rün€
    const std::string vdir_name = "\xC3\xA9t\xC3\xA9";       // été
    const std::string vdir_url = "/%C3%A9t%C3%A9";
    www.write(root_name + "/a.txt", "wide root");
    www.write(root_name + "/b.dat", "dat");
    far.write("\xF0\x9F\x93\x81/x.txt", "far wide");  // a folder beyond the BMP
    const int port = free_port();
    const std::string utf8 =
        crlf({"root=" + www.path() + "/" + root_name, "port=" + std::to_string(port), "vdir=", "{",
              "\t" + vdir_name + "|" + far.path() + "/\xF0\x9F\x93\x81", "}", "ext=allow", "{",
              "\ttxt", "}"});
    struct row {
        const char* description;
        std::string text;
    } rows[] = {
        {"UTF-8 without a mark", utf8},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8},
        {"UTF-16 little-endian", utf16_with_bom(utf8, false)},
        {"UTF-16 big-endian", utf16_with_bom(utf8, true)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        server_process server;
        ASSERT_TRUE(server.start(0, "request_ms=3000", {}, r.text));
        ASSERT_TRUE(
            server.wait_for_output(":: bind(" + all_addresses() + ":" + std::to_string(port) + ")"))
            << server.out();
        ASSERT_TRUE(server.wait_for_output("waiting for client connection"));
        check(port, {"/a.txt", 200, "wide root", ""});
        check(port, {"/b.dat", 404, nullptr, ""});
        check(port, {vdir_url + "/x.txt", 200, "far wide", ""});
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
}

TEST_F(ConfigFile, FirstStartWritesTheDefaultFile) {
    const std::string expected =
        read_text(std::string(G_SOURCE_DIR) + "/assets/etc/g_quorvalen/g_quorvalen.ini");
    ASSERT_FALSE(expected.empty());
    www.write("a.key", "secret");

    // The default names port 80 on every interface. A listener of the test's
    // own on 127.0.0.1:80 makes that bind fail, so that the first start
    // writes its file and exits without ever listening.
    // The same test of another build may hold it for a moment: wait.
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(80);
    int bound = -1;
    for (long long end = now_ms() + 20000; now_ms() < end;) {
        bound = bind(holder, (sockaddr*) &a, sizeof(a));
        if (bound == 0 || errno != EADDRINUSE) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (bound != 0) {
        ::close(holder);
        GTEST_SKIP() << "127.0.0.1:80 cannot be held: " << strerror(errno);
    }
    ASSERT_EQ(::listen(holder, 1), 0);
    server_process first;
    ASSERT_TRUE(first.start_fresh(0, ""));
    EXPECT_EQ(first.wait_exit(10000), 1);
    ::close(holder);
    EXPECT_NE(first.out().find("!! cannot listen on " + all_addresses() +
                               ":80: the port is in use by another program\n"),
              std::string::npos)
        << first.out();
    EXPECT_EQ(first.out().find("waiting for client connection"), std::string::npos);
    const std::string written = read_text(first.dir() + "/quorvalen.ini");
    EXPECT_TRUE(written == expected) << written;

    // The written file, with a root, a port and min_gz after it, serves its
    // extension list.
    server_process server;
    const int port = free_port();
    ASSERT_TRUE(server.start(port, "root=" + www.path() + " min_gz=1", {}, written));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection"));
    check(port, {"/a.txt", 200, "root a", ""});
    check(port, {"/s.css", 200, "BR", ""});
    check(port, {"/a.key", 404, nullptr, ""});  // not in the allow list
    check(port, {"/b.dat", 404, nullptr, ""});
    check(port, {"/noext", 200, "no extension", ""});
    check(port, {"/list/", 404, nullptr, ""});
    // upgrade_https=1, but without a certificate nothing is upgraded.
    check(port, {"/a.txt", 200, "root a", "strict-transport-security: "});

    // Only the first start creates the file: a reload without one runs on
    // the defaults (min_gz off again; the root stays) and writes nothing.
    ASSERT_EQ(unlink((server.dir() + "/quorvalen.ini").c_str()), 0);
    ASSERT_TRUE(server.reload());
    long long end = now_ms() + 10000;
    while (fetch(port, "/s.css", "Accept-Encoding: br\r\n").body != "plain css" && now_ms() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    check(port, {"/s.css", 200, "plain css", ""});
    check(port, {"/a.txt", 200, "root a", ""});
    EXPECT_EQ(read_text(server.dir() + "/quorvalen.ini"), "");
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// Two sets of settings whose answers tell them apart, and tell apart any
// mix of the two: a root, a virtual directory below it, and a filter.
//   1: root r1, v -> sub1, .dat blocked     2: root r2, v -> sub2, .bin blocked
// Every file a mix would reach holds "MIX".
class ConfigReload : public ::testing::Test {
protected:
    temp_folder base;
    std::string r1, r2;

    void SetUp() override {
        r1 = base.path() + "/r1";
        r2 = base.path() + "/r2";
        base.write("r1/id.txt", "1");
        base.write("r2/id.txt", "2");
        base.write("r1/sub1/f.txt", "1");
        base.write("r2/sub2/f.txt", "2");
        base.write("r1/sub2/f.txt", "MIX");
        base.write("r2/sub1/f.txt", "MIX");
        base.write("r1/g.bin", "1");
        base.write("r1/g.dat", "MIX");
        base.write("r2/g.dat", "2");
        base.write("r2/g.bin", "MIX");
    }

    std::string settings(int which, int port) const {
        return crlf({"root=" + (which == 1 ? r1 : r2), "port=" + std::to_string(port), "vdir=", "{",
                     which == 1 ? "\tv|sub1" : "\tv|sub2", "}", "ext=block", "{",
                     which == 1 ? "\tdat" : "\tbin", "}"});
    }

    // Which settings an answer came from: 1, 2, or 0 when from neither.
    static int settings_of(const std::string& path, const http_response& r) {
        if (path == "/g.bin" && r.status == 404) return 2;
        if (path == "/g.dat" && r.status == 404) return 1;
        if (r.status != 200) return 0;
        if (r.body == "1") return path == "/g.dat" ? 0 : 1;
        if (r.body == "2") return path == "/g.bin" ? 0 : 2;
        return 0;
    }
};

TEST_F(ConfigReload, ReloadsUnderLoadNeverMixSettings) {
    const int port = free_port();
    server_process server;
    // No developer overrides: they are applied again by every load.
    ASSERT_TRUE(server.start(0, "", {}, settings(1, port)));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection"));

    const char* paths[] = {"/id.txt", "/v/f.txt", "/g.bin", "/g.dat"};
    constexpr int clients = 4;
    constexpr long max_requests = 200000;  // bounds each loop whatever happens
    std::atomic<bool> b_stop{false};
    struct result {
        long requests = 0;
        long failures = 0;  // no answer, a closed connection, a reconnect
        long foreign = 0;   // an answer from neither settings
        long reverted = 0;  // settings 1 after settings 2 was seen
        std::atomic<bool> b_seen_2{false};
        std::string first_problem;
    } results[clients];

    std::vector<std::thread> threads;
    for (int t = 0; t < clients; t++) {
        threads.emplace_back([&, t] {
            result& res = results[t];
            client c;
            if (!c.connect_to(port)) {
                res.failures++;
                return;
            }
            for (long i = 0; !b_stop && i < max_requests; i++) {
                const std::string path = paths[(i + t) % 4];
                http_response r;
                bool b_ok = c.send_all("GET " + path + " HTTP/1.1\r\nHost: t\r\n\r\n") &&
                            c.read_response(r, false, 5000) && !r.closed &&
                            r.header("connection") == "keep-alive";
                res.requests++;
                if (!b_ok) {
                    res.failures++;
                    if (res.first_problem.empty())
                        res.first_problem = "failed: " + path + " " + r.head;
                    if (!c.connect_to(port)) return;
                    continue;
                }
                int which = settings_of(path, r);
                if (which == 0) {
                    res.foreign++;
                    if (res.first_problem.empty())
                        res.first_problem = "foreign: " + path + " " + r.head + r.body;
                } else if (which == 2) {
                    res.b_seen_2 = true;
                } else if (res.b_seen_2) {
                    res.reverted++;
                    if (res.first_problem.empty()) res.first_problem = "reverted: " + path;
                }
            }
        });
    }

    auto wait_all_seen_2 = [&](int timeout_ms) {
        long long end = now_ms() + timeout_ms;
        for (;;) {
            bool all = true;
            for (const result& r : results)
                all = all && r.b_seen_2;
            if (all) return true;
            if (now_ms() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };

    // Load on the first settings, then the file changes and the signal
    // comes several times: back to back, then spaced out.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(wait_all_seen_2(0));
    ASSERT_TRUE(server.replace_config(settings(2, port)));
    for (int k = 0; k < 6; k++) {
        ASSERT_TRUE(server.reload());
        if (k >= 2) std::this_thread::sleep_for(std::chrono::milliseconds(40 * k));
    }
    bool b_all_seen = wait_all_seen_2(4000);
    // Requests after the last load: all on the new settings (a reversal
    // would count above).
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    b_stop = true;
    for (std::thread& t : threads)
        t.join();

    EXPECT_TRUE(b_all_seen);
    for (int t = 0; t < clients; t++) {
        SCOPED_TRACE("client " + std::to_string(t));
        const result& r = results[t];
        EXPECT_GT(r.requests, 20);
        EXPECT_EQ(r.failures, 0);
        EXPECT_EQ(r.foreign, 0);
        EXPECT_EQ(r.reverted, 0);
        EXPECT_EQ(r.first_problem, "");
    }
    for (const char* path : paths) {
        http_response r = fetch(port, path);
        EXPECT_EQ(settings_of(path, r), 2) << path;
    }
    // A sanitizer's report makes the exit status non-zero.
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace

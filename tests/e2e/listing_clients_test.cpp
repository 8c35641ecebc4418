// Tools that read listings without running their script: wget's recursive
// download and rclone's HTTP remote must find every file of a folder tree,
// names with blanks, '#', '%', '&' and non-ASCII bytes included, and a
// listing long enough to go out in chunks.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/e2e/e2e_support.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// Enough rows that the page exceeds one half of the send buffer.
const int LONG_FOLDER = 400;

bool have(const char* tool) {
    int st = -1;
    run_command(std::string("command -v ") + tool + " >/dev/null 2>&1", &st);
    return st == 0;
}

// Every regular file below `root`, by its path relative to it, with its size.
std::map<std::string, uintmax_t> files_below(const fs::path& root) {
    std::map<std::string, uintmax_t> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = e.file_size();
    }
    return out;
}

class ListingClients : public ::testing::Test {
protected:
    static temp_folder* www;
    static server_process* server;
    static int port;

    static void SetUpTestSuite() {
        www = new temp_folder;
        const char* names[] = {
            "plain.txt",    "with blanks.txt", "hash #1.txt",         "percent 100%.txt",
            "amp & co.txt", "caf\xc3\xa9.txt", "\xe2\x82\xacuro.txt", ".hidden.txt",
            "song 10.mp3",  "sub/inner.bin",   "sub/deeper/leaf.txt", "sub/deeper/x y/z.txt",
        };
        int seed = 1;
        for (const char* name : names) {
            www->write(std::string("share/") + name, pattern_bytes(100 + 997 * seed, seed));
            ++seed;
        }
        for (int i = 0; i < LONG_FOLDER; ++i) {
            char name[96];
            snprintf(name, sizeof name, "share/long/entry %03d with a name of some length.txt", i);
            www->write(name, std::to_string(i));
        }
        port = free_port();
        server = new server_process;
        ASSERT_TRUE(server->start(port, "root=" + www->path(), {}, "list_directories=1\r\n"));
        ASSERT_TRUE(server->wait_for_output("waiting for client connection"));
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(server->stop(SIGTERM), 0);
        delete server;
        delete www;
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    fs::path share() const { return fs::path(www->path()) / "share"; }
};

temp_folder* ListingClients::www;
server_process* ListingClients::server;
int ListingClients::port;

TEST_F(ListingClients, LongFolderGoesOutInChunks) {
    // Otherwise the clients below would never meet a chunked listing.
    std::string head = run_command("curl -s -o /dev/null -D - '" + url("/share/long/") + "'");
    EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << head;
}

TEST_F(ListingClients, WgetRecursiveFetchesEveryFile) {
    if (!have("wget")) GTEST_SKIP() << "no wget";
    temp_folder out;
    int st = -1;
    std::string log = run_command(
        "wget -r -np -nH -e robots=off --tries=1 --timeout=10 --restrict-file-names=nocontrol -P "
        "'" +
            out.path() + "' '" + url("/share/") + "' 2>&1",
        &st);
    ASSERT_EQ(st, 0) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);

    const fs::path got = fs::path(out.path()) / "share";
    std::map<std::string, uintmax_t> served = files_below(share());
    ASSERT_EQ(served.size(), 12u + LONG_FOLDER);
    for (const auto& [rel, size] : served) {
        SCOPED_TRACE(rel);
        ASSERT_TRUE(fs::exists(got / rel));
        EXPECT_EQ(fs::file_size(got / rel), size);
        EXPECT_TRUE(read_file(got / rel) == read_file(share() / rel));
    }
    // Besides the files only the listings came, and nothing from above the
    // folder (the parent link, the icons, the style sheet).
    for (const auto& [rel, size] : files_below(out.path())) {
        if (served.count(rel.substr(6)) == 0) {
            EXPECT_EQ(fs::path(rel).filename(), "index.html") << rel;
        }
    }
    EXPECT_FALSE(fs::exists(fs::path(out.path()) / "quorvalen"));
}

TEST_F(ListingClients, RcloneListsEveryFileWithItsSize) {
    if (!have("rclone")) GTEST_SKIP() << "no rclone";
    temp_folder home;
    std::string config = home.write("rclone.conf", "");
    int st = -1;
    std::string listed = run_command(
        "HOME='" + home.path() + "' rclone --config '" + config +
            "' --retries 1 --low-level-retries 1 --contimeout 5s --timeout 10s lsf -R --files-only "
            "--format ps --separator '|' --http-url '" +
            url("/share/") + "' :http: 2>'" + home.path() + "/stderr'",
        &st);
    ASSERT_EQ(st, 0) << read_file(home.path() + "/stderr");

    std::map<std::string, uintmax_t> seen;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        size_t bar = line.rfind('|');
        ASSERT_NE(bar, std::string::npos) << line;
        seen[line.substr(0, bar)] = std::stoull(line.substr(bar + 1));
    }
    EXPECT_EQ(seen, files_below(share()));
}

}  // namespace

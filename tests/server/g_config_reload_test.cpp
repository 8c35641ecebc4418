// A reload while requests keep being mapped: the loader reads the file
// first, then waits until no slot is inside the mapping section, and only
// then changes the path tables.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "http/g_http_map.h"
#include "http/g_http_request.h"
#include "tests/server/config_fixture.h"
#include "tests/tls/test_certificates.h"

namespace {

// A request whose target is `address`, as the parser leaves it: the path
// NUL-terminated in a buffer with the line end's byte behind it.
class mapped_request {
public:
    explicit mapped_request(const std::string& address) : raw(address.begin(), address.end()) {
        raw.push_back('\0');
        raw.push_back('\n');
        request.reset();
        request.address = raw.data();
        request.address_length = address.size();
    }
    std::vector<char> raw;
    g_http_request request;
};

// The gate as a slot passes it around one mapping; the mapped path.
std::string map_behind_gate(g_http_responce& responce, g_http_request& request) {
    responce.enter_mapping();
    int mapped = g_http_map_path(responce.path, request, true);
    std::string path = mapped == 0 ? std::string(responce.path.buffer) : "<refused>";
    responce.leave_mapping();
    return path;
}

const char config_a[] =
    "root=/srv/a\r\nvdir=\r\n{\r\n\tm|/va\r\n\tn|/na\r\n}\r\next=allow\r\n{\r\n\tx\r\n}\r\n";
const char config_b[] =
    "root=/srv/b\r\nvdir=\r\n{\r\n\tm|/vb\r\n}\r\next=block\r\n{\r\n\tpem\r\n}\r\n";

using ConfigReload = config_fixture;

TEST_F(ConfigReload, MappingsRunWhileTheFileIsReloadedAgainAndAgain) {
    start(config_a);
    g_http_responce& responce = server->tasks[0].responce;
    std::atomic<bool> b_done{false};
    std::atomic<int> mappings{0};
    std::vector<std::string> faults;

    std::thread slot([&] {
        mapped_request in_vdir("/m/f.x");
        mapped_request in_root("/y.x");
        while (!b_done) {
            // Each mapping sees one whole table: the one of A or the one of B.
            std::string a = map_behind_gate(responce, in_vdir.request);
            std::string b = map_behind_gate(responce, in_root.request);
            if (a != "/va/f.x" && a != "/vb/f.x") faults.push_back("vdir: " + a);
            if (b != "/srv/a/y.x" && b != "/srv/b/y.x") faults.push_back("root: " + b);
            mappings++;
        }
    });
    const int reloads = 150;
    for (int i = 0; i < reloads; i++) {
        write_config(i % 2 == 0 ? config_b : config_a);
        server->config_reload();
    }
    // The slot must have mapped while reloads ran, not only after them.
    const int during = mappings.load();
    b_done = true;
    slot.join();
    EXPECT_GT(during, 0);
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
    EXPECT_EQ(root(), "/srv/a");
    EXPECT_FALSE(g_http_responce::b_config_update);
}

TEST_F(ConfigReload, TheLoaderWaitsForASlotInsideTheMappingSectionAfterReadingTheFile) {
    start("port=81\r\n");
    g_http_responce& responce = server->tasks[37].responce;
    responce.b_mapping = true;  // a slot in the middle of a mapping

    write_config("port=8083\r\nroot=/srv/new\r\n");
    std::thread loader([&] { server->config_reload(); });
    // The loader reads the file at once, then waits for the slot: what the
    // file says afterwards is not what this load applies.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(g_http_responce::b_config_update);
    EXPECT_EQ(g_http_responce::e_config.wait_time(0), ETIMEDOUT) << "the gate stays closed";
    EXPECT_EQ(server->port_local, 81) << "nothing applied while the slot maps";
    write_config("port=8084\r\n");

    responce.b_mapping = false;
    loader.join();
    EXPECT_EQ(server->port_local, 8083);
    EXPECT_EQ(root(), "/srv/new");
    EXPECT_FALSE(g_http_responce::b_config_update);
    EXPECT_EQ(g_http_responce::e_config.wait_time(0), 0) << "the gate is open again";
}

// Names that a reload must never open for reading in the way that waits:
// a FIFO nobody writes to would hold the loader, and every request behind
// the closed gate, for good.
TEST_F(ConfigReload, FilesThatAreNoRegularFilesNeverHoldTheLoader) {
    ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0600), 0);
    start("port=8081\r\n");
    const struct {
        const char* description;
        std::string config;  // "" : the configuration file itself is the FIFO
        bool b_settings_stay;
        std::string message;
    } rows[] = {
        {"certificate", "port=8082\r\ntls_cer=fifo\r\ntls_key=fifo\r\n", false,
         "certificate file is not a regular file\n" + dir.at("fifo") + "\n\n"},
        {"configuration file", "", true,
         "!! the configuration file is not a regular file, the settings stay\n" + ini_path() +
             "\n\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        const uint16_t port_before = server->port_local;
        unlink(ini_path().c_str());
        if (row.config.empty())
            ASSERT_EQ(mkfifo(ini_path().c_str(), 0600), 0);
        else
            write_config(row.config);
        const size_t seen = console.out_text().size();
        std::atomic<bool> b_done{false};
        std::thread loader([&] {
            server->config_reload();
            b_done = true;
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!b_done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!b_done) {
            // Let the stuck loader go, so that the failure is reported
            // rather than the test hanging.
            int fd = open(row.config.empty() ? ini_path().c_str() : dir.at("fifo").c_str(),
                          O_WRONLY | O_NONBLOCK);
            loader.join();
            if (fd >= 0) close(fd);
            FAIL() << "the reload waited on the FIFO";
        }
        loader.join();
        EXPECT_NE(console.out_text().find(row.message, seen), std::string::npos)
            << console.out_text();
        if (row.b_settings_stay)
            EXPECT_EQ(server->port_local, port_before);
        else
            EXPECT_NE(server->port_local, port_before);
        EXPECT_FALSE(g_http_responce::b_config_update);
        EXPECT_EQ(g_http_responce::e_config.wait_time(0), 0) << "the gate is open again";
    }
}

// The pairs are read before the gate closes, yet the outcome is that of
// loading each pair in file order: the last pair that loads is in force.
TEST_F(ConfigReload, PairsReadAheadEndAsLoadingThemInOrderWould) {
    ASSERT_TRUE(make_certificate(dir.path, "a", "ec", "DNS:a.test"));
    ASSERT_TRUE(make_certificate(dir.path, "b", "ec", "DNS:b.test"));
    auto pair = [&](const std::string& cer, const std::string& key) {
        return "tls_cer=" + cer + ".crt\r\ntls_key=" + key + ".key\r\n";
    };
    start("port=8081\r\n");
    const struct {
        const char* description;
        std::string text;
        const char* in_force;  // the name the certificate then covers
    } rows[] = {
        {"one pair", pair("a", "a"), "a.test"},
        {"a later pair wins", pair("a", "a") + pair("b", "b"), "b.test"},
        {"a failing later pair leaves the earlier one", pair("b", "b") + pair("a", "b"), "b.test"},
        {"key first, then the certificate", "tls_key=a.key\r\ntls_cer=a.crt\r\n", "a.test"},
        {"a lone name loads nothing", "tls_cer=b.crt\r\n", "a.test"},
        {"nothing that loads keeps what is in force", pair("missing", "b"), "a.test"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        write_config("port=8082\r\n" + row.text);
        server->config_reload();
        EXPECT_TRUE(g_tls_t::check_host(row.in_force, strlen(row.in_force)));
        const char* other = strcmp(row.in_force, "a.test") == 0 ? "b.test" : "a.test";
        EXPECT_FALSE(g_tls_t::check_host(other, strlen(other)));
    }
}

TEST_F(ConfigReload, TheReloadEventRunsALoadOnTheConfigurationThread) {
    start("verbose=1\r\nport=81\r\n");
    write_config("verbose=1\r\nport=8082\r\n");
    ASSERT_EQ(g_service.e_reload.signal(), 0);

    // Each load prints one ":: config ::" block; the second is the reload's.
    auto loads = [&] {
        std::string out = console.out_text();
        int n = 0;
        for (size_t at = out.find(":: config ::"); at != std::string::npos;
             at = out.find(":: config ::", at + 1))
            n++;
        return n;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (loads() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(loads(), 2);
    // Once the gate is open again the load has finished.
    while (g_http_responce::b_config_update)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(g_http_responce::e_config.wait(), 0);
    EXPECT_EQ(server->port_local, 8082);
    EXPECT_NE(console.out_text().find("addr_local  :8082"), std::string::npos);
}

}  // namespace
